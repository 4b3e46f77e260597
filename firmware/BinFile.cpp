// GetBinFile: the image that belongs to one attached hub, found by target,
// hub chain entry, header word and kind-specific fields, and its version
// compared with the hub's. Each decision is told to the observer.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

using namespace imagelayout;

namespace {

// A console message of the choice, unless the observer takes them instead.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Say(const ImageChoiceObserver& observer, const char* format, ...) {
  if (!observer.ConsoleMessages()) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// The index of the hub's first target entry, or -1 when it has none.
int FindTargetEntry(const TargetIdTable& table, const HubInfo& hub) {
  uint32_t key = static_cast<uint32_t>(hub.VID) << 16 | hub.PID;
  int count = table.TargetIdCount < MaxTargetIds ? table.TargetIdCount : MaxTargetIds;
  for (int k = 0; k < count; ++k)
    if (table.Entries[k].TargetId == key) return k;
  return -1;
}

// Copies a chain entry's name (a 262-character field, terminated or not).
void CopyName(WantedName& dest, const WantedName& src) {
  size_t length = strnlen(src, sizeof src - 1);
  std::memcpy(dest, src, length);
  dest[length] = '\0';
}

// Where the comparison takes the versions from: the module's version in
// module mode, else the rule of the kind built for the hub's type.
CompareRule RuleOf(const AppSettings& s, const HubInfo& hub) {
  if (s.ModuleType != 0) return CompareRule::Module;
  return CompareRuleOfType(hub.HUBType);
}

// What the choice reads of each candidate: its kind test, and the fields of
// the comparison that follows when it is taken (known before the scan, so
// the image is read once for both).
ImageUses CandidateUses(const AppSettings& s, const HubInfo& hub) {
  ImageUses uses = UseOf(ImageUse::Choice);
  if (s.FWCompare == 0) return uses;
  CompareRule rule = RuleOf(s, hub);
  if (rule == CompareRule::VersionWord) uses |= UseOf(ImageUse::VersionWord);
  if (rule == CompareRule::DataSide) uses |= UseOf(ImageUse::DataSide);
  return uses;
}

// The version of the accepted image set against the hub's, when FWCompare
// is on. NotFound when the image cannot be opened again.
BinFileStatus CompareVersions(const HubContext& ctx, const HubInfo& hub, const char* path,
                              ImageCatalogue& catalogue, ImageChoiceObserver& observer) {
  const AppSettings& s = ctx.AppSettings;
  WriteDebugLog("FWCompare Isp File: %s\n", path);
  VersionComparison c;
  c.Rule = RuleOf(s, hub);
  uint16_t current = 0;
  uint16_t binFile = 0;
  if (c.Rule == CompareRule::Module) {
    binFile = hub.Depth == 0 ? s.ModuleFWVer1 : s.ModuleFWVer2;
  } else if (c.Rule == CompareRule::ReorderedDigits) {
    current = ComparedHubVersion(hub, hub.FWVer);
  } else if (c.Rule == CompareRule::VersionWord) {
    current = hub.FWVer;
    const ImageFields* image = catalogue.Fields(path, UseOf(ImageUse::VersionWord));
    if (!image) {
      WriteDebugLog("***Fail to fopen bin File: %s\n", path);
      return EndChoice(observer, BinFileStatus::NotFound, ChoiceEnd::CannotReopen, path);
    }
    uint8_t option = static_cast<uint8_t>(ReadField(*image, Field::OptionByte));
    uint16_t word = (option & OptionHighWord) ? image->VersionHigh : image->VersionLow;
    binFile = static_cast<uint16_t>(word + OptionIncrement(option));
  } else if (c.Rule == CompareRule::DataSide) {
    current = hub.FWVer;
    const ImageFields* image = catalogue.Fields(path, UseOf(ImageUse::DataSide));
    if (!image) {
      WriteDebugLog("***Fail to fopen File: %s\n", path);
      return EndChoice(observer, BinFileStatus::NotFound, ChoiceEnd::CannotReopen, path);
    }
    uint32_t address = FieldPosition(Field::DataVersion, image->DataBase);
    uint8_t d0 = static_cast<uint8_t>(image->DataVersion & 0xFF);
    uint8_t d1 = static_cast<uint8_t>(image->DataVersion >> 8);
    WriteDebugLog("Addr: 0x%04X, Data: 0x%02X, 0x%02X\n", address, d1, d0);
    uint8_t option = static_cast<uint8_t>(ReadField(*image, Field::OptionByte));
    binFile = static_cast<uint16_t>(d1 << 8 | (d0 | OptionHighNibble(option)));
  }
  WriteDebugLog("CurrentHUBFWVer: 0x%04X, BinFileFWVer: 0x%04X\n", current, binFile);
  c.CurrentHUBFWVer = current;
  c.BinFileFWVer = binFile;
  c.Status = current == binFile  ? BinFileStatus::SameLevel
             : current > binFile ? BinFileStatus::HubNewer
                                 : BinFileStatus::Found;
  observer.Comparison(c);
  return EndChoice(observer, c.Status, ChoiceEnd::Taken, path);
}

} // namespace

uint16_t ComparedHubVersion(const HubInfo& hub, uint16_t version) {
  if (CompareRuleOfType(hub.HUBType) != CompareRule::ReorderedDigits) return version;
  return static_cast<uint16_t>((version & 0x00FF) << 4 | version >> 12);
}

BinFileStatus EndChoice(ImageChoiceObserver& observer, BinFileStatus status, ChoiceEnd end,
                        const char* path) {
  ChoiceOutcome outcome;
  outcome.Status = status;
  outcome.End = end;
  outcome.Path = path;
  observer.Outcome(outcome);
  return status;
}

ReportResult EndReport(ImageChoiceObserver& observer, ReportResult result, ChoiceEnd end,
                       const char* path) {
  ReportOutcome outcome;
  outcome.Result = result;
  outcome.End = end;
  outcome.Path = path;
  observer.ReportEnd(outcome);
  return result;
}

// Among the first HUBNumber entries: at depth 0 the first entry at depth 0,
// otherwise the first with the hub's depth and port.
bool GetWantedBinFile(const HubContext& ctx, const HubInfo& hub, WantedName& name,
                      int* chainEntry) {
  const AppSettings& s = ctx.AppSettings;
  const HubModuleEntry* entry = s.HubChain.get();
  for (int k = 0; entry && k < s.HUBNumber; ++k, entry = entry->Next.get()) {
    bool belongs = hub.Depth == 0
                       ? entry->HUBDepth == 0
                       : entry->HUBDepth == hub.Depth && entry->HUBConnectionPortIndex == hub.Port;
    if (belongs) {
      CopyName(name, entry->HUBWantUpdateBinFile);
      if (chainEntry) *chainEntry = k + 1;
      return true;
    }
  }
  if (chainEntry) *chainEntry = 0;
  return false;
}

BinFileStatus GetBinFile(const HubContext& ctx, const HubInfo& hub, ImagePath& path) {
  ImageChoiceObserver none;
  return GetBinFile(ctx, hub, path, none);
}

BinFileStatus GetBinFile(const HubContext& ctx, const HubInfo& hub, ImagePath& path,
                         ImageChoiceObserver& observer) {
  ImageCatalogue catalogue;
  return GetBinFile(ctx, hub, path, catalogue, observer);
}

BinFileStatus GetBinFile(const HubContext& ctx, const HubInfo& hub, ImagePath& path,
                         ImageCatalogue& catalogue, ImageChoiceObserver& observer) {
  const AppSettings& s = ctx.AppSettings;
  WriteDebugLog("2.1 GetBinFile()\n");

  int target = FindTargetEntry(ctx.TargetIdTable, hub);
  uint16_t tarHeader = target >= 0 ? ctx.TargetIdTable.Entries[target].TarHeader : 0;
  observer.Target(hub, target, tarHeader);
  if (target < 0) {
    Say(observer, "This Firmware update tool does not support this HUB_Vid[%X]_Pid[%X]\n", hub.VID,
        hub.PID);
    Say(observer, "Please add this HUB info to SpiFlash.ini file\n");
    return EndChoice(observer, BinFileStatus::NotFound, ChoiceEnd::NoTarget);
  }

  // With one hub and no modules every image of the folder is a candidate;
  // otherwise the wanted file is examined once per folder entry.
  bool everyEntry = s.HUBNumber <= 1 && s.ModuleType == 0;
  WantedName wanted = {};
  int chainEntry = 0;
  if (s.HUBNumber == 1) {
    if (s.HubChain) {
      CopyName(wanted, s.HubChain->HUBWantUpdateBinFile);
      chainEntry = 1;
    }
  } else if (s.HUBNumber >= 2) {
    if (!GetWantedBinFile(ctx, hub, wanted, &chainEntry)) {
      observer.Wanted(0, "", everyEntry);
      Say(observer, "Please Check [HUBModule] setting\n");
      return EndChoice(observer, BinFileStatus::NotFound, ChoiceEnd::NoChainEntry);
    }
  }
  observer.Wanted(chainEntry, wanted, everyEntry);
  if (std::strcmp(wanted, SkipImageName) == 0) {
    WriteDebugLog("Skip this FW: x.bin\n");
    return EndChoice(observer, BinFileStatus::SkipImage, ChoiceEnd::SkipName);
  }

  const std::vector<std::string>* listing = catalogue.Listing();
  if (!listing) {
    Say(observer, "!!!Error searching directory: %s\n", BinFilePattern);
    return EndChoice(observer, BinFileStatus::NotFound, ChoiceEnd::SearchFailed);
  }
  ImagePath candidatePath;
  const ImageUses uses = CandidateUses(s, hub);
  int ispType = 0;
  int pass = 0;
  for (const std::string& entry : *listing) {
    ImageLook look;
    look.Pass = ++pass;
    look.Entry = entry.c_str();
    // Outside the every-entry case the entry's own name is not compared: the
    // wanted name is opened once per entry, and the file system looks it up
    // (without regard to case, as Windows and the simulated one do; a name
    // that no entry has opens as well). The image version report's scan
    // instead matches the entry's name byte for byte.
    const char* name = everyEntry ? entry.c_str() : wanted;
    look.Name = name;
    if (!MakeImagePath(name, candidatePath)) {
      WriteDebugLog("***Skip bin File, path too long: %s\n", name);
      look.Verdict = ImageVerdict::PathTooLong;
      observer.Image(look);
      continue;
    }
    look.Path = candidatePath;
    const ImageFields* image = catalogue.Fields(candidatePath, uses);
    if (!image) {
      WriteDebugLog("***Fail to fopen bin File: %s\n", candidatePath);
      look.Verdict = ImageVerdict::CannotOpen;
      observer.Image(look);
      return EndChoice(observer, BinFileStatus::NotFound, ChoiceEnd::CannotOpen);
    }
    WriteDebugLog("Check FW: %s\n", name);
    WriteDebugLog("TarHeader: %04X, FWHeader: %04X\n", tarHeader, image->FWHeader());
    ispType = ClassifyImage(*image, tarHeader, hub, look);
    observer.Image(look);
    if (ispType != 0) {
      WriteDebugLog("HUBType(%d) - CheckIspType(%d) - FW: %s\n", hub.HUBType, ispType, name);
      (void)std::snprintf(path, sizeof path, "%s", candidatePath); // same size: never cut
      break;
    }
  }
  if (ispType == 0) return EndChoice(observer, BinFileStatus::NotFound, ChoiceEnd::NoImage);

  if (s.FWCompare == 0) return EndChoice(observer, BinFileStatus::Found, ChoiceEnd::Taken, path);
  return CompareVersions(ctx, hub, path, catalogue, observer);
}
