// The image version report (/fwb): the version stored in each hub chain
// entry's image, last entry first, without any attached hub.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

namespace {

constexpr uint8_t DummyHeaderMark = 0x35;
constexpr uint32_t DummyHeaderShift = 0x80;

// The entry at 1-based position idx of the chain, or null.
const HubModuleEntry* ChainEntry(const AppSettings& s, int idx) {
  const HubModuleEntry* entry = s.HubChain.get();
  for (int k = 1; entry && k < idx; ++k)
    entry = entry->Next.get();
  return idx >= 1 ? entry : nullptr;
}

// The version of a data-side image (kinds 11 to 13); where it lies depends
// on the entry. The address is not cut to 16 bits here.
uint16_t DataSideVersion(const ImageFile& image, int idx) {
  uint8_t mark0 = image.Byte(0x80);
  uint8_t mark1 = image.Byte(0x81);
  uint32_t shift = 0;
  if (mark0 == DummyHeaderMark && mark1 != 0xFF) {
    shift = DummyHeaderShift;
    WriteDebugLog("Dummy Header: 0x%04X\n", DummyHeaderShift);
  }
  uint32_t optionAt = idx == 2 ? shift + 2 : idx == 3 ? shift + 0x20 + 2 : 2;
  uint32_t base = idx == 3 ? 0x9000 : 0x2000;
  uint8_t p0 = image.Byte(base + 0x6000);
  uint8_t p1 = image.Byte(base + 0x6001);
  uint8_t option = image.Byte(optionAt);
  uint32_t address = p0 * 0x100u + p1 + base + 4;
  WriteDebugLog("Addr: 0x%04X, Data: 0x%02X, 0x%02X, Data[2]: 0x%02X\n", address, p1, p0, option);
  return static_cast<uint16_t>(image.WordLE(address) + ((option >> 4) & 7));
}

// The kind of the image as the report knows it (Type), and its version;
// Type 0 when the image is passed over.
int ReportKind(const ImageFile& image, const uint8_t header[16], int idx, uint16_t& version) {
  uint16_t fwHeader = static_cast<uint16_t>(header[0] << 8 | header[1]);
  uint8_t increment = (image.Byte(2) >> 4) & 7;
  switch (fwHeader) {
  case 0x0D12: {
    uint16_t sig = image.WordLE(Wrap16(header[4] * 0x100u + header[5] + 0x1FFAu));
    if (sig != 0xB770 && sig != 0xB870) return 0;
    version = static_cast<uint16_t>(image.WordLE(0x3F2C) + increment);
    return 8;
  }
  case 0x0507: {
    uint32_t at = idx == 1 ? 0x8E0C : idx == 3 ? 0xEE0C : 3;
    version = static_cast<uint16_t>(image.WordLE(at) + increment);
    return 9;
  }
  case 0x0531:
    version = 0;
    return 10;
  case 0x0518:
    version = DataSideVersion(image, idx);
    return 11;
  case 0x0538:
    version = DataSideVersion(image, idx);
    return 12;
  case 0x0545:
    version = DataSideVersion(image, idx);
    return 13;
  default:
    return 0;
  }
}

} // namespace

uint8_t CheckFWVersion(HubContext& ctx, int HubIdx, uint16_t* version) {
  const AppSettings& s = ctx.AppSettings;
  WriteDebugLog("\n2.1 CheckFWVersion() - HubIdx: %d\n", HubIdx);

  std::string wanted;
  if (s.HUBNumber >= 2) {
    const HubModuleEntry* entry = ChainEntry(s, HubIdx);
    if (!entry) {
      std::printf("Please Check [HUBModule] setting\n");
      return 1;
    }
    wanted.assign(entry->HUBWantUpdateBinFile,
                  strnlen(entry->HUBWantUpdateBinFile, sizeof entry->HUBWantUpdateBinFile));
  }
  if (wanted == SkipImageName) {
    WriteDebugLog("Skip this FW: x.bin\n");
    return 0;
  }

  std::string entryName;
  platform::FindState* search = platform::FindFirst(BinFilePattern, entryName);
  if (!search) {
    std::printf("!!!Error searching directory\n");
    return 1;
  }
  uint32_t headerAt = HubIdx == 3 ? 0x20 : 0;
  char path[ImagePathSize];
  for (bool more = true; more; more = platform::FindNext(search, entryName)) {
    if (s.HUBNumber == 1) wanted = entryName;
    if (entryName != wanted) continue;
    if (!MakeImagePath(wanted.c_str(), path)) {
      WriteDebugLog("***Skip bin File, path too long: %s\n", wanted.c_str());
      continue;
    }
    ImageFile image;
    if (!image.Open(path)) {
      WriteDebugLog("***Fail to fopen bin File: %s\n", path);
      platform::FindEnd(search);
      return 1;
    }
    uint8_t header[16];
    image.Header(headerAt, header);
    uint16_t fwHeader = static_cast<uint16_t>(header[0] << 8 | header[1]);
    WriteDebugLog("Check FW: %s, FW Header: %04X\n", wanted.c_str(), fwHeader);
    uint16_t found = 0;
    int type = ReportKind(image, header, HubIdx, found);
    if (type == 0) continue;
    WriteDebugLog("HubIdx[%d] - Type(%d), FW: %s, BinFile Ver: 0x%04X\n", HubIdx, type,
                  wanted.c_str(), found);
    image.Close();
    platform::FindEnd(search);
    *version = found;
    return 0;
  }
  platform::FindEnd(search);
  WriteDebugLog("[%d]GetBinFileVersion ErrorCode: %d\n", HubIdx, 1);
  return 1;
}

int32_t DoGetBinFileFWVersion(HubContext& ctx) {
  uint32_t returnError = 0;
  WriteDebugLog("DoGetBinFileFWVersion()\n");
  WriteResult("[Result]\nGet FW Version of Bin File\n");
  for (int n = ctx.AppSettings.HUBNumber; n >= 1; --n) {
    uint16_t version = 0;
    uint8_t failed = CheckFWVersion(ctx, n, &version);
    WriteResult("Hub_%d_FW_Ver=%04X\n", n, version);
    if (failed) {
      WriteDebugLog("Fail HubIdx: %d\n", n);
      returnError |= 1u << (static_cast<unsigned>(n - 1) % 32u);
    }
  }
  WriteResult("return code=%d\n", static_cast<int32_t>(returnError));
  WriteDebugLog("DoGetBinFileFWVersion() ReturndwError: %x\n", returnError);
  return static_cast<int32_t>(returnError);
}
