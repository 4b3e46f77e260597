// GetBinFile: the image that belongs to one attached hub, found by target,
// hub chain entry, header word and kind-specific fields, and its version
// compared with the hub's.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

namespace {

constexpr size_t WantedNameSize = 262;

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
void CopyName(char* dest, const char (&src)[WantedNameSize]) {
  size_t length = strnlen(src, WantedNameSize - 1);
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
    ImageFile image;
    if (!image.Open(path)) {
      WriteDebugLog("***Fail to fopen bin File: %s\n", path);
      return NotFound;
    }
    uint8_t header[16];
    image.Header(0, header);
    uint32_t at = (header[2] & 0x88) ? 0x1F4C : 0x1F6C;
    binFile = static_cast<uint16_t>(image.WordLE(at) + ((header[2] >> 4) & 7));
  } else if (hub.HUBType >= 11 && hub.HUBType <= 13) {
    current = hub.FWVer;
    ImageFile image;
    if (!image.Open(path)) {
      WriteDebugLog("***Fail to fopen File: %s\n", path);
      return NotFound;
    }
    uint32_t address = Wrap16(image.WordBE(0x8000) + 0x2004u);
    uint8_t d0 = image.Byte(address);
    uint8_t d1 = image.Byte(address + 1);
    WriteDebugLog("Addr: 0x%04X, Data: 0x%02X, 0x%02X\n", address, d1, d0);
    uint8_t option = image.Byte(2);
    binFile = static_cast<uint16_t>(d1 << 8 | (d0 | option >> 4));
  }
  WriteDebugLog("CurrentHUBFWVer: 0x%04X, BinFileFWVer: 0x%04X\n", current, binFile);
  if (current == binFile) return SameLevel;
  return current > binFile ? HubNewer : Found;
}

} // namespace

bool GetWantedBinFile(const HubContext& ctx, const HubInfo& hub, char* name) {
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

int GetBinFile(const HubContext& ctx, const HubInfo& hub, char* path) {
  const AppSettings& s = ctx.AppSettings;
  WriteDebugLog("2.1 GetBinFile()\n");

  uint16_t tarHeader = 0;
  if (!FindTarHeader(ctx.TargetIdTable, hub, tarHeader)) {
    std::printf("This Firmware update tool does not support this HUB_Vid[%X]_Pid[%X]\n", hub.VID,
                hub.PID);
    std::printf("Please add this HUB info to SpiFlash.ini file\n");
    return NotFound;
  }

  char wanted[WantedNameSize] = {};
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

  std::string entryName;
  platform::FindState* search = platform::FindFirst(BinFilePattern, entryName);
  if (!search) {
    std::printf("!!!Error searching directory: %s\n", BinFilePattern);
    return NotFound;
  }
  // With one hub and no modules every image of the folder is a candidate;
  // otherwise the wanted file is examined once per folder entry.
  bool everyEntry = s.HUBNumber <= 1 && s.ModuleType == 0;
  char candidatePath[ImagePathSize];
  int ispType = 0;
  for (bool more = true; more; more = platform::FindNext(search, entryName)) {
    const char* name = everyEntry ? entryName.c_str() : wanted;
    if (!MakeImagePath(name, candidatePath)) {
      WriteDebugLog("***Skip bin File, path too long: %s\n", name);
      continue;
    }
    ImageFile image;
    if (!image.Open(candidatePath)) {
      WriteDebugLog("***Fail to fopen bin File: %s\n", candidatePath);
      platform::FindEnd(search);
      return NotFound;
    }
    uint8_t header[16];
    image.Header(0, header);
    WriteDebugLog("Check FW: %s\n", name);
    uint16_t fwHeader = static_cast<uint16_t>(header[0] << 8 | header[1]);
    WriteDebugLog("TarHeader: %04X, FWHeader: %04X\n", tarHeader, fwHeader);
    ispType = ClassifyImage(image, header, tarHeader, hub);
    if (ispType != 0) {
      WriteDebugLog("HUBType(%d) - CheckIspType(%d) - FW: %s\n", hub.HUBType, ispType, name);
      std::snprintf(path, ImagePathSize, "%s", candidatePath);
      break;
    }
  }
  platform::FindEnd(search);
  if (ispType == 0) return NotFound;

  if (s.FWCompare == 0) return Found;
  return CompareVersions(ctx, hub, path);
}
