// GetBinFile: the image that belongs to one attached hub, found by target,
// hub chain entry, header word and kind-specific fields, and its version
// compared with the hub's.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

using namespace imagelayout;

namespace {

// The TarHeader of the hub's first target entry; false when it has none.
bool FindTarHeader(const TargetIdTable& table, const HubInfo& hub, uint16_t& tarHeader) {
  uint32_t key = static_cast<uint32_t>(hub.VID) << 16 | hub.PID;
  int count = table.TargetIdCount < MaxTargetIds ? table.TargetIdCount : MaxTargetIds;
  for (int k = 0; k < count; ++k) {
    if (table.Entries[k].TargetId == key) {
      tarHeader = table.Entries[k].TarHeader;
      return true;
    }
  }
  return false;
}

// Copies a chain entry's name (a 262-character field, terminated or not).
void CopyName(WantedName& dest, const WantedName& src) {
  size_t length = strnlen(src, sizeof src - 1);
  std::memcpy(dest, src, length);
  dest[length] = '\0';
}

// The version of the accepted image set against the hub's, when FWCompare
// is on.
int CompareVersions(const HubContext& ctx, const HubInfo& hub, const char* path) {
  const AppSettings& s = ctx.AppSettings;
  WriteDebugLog("FWCompare Isp File: %s\n", path);
  uint16_t current = 0;
  uint16_t binFile = 0;
  if (s.ModuleType != 0) {
    binFile = hub.Depth == 0 ? s.ModuleFWVer1 : s.ModuleFWVer2;
  } else if (hub.HUBType == 1 || hub.HUBType == 2) {
    current = static_cast<uint16_t>((hub.FWVer & 0x00FF) << 4 | hub.FWVer >> 12);
  } else if (hub.HUBType >= 3 && hub.HUBType <= 8) {
    current = hub.FWVer;
    ImageFile file;
    if (!file.Open(path)) {
      WriteDebugLog("***Fail to fopen bin File: %s\n", path);
      return NotFound;
    }
    ImageFields image;
    ReadImageFields(file, image);
    uint8_t option = static_cast<uint8_t>(ReadField(image, Field::OptionByte));
    uint16_t word = (option & OptionHighWord) ? image.VersionHigh : image.VersionLow;
    binFile = static_cast<uint16_t>(word + OptionIncrement(option));
  } else if (hub.HUBType >= 11 && hub.HUBType <= 13) {
    current = hub.FWVer;
    ImageFile file;
    if (!file.Open(path)) {
      WriteDebugLog("***Fail to fopen File: %s\n", path);
      return NotFound;
    }
    ImageFields image;
    ReadImageFields(file, image);
    uint32_t address = FieldPosition(Field::DataVersion, image.DataBase);
    uint8_t d0 = static_cast<uint8_t>(image.DataVersion & 0xFF);
    uint8_t d1 = static_cast<uint8_t>(image.DataVersion >> 8);
    WriteDebugLog("Addr: 0x%04X, Data: 0x%02X, 0x%02X\n", address, d1, d0);
    uint8_t option = static_cast<uint8_t>(ReadField(image, Field::OptionByte));
    binFile = static_cast<uint16_t>(d1 << 8 | (d0 | OptionHighNibble(option)));
  }
  WriteDebugLog("CurrentHUBFWVer: 0x%04X, BinFileFWVer: 0x%04X\n", current, binFile);
  if (current == binFile) return SameLevel;
  return current > binFile ? HubNewer : Found;
}

} // namespace

bool GetWantedBinFile(const HubContext& ctx, const HubInfo& hub, WantedName& name) {
  const HubModuleEntry* entry = ctx.AppSettings.HubChain.get();
  for (int k = 0; entry && k < ctx.AppSettings.HUBNumber; ++k, entry = entry->Next.get()) {
    bool belongs = hub.Depth == 0
                       ? entry->HUBDepth == 0
                       : entry->HUBDepth == hub.Depth && entry->HUBConnectionPortIndex == hub.Port;
    if (belongs) {
      CopyName(name, entry->HUBWantUpdateBinFile);
      return true;
    }
  }
  return false;
}

int GetBinFile(const HubContext& ctx, const HubInfo& hub, ImagePath& path) {
  const AppSettings& s = ctx.AppSettings;
  WriteDebugLog("2.1 GetBinFile()\n");

  uint16_t tarHeader = 0;
  if (!FindTarHeader(ctx.TargetIdTable, hub, tarHeader)) {
    std::printf("This Firmware update tool does not support this HUB_Vid[%X]_Pid[%X]\n", hub.VID,
                hub.PID);
    std::printf("Please add this HUB info to SpiFlash.ini file\n");
    return NotFound;
  }

  WantedName wanted = {};
  if (s.HUBNumber == 1) {
    if (s.HubChain) CopyName(wanted, s.HubChain->HUBWantUpdateBinFile);
  } else if (s.HUBNumber >= 2) {
    if (!GetWantedBinFile(ctx, hub, wanted)) {
      std::printf("Please Check [HUBModule] setting\n");
      return NotFound;
    }
  }
  if (std::strcmp(wanted, SkipImageName) == 0) {
    WriteDebugLog("Skip this FW: x.bin\n");
    return SkipImage;
  }

  platform::FolderSearch search(BinFilePattern);
  if (!search.Started()) {
    std::printf("!!!Error searching directory: %s\n", BinFilePattern);
    return NotFound;
  }
  // With one hub and no modules every image of the folder is a candidate;
  // otherwise the wanted file is examined once per folder entry.
  bool everyEntry = s.HUBNumber <= 1 && s.ModuleType == 0;
  ImagePath candidatePath;
  int ispType = 0;
  for (; search.HasEntry(); search.Next()) {
    const char* name = everyEntry ? search.Name().c_str() : wanted;
    if (!MakeImagePath(name, candidatePath)) {
      WriteDebugLog("***Skip bin File, path too long: %s\n", name);
      continue;
    }
    ImageFile file;
    if (!file.Open(candidatePath)) {
      WriteDebugLog("***Fail to fopen bin File: %s\n", candidatePath);
      return NotFound;
    }
    ImageFields image;
    ReadImageFields(file, image);
    WriteDebugLog("Check FW: %s\n", name);
    WriteDebugLog("TarHeader: %04X, FWHeader: %04X\n", tarHeader, image.FWHeader());
    ispType = ClassifyImage(image, tarHeader, hub);
    if (ispType != 0) {
      WriteDebugLog("HUBType(%d) - CheckIspType(%d) - FW: %s\n", hub.HUBType, ispType, name);
      std::snprintf(path, sizeof path, "%s", candidatePath);
      break;
    }
  }
  if (ispType == 0) return NotFound;

  if (s.FWCompare == 0) return Found;
  return CompareVersions(ctx, hub, path);
}
