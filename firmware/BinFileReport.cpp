// The image version report (/fwb): the version stored in each hub chain
// entry's image, last entry first, without any attached hub.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FailureMask.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

using namespace imagelayout;

namespace {

// The head lines of the report's result file, also when its loads failed.
constexpr const char* BinFileReportHead = "[Result]\nGet FW Version of Bin File\n";

// The entry at 1-based position idx of the chain, or null.
const HubModuleEntry* ChainEntry(const AppSettings& s, int idx) {
  // Position 1 is the head itself, so the loop takes idx - 1 steps. It stops at the end of the
  // chain, which makes a position past the last entry null.
  const HubModuleEntry* entry = s.HubChain.get();
  for (int k = 1; entry && k < idx; ++k)
    entry = entry->Next.get();
  // With idx 0 or below the loop does not run and entry is still the head, so that case has to be
  // turned into null here.
  return idx >= 1 ? entry : nullptr;
}

// The version of a data-side image (kinds 11 to 13); where it lies depends
// on the entry. The address is not cut to 16 bits here.
uint16_t DataSideVersion(const ImageFields& image, int idx) {
  uint8_t mark0 = static_cast<uint8_t>(ReadField(image, Field::DummyMark));
  uint8_t mark1 = static_cast<uint8_t>(ReadField(image, Field::DummyMark1));
  uint32_t shift = 0;
  // Both bytes have to agree: the first must be the mark and the second must not be erased,
  // otherwise the shift stays 0.
  if (mark0 == DummyHeaderMark && mark1 != ErasedByte) {
    shift = DummyHeaderShift;
    WriteDebugLog("Dummy Header: 0x%04X\n", DummyHeaderShift);
  }
  // Only entries 2 and 3 follow the dummy header. Entry 1 reads its option byte unshifted, even
  // when the debug line above has reported a dummy header.
  uint32_t optionShift = idx == 2 ? shift : idx == 3 ? shift + HeaderAtEntry3 : 0;
  // The side must match what ReadParts filled: entry 3 is read for ReportEntry3, which fills index
  // 1 only, the other entries index 0. The wrong index would find zeros.
  int side = idx == 3 ? 1 : 0;
  uint32_t base = idx == 3 ? DataSideBaseEntry3 : DataSideBase;
  uint16_t pointer = image.ReportPointer[side];
  uint8_t p0 = static_cast<uint8_t>(pointer >> 8);
  uint8_t p1 = static_cast<uint8_t>(pointer & 0xFF);
  uint8_t option = static_cast<uint8_t>(ReadField(image, Field::OptionByte, optionShift));
  // Used for the debug line only; the version word was already fetched from the same pointer +
  // base sum in ReadParts.
  uint32_t address = FieldPosition(Field::ReportDataVersion, pointer + base);
  WriteDebugLog("Addr: 0x%04X, Data: 0x%02X, 0x%02X, Data[2]: 0x%02X\n", address, p1, p0, option);
  // The sum is cut to 16 bits, so 0xFFFF with an increment of 1 would give 0x0000.
  return static_cast<uint16_t>(image.ReportDataVersion[side] + OptionIncrement(option));
}

} // namespace

int ReportKind(const ImageFields& image, int idx, uint16_t& version, ImageVerdict& refused) {
  // The preset stands for every header without a case below; only the signature test replaces it.
  // On a return of 0 version is left as the caller set it.
  refused = ImageVerdict::NoKind;
  uint32_t headerAt = idx == 3 ? HeaderAtEntry3 : 0;
  uint16_t fwHeader = image.FWHeader(headerAt);
  // Taken at the unshifted position for every entry, 3 included. The data-side kinds do not use
  // it: DataSideVersion reads its own option byte.
  uint8_t increment = OptionIncrement(static_cast<uint8_t>(ReadField(image, Field::OptionByte)));
  switch (fwHeader) {
  case Kind0D12: {
    // The report asks for W2 alone, while Classify0D12 also wants W1 to be equal to it.
    uint16_t sig = idx == 3 ? image.Sig459W2Entry3 : image.Sig459W2;
    if (sig != Sig459A && sig != Sig459B) {
      refused = ImageVerdict::NoSignature;
      return 0;
    }
    version = static_cast<uint16_t>(image.ReportVersion0D12 + increment);
    return 8;
  }
  case Kind0507: {
    // Entries 1 and 3 have their own word, read from the file beforehand; any other entry takes it
    // from the leading bytes, which are always loaded.
    uint16_t word = idx == 1   ? image.Report0507Entry1
                    : idx == 3 ? image.Report0507Entry3
                               : ReadField(image, Field::Report0507Other);
    version = static_cast<uint16_t>(word + increment);
    return 9;
  }
  case Kind0531:
    // No version is read for this kind. The image still counts as taken, so the report shows 0000
    // together with a success.
    version = 0;
    return 10;
  case Kind0518:
    version = DataSideVersion(image, idx);
    return 11;
  case Kind0538:
    version = DataSideVersion(image, idx);
    return 12;
  case Kind0545:
    version = DataSideVersion(image, idx);
    return 13;
  default:
    return 0;
  }
}

ReportResult ChainEntryImageVersion(HubContext& ctx, int HubIdx, uint16_t* version) {
  UnwatchedChoice unwatched;
  return ChainEntryImageVersion(ctx, HubIdx, version, unwatched);
}

ReportResult ChainEntryImageVersion(HubContext& ctx, int HubIdx, uint16_t* version,
                                    ImageChoiceObserver& observer) {
  ImageCatalogue catalogue;
  return ChainEntryImageVersion(ctx, HubIdx, version, catalogue, observer);
}

ReportResult ChainEntryImageVersion(HubContext& ctx, int HubIdx, uint16_t* version,
                                    ImageCatalogue& catalogue, ImageChoiceObserver& observer) {
  const AppSettings& s = ctx.AppSettings;
  WriteDebugLog("\n2.1 CheckFWVersion() - HubIdx: %d\n", HubIdx);
  auto finish = [&observer](ReportResult result, ChoiceEnd end, const char* path = "") {
    return EndReport(observer, result, end, path);
  };

  std::string wanted;
  if (s.HUBNumber >= 2) {
    const HubModuleEntry* entry = ChainEntry(s, HubIdx);
    if (!entry) {
      observer.Wanted(0, "", false);
      if (observer.ConsoleMessages()) std::printf("Please Check [HUBModule] setting\n");
      return finish(ReportResult::Failure, ChoiceEnd::NoChainEntry);
    }
    wanted.assign(entry->HUBWantUpdateBinFile,
                  strnlen(entry->HUBWantUpdateBinFile, sizeof entry->HUBWantUpdateBinFile));
  }
  observer.Wanted(s.HUBNumber >= 2 ? HubIdx : 0, wanted.c_str(), s.HUBNumber == 1);
  if (wanted == SkipImageName) {
    WriteDebugLog("Skip this FW: x.bin\n");
    return finish(ReportResult::Success, ChoiceEnd::SkipName);
  }

  const std::vector<std::string>* listing = catalogue.Listing();
  if (!listing) {
    if (observer.ConsoleMessages()) std::printf("!!!Error searching directory\n");
    return finish(ReportResult::Failure, ChoiceEnd::SearchFailed);
  }
  uint32_t headerAt = HubIdx == 3 ? HeaderAtEntry3 : 0;
  const ImageUses uses = UseOf(HubIdx == 1   ? ImageUse::ReportEntry1
                               : HubIdx == 3 ? ImageUse::ReportEntry3
                                             : ImageUse::Report);
  ImagePath path;
  // Every entry but the wanted one is passed over for its name; when no one
  // is told of those passes, the scan starts and ends at the wanted entry.
  size_t first = 0;
  size_t end = listing->size();
  if (!observer.EveryPass() && s.HUBNumber != 1) {
    size_t at = catalogue.Position(wanted);
    first = at == ImageCatalogue::NoEntry ? end : at;
    end = at == ImageCatalogue::NoEntry ? end : at + 1;
  }
  for (size_t k = first; k < end; ++k) {
    const std::string& entryName = (*listing)[k];
    int pass = static_cast<int>(k) + 1;
    if (s.HUBNumber == 1) wanted = entryName;
    ImageLook look;
    look.Pass = pass;
    look.Entry = entryName.c_str();
    look.Name = entryName.c_str();
    if (entryName != wanted) {
      look.Verdict = ImageVerdict::NameMismatch;
      observer.Image(look);
      continue;
    }
    if (!MakeImagePath(wanted.c_str(), path)) {
      WriteDebugLog("***Skip bin File, path too long: %s\n", wanted.c_str());
      look.Verdict = ImageVerdict::PathTooLong;
      observer.Image(look);
      continue;
    }
    look.Path = path;
    const ImageFields* fields = catalogue.Fields(path, uses);
    if (!fields) {
      WriteDebugLog("***Fail to fopen bin File: %s\n", path);
      look.Verdict = ImageVerdict::CannotOpen;
      observer.Image(look);
      return finish(ReportResult::Failure, ChoiceEnd::CannotOpen);
    }
    const ImageFields& image = *fields;
    uint16_t fwHeader = image.FWHeader(headerAt);
    look.FWHeader = fwHeader;
    WriteDebugLog("Check FW: %s, FW Header: %04X\n", wanted.c_str(), fwHeader);
    uint16_t found = 0;
    int type = ReportKind(image, HubIdx, found, look.Verdict);
    if (type == 0) {
      observer.Image(look);
      continue;
    }
    WriteDebugLog("HubIdx[%d] - Type(%d), FW: %s, BinFile Ver: 0x%04X\n", HubIdx, type,
                  wanted.c_str(), found);
    look.Verdict = ImageVerdict::Taken;
    look.Version = found;
    observer.Image(look);
    *version = found;
    return finish(ReportResult::Success, ChoiceEnd::Taken, path);
  }
  WriteDebugLog("[%d]GetBinFileVersion ErrorCode: %d\n", HubIdx,
                static_cast<int>(ReportResult::Failure));
  return finish(ReportResult::Failure, ChoiceEnd::NoImage);
}

int32_t DoGetBinFileFWVersion(HubContext& ctx, ResultSink& out) {
  // Binfile is listed, and each image read, once for all the entries.
  ImageCatalogue catalogue;
  return DoGetBinFileFWVersion(ctx, out, catalogue);
}

int32_t DoGetBinFileFWVersion(HubContext& ctx, ResultSink& out, ImageCatalogue& catalogue) {
  uint32_t returnError = 0;
  UnwatchedChoice unwatched;
  WriteDebugLog("DoGetBinFileFWVersion()\n");
  out.Add(0, BinFileReportHead);
  for (int n = ctx.AppSettings.HUBNumber; n >= 1; --n) {
    uint16_t version = 0;
    ReportResult result = ChainEntryImageVersion(ctx, n, &version, catalogue, unwatched);
    out.Add(n, FormatMessage("Hub_%d_FW_Ver=%04X\n", n, version));
    if (result == ReportResult::Failure) {
      WriteDebugLog("Fail HubIdx: %d\n", n);
      returnError |= FailureBitModulo32(n - 1);
    }
  }
  out.Add(0, ReturnCodeText(static_cast<int32_t>(returnError)));
  WriteDebugLog("DoGetBinFileFWVersion() ReturndwError: %x\n", returnError);
  return static_cast<int32_t>(returnError);
}

void BinFileReportFailed(int32_t status, ResultSink& out) {
  out.Add(0, BinFileReportHead);
  out.Add(0, ReturnCodeText(status));
}
