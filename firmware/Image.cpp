// Image field reads, the image path, the image kinds and the update failure
// names.
#include <algorithm>
#include <cstring>

#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

using namespace imagelayout;

bool ImageFile::Open(const char* path) {
  // Makes the object reusable: a file still open is closed and its blocks are dropped before the
  // new one takes over.
  Close();
  // A disk file only: a pipe would block, a device name opens a device.
  file_ = platform::OpenDiskFile(path);
  if (!file_) return false;
  // The blocks are read by positioned reads: the stream, without a buffer of
  // its own, only learns the length.
  if (std::setvbuf(file_, nullptr, _IONBF, 0) != 0 || std::fseek(file_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  // ftell gives -1 on failure. Refusing it here keeps size_ at 0 or more, which the unsigned
  // comparison in Byte depends on.
  size_ = std::ftell(file_);
  if (size_ < 0) {
    Close();
    return false;
  }
  return true;
}

void ImageFile::Close() {
  // A file opened for reading only: nothing is lost when its close fails.
  if (file_) (void)std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  // Blocks are keyed by offset alone, so any that were kept would be served as the content of the
  // next file opened.
  blocks_.clear();
}

// The reference points into blocks_, and adding another block may move them all. Use it before the
// next call, as Byte does.
const ImageFile::Block& ImageFile::BlockAt(uint32_t at) const {
  for (const Block& block : blocks_)
    if (block.At == at) return block;
  Block& block = blocks_.emplace_back();
  block.At = at;
  // A short or failed read is kept like any other, with its smaller Length, so the same block is
  // not tried again.
  block.Length = static_cast<uint32_t>(platform::ReadAt(file_, at, block.Bytes, BlockSize));
  return block;
}

uint8_t ImageFile::Byte(uint32_t offset) const {
  // Offsets past the end are answered here without adding a block.
  if (!file_ || offset >= static_cast<unsigned long>(size_)) return ErasedByte;
  // Offset 0x1A3, for example, lies in the block at 0x100, at position 0xA3 within it.
  const Block& block = BlockAt(offset - offset % BlockSize);
  uint32_t within = offset % BlockSize;
  // The second guard covers a block that came back shorter than the file length promised.
  return within < block.Length ? block.Bytes[within] : ErasedByte;
}

uint16_t ImageFile::WordBE(uint32_t offset) const {
  // Bytes 0x12 0x34 give 0x1234 here and 0x3412 in WordLE. If the file ends after the 0x12, this
  // gives 0x12FF.
  return static_cast<uint16_t>(Byte(offset) << 8 | Byte(offset + 1));
}

uint16_t ImageFile::WordLE(uint32_t offset) const {
  return static_cast<uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
}

void ImageFile::Header(uint32_t offset, uint8_t header[16]) const {
  ReadBytes(*this, Field::LeadingBytes, offset, header);
}

namespace {

// Every Fixed field that ImageFields serves from its leading bytes lies
// inside them at each shift the report applies.
constexpr bool InLead(Field field, uint32_t shift) {
  // Checked at compile time because ImageFields::Byte answers 0xFF beyond the lead: a field moved
  // out of it would give wrong values without any error.
  return FieldPosition(field, shift) + FieldOf(field).width <= ImageFields::LeadSize;
}
static_assert(InLead(Field::LeadingBytes, HeaderAtEntry3));
// Base4 is also read from the header of entry 3, for its W2. Base8 serves W1, which is read for
// the header at 0 only.
static_assert(InLead(Field::Base4, HeaderAtEntry3) && InLead(Field::Base8, 0));
// The largest shift DataSideVersion applies: entry 3 with a dummy header present.
static_assert(InLead(Field::OptionByte, DummyHeaderShift + HeaderAtEntry3));
static_assert(InLead(Field::Report0507Other, 0));
static_assert(InLead(Field::DummyMark, 0) && InLead(Field::DummyMark1, 0));

} // namespace

namespace {

// The members of ImageFields, one bit each: what one read fills in.
using Parts = uint16_t;
constexpr Parts PartLead = 1u << 0;        // Lead
constexpr Parts PartW1 = 1u << 1;          // Sig459W1
constexpr Parts PartW2 = 1u << 2;          // Sig459W2
constexpr Parts PartW2Entry3 = 1u << 3;    // Sig459W2Entry3
constexpr Parts PartVersions = 1u << 4;    // VersionHigh, VersionLow
constexpr Parts PartDataSide = 1u << 5;    // DataBase, DataVersion
constexpr Parts PartPd = 1u << 6;          // PdBase, PdValue
constexpr Parts PartBinVer = 1u << 7;      // BinVer1, BinVer2
constexpr Parts Part0D12 = 1u << 8;        // ReportVersion0D12
constexpr Parts Part0507Entry1 = 1u << 9;  // Report0507Entry1
constexpr Parts Part0507Entry3 = 1u << 10; // Report0507Entry3
constexpr Parts PartSide0 = 1u << 11;      // ReportPointer[0], ReportDataVersion[0]
constexpr Parts PartSide1 = 1u << 12;      // ReportPointer[1], ReportDataVersion[1]
// Bits 0 to 12, that is 0x1FFF. A new part needs its own bit and a larger shift here, or a full
// read will leave it out.
constexpr Parts EveryPart = (1u << 13) - 1;

// The member that holds a field, as the parts of one read; the header at
// HeaderAtEntry3 (entry3) has members of its own. A field of the leading
// bytes comes with them.
constexpr Parts PartOf(Field field, bool entry3) {
  switch (field) {
  case Field::FWHeader:
  case Field::LeadingBytes:
  case Field::OptionByte:
  case Field::Base4:
  case Field::Base8:
  case Field::Report0507Other:
  case Field::DummyMark:
  case Field::DummyMark1:
    return PartLead;
  case Field::Sig459W1:
    return PartW1;
  case Field::Sig459W2:
    return entry3 ? PartW2Entry3 : PartW2;
  case Field::VersionHigh:
  case Field::VersionLow:
    return PartVersions;
  case Field::DataBase:
  case Field::DataVersion:
    return PartDataSide;
  case Field::PdBase:
  case Field::PdValue:
    return PartPd;
  case Field::BinVer1:
  case Field::BinVer2:
    return PartBinVer;
  case Field::ReportVersion0D12:
    return Part0D12;
  case Field::Report0507Entry1:
    return Part0507Entry1;
  case Field::Report0507Entry3:
    return Part0507Entry3;
  case Field::ReportPointer:
  case Field::ReportDataVersion:
    return entry3 ? PartSide1 : PartSide0;
  }
  return 0;
}

// The parts that hold a set of fields.
constexpr Parts PartsOf(FieldSet fields, bool entry3) {
  Parts parts = 0;
  for (size_t k = 0; k < FieldCount; ++k)
    if (fields & FieldBit(static_cast<Field>(k)))
      parts = static_cast<Parts>(parts | PartOf(static_cast<Field>(k), entry3));
  return parts;
}

// Every field a kind row names is a member of ImageFields (those of the
// leading bytes lie inside them).
constexpr bool RowsReadOnlyMembers() {
  for (const ImageKind& kind : Kinds) {
    const FieldSet reads[] = {kind.ChoiceReads, kind.ReportReads.Entry1, kind.ReportReads.Other,
                              kind.ReportReads.Entry3};
    for (FieldSet set : reads) {
      for (size_t k = 0; k < FieldCount; ++k) {
        Field field = static_cast<Field>(k);
        if (!(set & FieldBit(field))) continue;
        if (PartOf(field, false) == 0 || PartOf(field, true) == 0) return false;
        if (PartOf(field, false) == PartLead && !InLead(field, 0)) return false;
      }
    }
  }
  return true;
}
static_assert(RowsReadOnlyMembers(), "each field of a kind row is read into ImageFields");

// The members the uses judge for the kinds that the leading bytes tell.
Parts PartsFor(const ImageFields& f, ImageUses uses) {
  auto has = [uses](ImageUse use) { return (uses & UseOf(use)) != 0; };
  const ImageKind* kind = KindOf(f.FWHeader());
  const ImageKind* kindEntry3 = KindOf(f.FWHeader(HeaderAtEntry3));
  Parts parts = PartLead;
  if (has(ImageUse::Choice) && kind) parts |= PartsOf(kind->ChoiceReads, false);
  if (has(ImageUse::VersionWord)) parts |= PartVersions;
  if (has(ImageUse::DataSide)) parts |= PartDataSide;
  if (has(ImageUse::ReportEntry1) && kind) parts |= PartsOf(kind->ReportReads.Entry1, false);
  if (has(ImageUse::Report) && kind) parts |= PartsOf(kind->ReportReads.Other, false);
  if (has(ImageUse::ReportEntry3) && kindEntry3)
    parts |= PartsOf(kindEntry3->ReportReads.Entry3, true);
  return parts;
}

// Reads the members of parts; a member placed after another's value comes
// after it (the lead before the bases it holds).
void ReadParts(const ImageFile& image, ImageFields& f, Parts parts) {
  auto has = [parts](Parts part) { return (parts & part) != 0; };
  if (has(PartLead))
    for (uint32_t k = 0; k < ImageFields::LeadSize; ++k)
      f.Lead[k] = image.Byte(k);
  // The base comes from the leading bytes in f, and only the signature word itself is fetched from
  // the file.
  if (has(PartW1)) f.Sig459W1 = ReadField(image, Field::Sig459W1, ReadField(f, Field::Base8));
  if (has(PartW2)) f.Sig459W2 = ReadField(image, Field::Sig459W2, ReadField(f, Field::Base4));
  if (has(PartW2Entry3))
    f.Sig459W2Entry3 =
        ReadField(image, Field::Sig459W2, ReadField(f, Field::Base4, HeaderAtEntry3));
  if (has(PartVersions)) {
    f.VersionHigh = ReadField(image, Field::VersionHigh);
    f.VersionLow = ReadField(image, Field::VersionLow);
  }
  if (has(PartDataSide)) {
    // DataBase has to be stored first, since it places DataVersion; PdBase and PdValue below are
    // chained the same way.
    f.DataBase = ReadField(image, Field::DataBase);
    f.DataVersion = ReadField(image, Field::DataVersion, f.DataBase);
  }
  if (has(PartPd)) {
    f.PdBase = ReadField(image, Field::PdBase);
    f.PdValue = static_cast<uint8_t>(ReadField(image, Field::PdValue, f.PdBase));
  }
  if (has(PartBinVer)) {
    f.BinVer1 = ReadField(image, Field::BinVer1);
    f.BinVer2 = ReadField(image, Field::BinVer2);
  }
  if (has(Part0D12)) f.ReportVersion0D12 = ReadField(image, Field::ReportVersion0D12);
  if (has(Part0507Entry1)) f.Report0507Entry1 = ReadField(image, Field::Report0507Entry1);
  if (has(Part0507Entry3)) f.Report0507Entry3 = ReadField(image, Field::Report0507Entry3);
  // The bases are 32 bits wide, so pointer plus base is not cut to 16 bits when it places the
  // version word.
  const uint32_t bases[2] = {DataSideBase, DataSideBaseEntry3};
  for (int k = 0; k < 2; ++k) {
    if (!has(k == 0 ? PartSide0 : PartSide1)) continue;
    f.ReportPointer[k] = ReadField(image, Field::ReportPointer, bases[k]);
    f.ReportDataVersion[k] =
        ReadField(image, Field::ReportDataVersion, f.ReportPointer[k] + bases[k]);
  }
}

} // namespace

void ReadImageFields(const ImageFile& image, ImageFields& f) { ReadParts(image, f, EveryPart); }

void ReadImageFields(const ImageFile& image, ImageFields& f, ImageUses uses) {
  // Two steps, because PartsFor can tell the kind only once the lead is in f. The second step
  // masks the lead out so that it is not copied again.
  ReadParts(image, f, PartLead);
  ReadParts(image, f, static_cast<Parts>(PartsFor(f, uses) & ~PartLead));
}

const std::vector<std::string>* ImageCatalogue::Listing() {
  if (!listed_) {
    // Set before the search, so a search that could not start is not repeated and later calls get
    // null as well.
    listed_ = true;
    platform::FolderSearch search(BinFilePattern);
    started_ = search.Started();
    for (; search.HasEntry(); search.Next())
      names_.push_back(search.Name());
  }
  // A search that started but yielded no names returns an empty list, which callers must keep
  // apart from null.
  return started_ ? &names_ : nullptr;
}

size_t ImageCatalogue::Position(const std::string& name) {
  const std::vector<std::string>* listing = Listing();
  if (!listing) return NoEntry;
  // The keys are views into names_. They stay valid because Listing fills that vector once, before
  // this point, and does not change it afterwards.
  if (positions_.empty())
    for (size_t k = 0; k < listing->size(); ++k)
      positions_.try_emplace((*listing)[k], k); // the first of a name stays
  auto found = positions_.find(name);
  return found == positions_.end() ? NoEntry : found->second;
}

const ImageFields* ImageCatalogue::Fields(const char* path, ImageUses uses) {
  return Read(path, uses, false);
}

// The uses are ignored when every field is asked for, so 0 will do.
const ImageFields* ImageCatalogue::Fields(const char* path) { return Read(path, 0, true); }

const ImageFields* ImageCatalogue::Read(const char* path, ImageUses uses, bool everyField) {
  // The entry goes in before the file is opened. If the open fails it stays with null Fields, and
  // that is the record that the image is missing.
  auto [at, added] = images_.try_emplace(path);
  Entry& entry = at->second;
  if (!added && !entry.Fields) return nullptr; // it could not be opened: it stays missing
  // PartsFor looks into entry.Fields, so this may run only once the lead is there: on an entry
  // found earlier, or after the first read below.
  auto wanted = [&]() -> Parts { return everyField ? EveryPart : PartsFor(*entry.Fields, uses); };
  // If Parts is 0x005 (lead and W2) and 0x105 is wanted, 0x100 is left over and the file is opened
  // again; with nothing left over the disk is not touched.
  if (!added && (wanted() & ~entry.Parts) == 0) return entry.Fields.get();
  ImageFile file;
  // On a later look the fields already read are kept, so a use that needs no more than those still
  // succeeds after this null.
  if (!file.Open(path)) return nullptr;
  if (added) {
    entry.Fields = std::make_unique<ImageFields>();
    ReadParts(file, *entry.Fields, PartLead);
    entry.Parts = PartLead;
  }
  Parts parts = wanted();
  ReadParts(file, *entry.Fields, static_cast<Parts>(parts & ~entry.Parts));
  entry.Parts |= parts;
  // The fields sit behind a unique_ptr, so this pointer stays valid while other images are added,
  // for as long as the catalogue lives. Later looks fill further members of the same object.
  return entry.Fields.get();
}

std::vector<std::pair<std::string, const ImageFields*>> ImageCatalogue::LookedUp() const {
  std::vector<std::pair<std::string, const ImageFields*>> looked;
  looked.reserve(images_.size());
  for (const auto& [path, entry] : images_)
    looked.emplace_back(path, entry.Fields.get());
  // The map has no defined order. Its paths are unique, so the order is settled by path and never
  // by pointer value.
  std::sort(looked.begin(), looked.end());
  return looked;
}

bool MakeImagePath(const char* name, ImagePath& path) {
  // Emptied first, so that a caller who gets false does not find an older path in the buffer.
  path[0] = '\0';
  // The folder text is 10 characters and already ends in a backslash; the 1 is the second
  // backslash of the format. That leaves room for names of up to 248 characters plus the
  // terminator.
  size_t length = std::strlen(BinFileFolder) + 1 + std::strlen(name);
  if (length >= sizeof path) return false;
  // The length was checked above: the text is never cut.
  (void)std::snprintf(path, sizeof path, "%s\\%s", BinFileFolder, name);
  return true;
}

namespace {

// The variant test: the variant table's row of the hub's type, by the 459
// signature words and the option byte.
int VariantOf(const ImageFields& image, const HubInfo& hub, ImageLook& look) {
  uint16_t w1 = image.Sig459W1;
  uint16_t w2 = image.Sig459W2;
  int fwhx459 = (w1 == w2 && (w1 == Sig459A || w1 == Sig459B)) ? 1 : 0;
  WriteDebugLog("GetHUBInfo->HUBIs459: %d, FWHX459: %d\n", hub.HUBIs459, fwhx459);

  uint8_t option = static_cast<uint8_t>(ReadField(image, Field::OptionByte));
  look.OptionByte = option;
  look.FWHX459 = fwhx459;
  return VariantType(hub.HUBType, option, fwhx459 != 0);
}

bool HasMarker(const ImageFields& image, ImageLook& look) {
  WriteDebugLog("HX375 BinVer1: 0x%X, BinVer2: 0x%X\n", image.BinVer1, image.BinVer2);
  look.BinVer1 = image.BinVer1;
  look.BinVer2 = image.BinVer2;
  return image.BinVer1 == Marker0507 || image.BinVer2 == Marker0507;
}

// The PD value v fits the hub's KT7746Value h: v = h, or a PD-side hub (h 2
// or 3) taking the data image of its own variant (v 0 or 1).
bool PdValueFits(uint8_t v, uint8_t h) {
  // The rule is one-sided: a hub with 2 takes an image with 0, but a hub with 0 does not take an
  // image with 2.
  return v == h || (h == 2 && v == 0) || (h == 3 && v == 1);
}

bool PdFits(const ImageFields& image, const HubInfo& hub, ImageLook& look) {
  WriteDebugLog("Hub KT7746 Value: 0x%X\n", hub.KT7746Value);
  WriteDebugLog("FW 462 PD Addr: 0x%04X, Value: 0x%X\n",
                FieldPosition(Field::PdValue, image.PdBase), image.PdValue);
  look.PdValue = image.PdValue;
  return PdValueFits(image.PdValue, hub.KT7746Value);
}

// The type a kind row gave, with the verdict: taken, or refused for the
// row's own reason.
int Verdict(int type, ImageVerdict refused, ImageLook& look) {
  // The refusal reason counts only when type is 0, so callers whose type is fixed can pass Taken
  // for it.
  look.Verdict = type != 0 ? ImageVerdict::Taken : refused;
  look.CheckIspType = type;
  return type;
}

// Whether the hub takes images of the kind as candidates; a row whose test
// fails refuses the image before any of its fields is judged.
bool IsCandidate(const ImageKind& kind, uint16_t TarHeader, const HubInfo& hub) {
  switch (kind.Candidacy) {
  case Candidate::HubIsTarget:
    return hub.VID == kind.VID && hub.PID == kind.PID;
  case Candidate::TargetHeader:
    return TarHeader == kind.Header;
  case Candidate::TargetOrHubType:
    return TarHeader == kind.Header || hub.HUBType == kind.FirstType;
  }
  return false;
}

// A candidate of the kind judged by the kind's own fields: the type it is
// built for, or 0 with the verdict that refuses it.
int JudgeCandidate(const ImageKind& kind, const ImageFields& image, const HubInfo& hub,
                   ImageLook& look) {
  switch (kind.Test) {
  case KindTest::None:
    return Verdict(kind.FirstType, ImageVerdict::Taken, look);
  case KindTest::Variant:
    return Verdict(VariantOf(image, hub, look), ImageVerdict::WrongVariant, look);
  case KindTest::Marker:
    return Verdict(HasMarker(image, look) ? kind.FirstType : 0, ImageVerdict::NoMarker, look);
  case KindTest::PdFit:
    return Verdict(PdFits(image, hub, look) ? kind.FirstType : 0, ImageVerdict::PdMismatch, look);
  }
  return Verdict(0, ImageVerdict::NoKind, look);
}

} // namespace

int ClassifyImage(const ImageFields& image, uint16_t TarHeader, const HubInfo& hub,
                  ImageLook& look) {
  uint16_t fwHeader = image.FWHeader();
  look.FWHeader = fwHeader;
  // The rows of the two 5A3C hubs take an image whose header word is the
  // hub's TarHeader, of a kind or not, before the row of that word is asked.
  if (fwHeader == TarHeader)
    for (const ImageKind& kind : Kinds)
      if (kind.Candidacy == Candidate::HubIsTarget && IsCandidate(kind, TarHeader, hub))
        return Verdict(kind.FirstType, ImageVerdict::Taken, look);

  const ImageKind* kind = KindOf(fwHeader);
  if (!kind) return Verdict(0, ImageVerdict::NoKind, look);
  if (!IsCandidate(*kind, TarHeader, hub)) return Verdict(0, ImageVerdict::NotForTarget, look);
  return JudgeCandidate(*kind, image, hub, look);
}

void UpdateErrorName(int32_t result, ErrorName& name) {
  struct NameRow {
    uint8_t code;
    const char* name;
  };
  static constexpr NameRow Names[] = {
      {0x03, "No_Support"},    {0x10, "Erase_ERROR"},       {0x11, "Read_ERROR"},
      {0x12, "Write_ERROR"},   {0x13, "CompareData_ERROR"}, {0x14, "FlashType_ERROR"},
      {0x15, "BinFile_ERROR"},
  };
  // Only the low byte selects the name: 0x1210 gives Erase_ERROR. A code without a row is written
  // in hex, so 0x2A becomes "0x2a".
  uint8_t low = static_cast<uint8_t>(result & 0xFF);
  for (const NameRow& row : Names) {
    if (row.code == low) {
      (void)std::snprintf(name, sizeof name, "%s", row.name);
      return;
    }
  }
  (void)std::snprintf(name, sizeof name, "0x%02x", low);
}

const char* ImageVerdictName(ImageVerdict verdict) {
  // There is no default, so a compiler can warn when a new verdict lacks its name; the "?" is
  // reached only by a value outside the cases.
  switch (verdict) {
  case ImageVerdict::Taken:
    return "taken";
  case ImageVerdict::PathTooLong:
    return "pathTooLong";
  case ImageVerdict::CannotOpen:
    return "cannotOpen";
  case ImageVerdict::NoKind:
    return "noKind";
  case ImageVerdict::NotForTarget:
    return "notForTarget";
  case ImageVerdict::WrongVariant:
    return "wrongVariant";
  case ImageVerdict::NoMarker:
    return "noMarker";
  case ImageVerdict::PdMismatch:
    return "pdMismatch";
  case ImageVerdict::NameMismatch:
    return "nameMismatch";
  case ImageVerdict::NoSignature:
    return "noSignature";
  }
  return "?";
}

const char* CompareRuleName(CompareRule rule) {
  // These texts are output for a plan's readers, so renaming an enumerator should leave its string
  // alone.
  switch (rule) {
  case CompareRule::Module:
    return "module";
  case CompareRule::ReorderedDigits:
    return "reorderedDigits";
  case CompareRule::VersionWord:
    return "versionWord";
  case CompareRule::DataSide:
    return "dataSide";
  case CompareRule::None:
    return "none";
  }
  return "?";
}

const char* ChoiceEndName(ChoiceEnd end) {
  // Several names, such as cannotOpen and taken, also occur among the verdicts: there they
  // describe one image, here the whole call.
  switch (end) {
  case ChoiceEnd::NoTarget:
    return "noTarget";
  case ChoiceEnd::NoChainEntry:
    return "noChainEntry";
  case ChoiceEnd::SkipName:
    return "skipName";
  case ChoiceEnd::SearchFailed:
    return "searchFailed";
  case ChoiceEnd::CannotOpen:
    return "cannotOpen";
  case ChoiceEnd::NoImage:
    return "noImage";
  case ChoiceEnd::Taken:
    return "taken";
  case ChoiceEnd::CannotReopen:
    return "cannotReopen";
  }
  return "?";
}
