// Firmware images: field reads and classification, the choice of a hub's
// image (GetBinFile), the update (DoUpdateFW) and the image version report.
// The image layout itself is declared once, in firmware/ImageLayout.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Context.h"
#include "firmware/ImageLayout.h"

// What the image choice (GetBinFile) found for a hub. The numbers are those
// its debug log line shows ("GetBinFile() Status: %d").
enum class BinFileStatus : uint8_t {
  NotFound = 0,  // no image: the hub's failure bit is set
  Found = 1,     // an image to write (newer, or FWCompare off)
  SameLevel = 2, // the image's version is the hub's
  HubNewer = 3,  // the hub's version is above the image's
  SkipImage = 4, // the chain entry wants x.bin: the hub is left alone
};

// What the image version report found for one chain entry (CheckFWVersion):
// its 0 or 1, the entry's failure bit.
enum class ReportResult : uint8_t { Success = 0, Failure = 1 };

// Hub n's lines in the update's result file for a GetBinFile status; for a
// hub that was written, failed says whether its write failed.
std::string UpdateResultText(BinFileStatus status, int n, bool failed);
// Hub n's line in the result file when the result pass's share test skips
// it (ResultPassSkips).
std::string ShareSkipResultText(int n);

// --- the share rule: hubs that share one flash chip (SPIShareType on) ---

// The part one hub plays in the update.
enum class ShareRole : uint8_t {
  None,       // SPIShareType off, or a hub that shares nothing: ShareSPIType 0
  SkipLast,   // the last listed hub, not at depth 0: left to the hub that shares its flash
  BeforeLast, // the hub before the last listed one: written with ShareSPIType 1
  AtDepth0,   // a hub at depth 0: written with ShareSPIType 1
};
// The role of hub index (0-based) of count listed hubs.
ShareRole ShareRoleOf(const AppSettings& s, const HubInfo& hub, int index, int count);
// The ShareSPIType the hub's write passes, and whether a failure also sets
// its neighbour's bit: 1 for BeforeLast and AtDepth0, else 0.
uint8_t ShareSPIType(ShareRole role);
// The result pass's own test, which differs from the update's: the last
// listed hub gets "Hub_%d Skip to Update FW" when it is also chain entry
// HUBNumber, whatever its depth.
bool ResultPassSkips(const AppSettings& s, int index, int count);

// The image path buffer (the library's MAX_PATH), the wanted name (a chain
// entry's HUBWantUpdateBinFile) and the failure name of a write.
constexpr int ImagePathSize = 260;
constexpr int WantedNameSize = 262;
constexpr int ErrorNameSize = 260;
static_assert(sizeof HubModuleEntry::HUBWantUpdateBinFile == WantedNameSize);

using ImagePath = char[ImagePathSize];
using WantedName = char[WantedNameSize];
using ErrorName = char[ErrorNameSize];

// The image folder, its search pattern, and the name that leaves a hub alone.
constexpr const char* BinFileFolder = ".\\Binfile\\";
constexpr const char* BinFilePattern = ".\\Binfile\\*.BIN";
constexpr const char* SkipImageName = "x.bin";

class ImageCatalogue;

// --- what the image choice decides, told to an observer ---
//
// The image choice (GetBinFile, with its version comparison) and the image
// version report's CheckFWVersion tell an ImageChoiceObserver each decision
// they take, at the point in the code where they take it, so that a plan of
// a run (HubFWCheck) explains the update from the choice itself and cannot
// drift from it. The updater passes the base class, whose calls do nothing.
//
// Order of the calls in one GetBinFile:
//   Target            always first; a hub outside the targets ends there
//   Wanted            the name the hub chain wants (after a target was found)
//   Image             once per pass of the folder scan, in scan order
//   Comparison        once, when an image was taken and FWCompare is on
//   Outcome           always last, with the status GetBinFile returns
// CheckFWVersion calls Wanted, Image (for every folder entry, also those
// passed over for their name) and ReportEnd, last, with its result;
// never Target, Comparison or Outcome.
// The const char* members point into the caller's buffers and are valid
// only during the call.

// Why one pass of the scan passed over its image, or that it took it.
enum class ImageVerdict : uint8_t {
  Taken,        // accepted: CheckIspType (the choice) or the version (the report)
  PathTooLong,  // ".\Binfile\\" + name would not fit ImagePathSize; the scan goes on
  CannotOpen,   // cannot be opened or positioned at its end; the scan ends here
  NoKind,       // FWHeader is no image kind (0x0553 included, in the report)
  NotForTarget, // a kind that neither the hub's TarHeader nor its HUBType takes
  WrongVariant, // 0x0D12: no row of the variant table fits the hub's HUBType
  NoMarker,     // 0x0507: neither BinVer1 nor BinVer2 is the marker
  PdMismatch,   // 0x0518: the PD value does not fit the hub's KT7746Value
  NameMismatch, // the report: the folder entry is not the wanted name (not opened)
  NoSignature,  // the report: a 0x0D12 image without the 459 signature word W2
};

// One pass of the folder scan.
struct ImageLook {
  int Pass = 0;           // 1-based, one per folder entry the search yielded
  const char* Entry = ""; // the folder entry of this pass
  const char* Name = "";  // the name examined: the entry, or the wanted name
  const char* Path = "";  // the path built from Name ("" when too long)
  ImageVerdict Verdict = ImageVerdict::NoKind;
  uint16_t FWHeader = 0; // the header word, once the image was opened
  int CheckIspType = 0;  // Taken by the choice: the hub type the image is built for
  uint16_t Version = 0;  // Taken by the report: the version it reports
  // The fields the kind test judged (by kind; 0 where the kind reads none).
  uint8_t OptionByte = 0; // 0x0D12 variant bits
  int FWHX459 = 0;        // 0x0D12: W1 and W2 carry the 459 signature
  uint16_t BinVer1 = 0;   // 0x0507 markers
  uint16_t BinVer2 = 0;
  uint8_t PdValue = 0; // 0x0518
};

// Where the version comparison takes the two versions from.
enum class CompareRule : uint8_t {
  Module,          // ModuleType on: the module's version against 0
  ReorderedDigits, // HUBType 1, 2: the hub's digits as the listing shows them against 0
  VersionWord,     // HUBType 3 to 8: VersionHigh or VersionLow plus the option increment
  DataSide,        // HUBType 11 to 13: d1, d0 OR the option's high nibble
  None,            // any other HUBType: both 0
};

struct VersionComparison {
  CompareRule Rule = CompareRule::None;
  uint16_t CurrentHUBFWVer = 0;
  uint16_t BinFileFWVer = 0;
  BinFileStatus Status = BinFileStatus::NotFound; // SameLevel, HubNewer or Found
};

// A version of the hub in the form the version comparison reads the hub's
// own: hub types 1 and 2 have their digits reordered as the listing shows
// them (9013 reads 0139); every other type reads it as it is.
uint16_t ComparedHubVersion(const HubInfo& hub, uint16_t version);

// How a GetBinFile or CheckFWVersion call ended.
enum class ChoiceEnd : uint8_t {
  NoTarget,     // the hub's VID:PID is in no target entry
  NoChainEntry, // HUBNumber 2 or more and no chain entry belongs to the hub
  SkipName,     // the wanted name is x.bin
  SearchFailed, // the folder search could not start
  CannotOpen,   // a candidate could not be opened (its Image call says which)
  NoImage,      // the folder entries ran out with no image taken
  Taken,        // an image was taken (and compared, when FWCompare is on)
  CannotReopen, // the comparison could not open the taken image again
};

// How a GetBinFile call ended.
struct ChoiceOutcome {
  BinFileStatus Status = BinFileStatus::NotFound; // the status returned
  ChoiceEnd End = ChoiceEnd::NoImage;
  const char* Path = ""; // the path handed back ("" when none)
};

// How a CheckFWVersion call ended.
struct ReportOutcome {
  ReportResult Result = ReportResult::Failure; // the result returned
  ChoiceEnd End = ChoiceEnd::NoImage;
  const char* Path = ""; // the image whose version was taken ("" when none)
};

// Names of the values above for a plan's text and JSON ("noKind", ...).
const char* ImageVerdictName(ImageVerdict verdict);
const char* CompareRuleName(CompareRule rule);
const char* ChoiceEndName(ChoiceEnd end);

class ImageChoiceObserver {
public:
  virtual ~ImageChoiceObserver() = default;
  // False: the choice prints nothing on the console (its messages reach the
  // observer as the calls below). The updater keeps them.
  virtual bool ConsoleMessages() const { return true; }
  // False: the report's scan need not tell the passes over folder entries of
  // another name than the wanted one (NameMismatch), and goes straight to
  // the wanted entry. Only an observer that nothing watches says so.
  virtual bool EveryPass() const { return true; }
  // The target lookup: the index of the first target entry of the hub's
  // VID:PID in TargetIdTable and its TarHeader, or -1 when there is none.
  virtual void Target(const HubInfo& /*hub*/, int /*entry*/, uint16_t /*TarHeader*/) {}
  // The wanted name: chainEntry is the 1-based position in HubChain of the
  // entry that gives it (0: no entry, the name is empty); everyEntry: each
  // folder entry is a candidate and the name only serves the x.bin test.
  virtual void Wanted(int /*chainEntry*/, const char* /*name*/, bool /*everyEntry*/) {}
  virtual void Image(const ImageLook& /*look*/) {}
  virtual void Comparison(const VersionComparison& /*comparison*/) {}
  virtual void Outcome(const ChoiceOutcome& /*outcome*/) {}
  virtual void ReportEnd(const ReportOutcome& /*outcome*/) {}
};

// The observer of the updater's own runs: told nothing that it keeps, and
// spared the passes over folder entries of another name.
class UnwatchedChoice final : public ImageChoiceObserver {
public:
  bool EveryPass() const override { return false; }
};

// --- what the update does, told to an observer ---
//
// DoUpdateFW tells an UpdateObserver, hub by hub in its order, what it
// decided and, around each library write, that the write starts and how it
// ended; the updater's record keeps them. The base class does nothing: the
// update's outputs are the same with any observer.
class UpdateObserver {
public:
  virtual ~UpdateObserver() = default;
  // The observer the hubs' image choices tell (never the result pass's).
  virtual ImageChoiceObserver& Choice() { return choice_; }
  // Hub index (0-based) decided: its share role and, unless SkipLast, the
  // choice's status and the image path it handed back (valid during the call).
  virtual void Decided(const HubContext& /*ctx*/, int /*index*/, ShareRole /*role*/,
                       BinFileStatus /*status*/, const char* /*path*/) {}
  // Just before the library writes path to hub index with shareSPIType.
  virtual void Writing(const HubContext& /*ctx*/, int /*index*/, const char* /*path*/,
                       uint8_t /*shareSPIType*/) {}
  // Just after: the library's result, and whether the update counts it a
  // success.
  virtual void Written(int /*index*/, int32_t /*result*/, bool /*success*/) {}
  // The update's failure mask, as it returns it.
  virtual void Finished(uint32_t /*failureMask*/) {}

private:
  ImageChoiceObserver choice_;
};

// Tells the observer how a choice ended (its Outcome call); returns status.
BinFileStatus EndChoice(ImageChoiceObserver& observer, BinFileStatus status, ChoiceEnd end,
                        const char* path = "");
// Tells the observer how a report call ended (its ReportEnd call);
// returns result.
ReportResult EndReport(ImageChoiceObserver& observer, ReportResult result, ChoiceEnd end,
                       const char* path = "");

// The choice for one hub; the path of a taken image goes to path. With the
// observer, every decision is told to it as above.
BinFileStatus GetBinFile(const HubContext& ctx, const HubInfo& hub, ImagePath& path);
BinFileStatus GetBinFile(const HubContext& ctx, const HubInfo& hub, ImagePath& path,
                         ImageChoiceObserver& observer);
BinFileStatus GetBinFile(const HubContext& ctx, const HubInfo& hub, ImagePath& path,
                         ImageCatalogue& catalogue, ImageChoiceObserver& observer);
// The wanted name of the chain entry that belongs to the hub; false when none
// does. chainEntry, when given, gets the entry's 1-based position in
// HubChain (0 when none belongs).
bool GetWantedBinFile(const HubContext& ctx, const HubInfo& hub, WantedName& name,
                      int* chainEntry = nullptr);
int32_t DoUpdateFW(HubContext& ctx);
class UpdateObserver;
// The update, with each hub's decision and each write told to observer.
int32_t DoUpdateFW(HubContext& ctx, UpdateObserver& observer);
// Hub j's (0-based, of count listed hubs) lines in the update's result file:
// the share rule's skip line (ResultPassSkips), or the image choice made
// again, told to observer, and its UpdateResultText; failed: its bit is set
// in the update's mask.
std::string ResultPassText(const HubContext& ctx, int j, int count, bool failed, ImagePath& path,
                           ImageCatalogue& catalogue, ImageChoiceObserver& observer);

int32_t DoGetBinFileFWVersion(HubContext& ctx);
ReportResult CheckFWVersion(HubContext& ctx, int HubIdx, uint16_t* version);
ReportResult CheckFWVersion(HubContext& ctx, int HubIdx, uint16_t* version,
                            ImageChoiceObserver& observer);
ReportResult CheckFWVersion(HubContext& ctx, int HubIdx, uint16_t* version,
                            ImageCatalogue& catalogue, ImageChoiceObserver& observer);

// --- image field reads ---

// One image file open for raw reading. Every field is read at its offset
// without a length check; each byte that lies beyond the end of the file
// reads as 0xFF (erased flash), so a word that straddles the end keeps its
// bytes inside the file and has 0xFF for the rest.
class ImageFile {
public:
  ImageFile() = default;
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens path through the platform as a disk file (platform::OpenDiskFile:
  // a device name, a folder or a pipe is no image) and positions at its end
  // to learn its length; false when either fails.
  bool Open(const char* path);
  void Close();

  uint8_t Byte(uint32_t offset) const;
  uint16_t WordBE(uint32_t offset) const; // byte at offset is the high byte
  uint16_t WordLE(uint32_t offset) const; // byte at offset is the low byte
  void Header(uint32_t offset, uint8_t header[16]) const;
  // The blocks read since the file was opened, each read once.
  size_t BlocksRead() const { return blocks_.size(); }

  // Bytes are read a block at a time, by one positioned read per block, and
  // every block read is kept while the file is open: the few fields of an
  // image lie in a few blocks, and no block is read twice.
  static constexpr uint32_t BlockSize = 256;

private:
  struct Block {
    uint32_t At = 0;
    uint32_t Length = 0; // short at the end of the file, 0 when the read failed
    uint8_t Bytes[BlockSize] = {};
  };
  const Block& BlockAt(uint32_t at) const;

  std::FILE* file_ = nullptr;
  long size_ = 0;
  mutable std::vector<Block> blocks_;
};

// The fields of one image that the image choice, the version comparison and
// the image version report judge, read through the layout table. Data only.
struct ImageFields {
  // The leading bytes hold every Fixed field below this size: the header at
  // 0 and at HeaderAtEntry3, the option bytes, the dummy header and the
  // option bytes it moves.
  static constexpr uint32_t LeadSize = 0xB0;
  uint8_t Lead[LeadSize] = {};
  uint16_t Sig459W1 = 0;       // after B8
  uint16_t Sig459W2 = 0;       // after B4
  uint16_t Sig459W2Entry3 = 0; // after B4 of the header at HeaderAtEntry3
  uint16_t VersionHigh = 0;
  uint16_t VersionLow = 0;
  uint16_t DataBase = 0;
  uint16_t DataVersion = 0; // d0 low, d1 high
  uint16_t PdBase = 0;
  uint8_t PdValue = 0;
  uint16_t BinVer1 = 0;
  uint16_t BinVer2 = 0;
  uint16_t ReportVersion0D12 = 0;
  uint16_t Report0507Entry1 = 0;
  uint16_t Report0507Entry3 = 0;
  // The report's data-side pointer and version after DataSideBase [0] and
  // DataSideBaseEntry3 [1].
  uint16_t ReportPointer[2] = {};
  uint16_t ReportDataVersion[2] = {};

  // A leading byte (the source of the Fixed fields below LeadSize).
  uint8_t Byte(uint32_t offset) const {
    return offset < LeadSize ? Lead[offset] : imagelayout::ErasedByte;
  }
  // The header word, at 0 or at a header position (HeaderAtEntry3): the one
  // place it is built, through the table.
  uint16_t FWHeader(uint32_t headerAt = 0) const {
    return imagelayout::ReadField(*this, imagelayout::Field::FWHeader, headerAt);
  }
};

// What one use of an image judges beyond its leading bytes. Which fields
// that is follows from the image's kind (its header word at 0, or at
// HeaderAtEntry3 for the report's entry 3), so a use reads only the blocks
// of those fields; the other members of ImageFields stay 0.
enum class ImageUse : uint8_t {
  Choice,       // the image choice's kind test (ClassifyImage)
  VersionWord,  // the comparison's version of hub types 3 to 8
  DataSide,     // the comparison's data-side version of hub types 11 to 13
  ReportEntry1, // the image version report of chain entry 1
  Report,       // of the entries other than 1 and 3
  ReportEntry3, // of entry 3
};
using ImageUses = uint8_t; // a set of uses, one bit each
constexpr ImageUses UseOf(ImageUse use) {
  return static_cast<ImageUses>(1u << static_cast<unsigned>(use));
}

// Reads every field of ImageFields from the open image.
void ReadImageFields(const ImageFile& image, ImageFields& fields);
// Reads the leading bytes and the fields that the uses need for the image's
// kinds.
void ReadImageFields(const ImageFile& image, ImageFields& fields, ImageUses uses);

// The kind of an image as the image version report knows it for chain entry
// idx (its Type: 8 to 13), and the version it reports; 0 when the report
// passes the image over, with refused saying why.
int ReportKind(const ImageFields& image, int idx, uint16_t& version, ImageVerdict& refused);

// What one run reads from Binfile, each thing once: the listing of
// BinFilePattern in the host's order, and the fields of each image by the
// path it was opened with (or that it could not be opened). The files a run
// reads do not change during it, so a later look finds what the first read
// found, and the outputs are those of reading afresh each time. The flow
// step owns one for its run: DoUpdateFW for every hub and both of its
// choices, DoGetBinFileFWVersion for every entry. A call without one reads
// afresh.
// An image is read for the uses its first look names; a later look that
// needs fields not read yet opens the image again for those alone.
class ImageCatalogue {
public:
  // The folder entries; null when the search cannot start.
  const std::vector<std::string>* Listing();
  // The position in Listing() of the first entry of that name; NoEntry when
  // none has it (or the search cannot start).
  static constexpr size_t NoEntry = static_cast<size_t>(-1);
  size_t Position(const std::string& name);
  // The image's fields for the uses, or every field; null when it cannot be
  // opened or positioned at its end (at its first look, or at a later look
  // that needs more of it).
  const ImageFields* Fields(const char* path, ImageUses uses);
  const ImageFields* Fields(const char* path);
  // Every path looked up so far with the fields read of it so far (its
  // leading bytes at least; null: it could not be opened), in path order.
  std::vector<std::pair<std::string, const ImageFields*>> LookedUp() const;

private:
  struct Entry {
    std::unique_ptr<ImageFields> Fields; // null: the image could not be opened
    uint16_t Parts = 0;                  // the fields read so far
  };
  const ImageFields* Read(const char* path, ImageUses uses, bool everyField);

  bool listed_ = false;
  bool started_ = false;
  std::vector<std::string> names_;
  std::unordered_map<std::string_view, size_t> positions_; // into names_, made at the first use
  std::unordered_map<std::string, Entry> images_;
};

// Builds "%s\\%s" from BinFileFolder and name into path.
// False, with path left empty, when the result would not fit.
bool MakeImagePath(const char* name, ImagePath& path);

// The image kinds: the CheckIspType (1 to 14) for which the image with these
// fields is built, or 0 when it is not accepted for the hub. look gets the
// verdict (Taken or why not) and the fields the kind test judged; NoKind
// exactly when IsImageKind(FWHeader) is false.
int ClassifyImage(const ImageFields& image, uint16_t TarHeader, const HubInfo& hub,
                  ImageLook& look);

// The name of a failed QZ_UpdateISP result, by its low byte.
void UpdateErrorName(int32_t result, ErrorName& name);
