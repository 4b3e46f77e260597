// Image field reads, the image path, the image kinds and the update failure
// names.
#include <cstring>

#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

bool ImageFile::Open(const char* path) {
  Close();
  file_ = platform::OpenFile(path, "rb");
  if (!file_) return false;
  if (std::fseek(file_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  size_ = std::ftell(file_);
  if (size_ < 0) {
    Close();
    return false;
  }
  return true;
}

void ImageFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
}

uint8_t ImageFile::Byte(uint32_t offset) const {
  if (!file_ || offset >= static_cast<unsigned long>(size_)) return 0xFF;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return 0xFF;
  int c = std::fgetc(file_);
  return c == EOF ? 0xFF : static_cast<uint8_t>(c);
}

uint16_t ImageFile::WordBE(uint32_t offset) const {
  return static_cast<uint16_t>(Byte(offset) << 8 | Byte(offset + 1));
}

uint16_t ImageFile::WordLE(uint32_t offset) const {
  return static_cast<uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
}

void ImageFile::Header(uint32_t offset, uint8_t header[16]) const {
  for (uint32_t k = 0; k < 16; ++k)
    header[k] = Byte(offset + k);
}

bool MakeImagePath(const char* name, char* path) {
  path[0] = '\0';
  size_t length = std::strlen(BinFileFolder) + 1 + std::strlen(name);
  if (length >= static_cast<size_t>(ImagePathSize)) return false;
  std::snprintf(path, ImagePathSize, "%s\\%s", BinFileFolder, name);
  return true;
}

namespace {

constexpr uint16_t Sig459A = 0xB770;
constexpr uint16_t Sig459B = 0xB870;
constexpr uint16_t Marker0507 = 0x00B2;

// A 0x0D12 image: the variant by the hub's type, the 459 signature words and
// the option byte.
int Classify0D12(const ImageFile& image, const uint8_t header[16], const HubInfo& hub) {
  uint16_t b8 = static_cast<uint16_t>(header[8] << 8 | header[9]);
  uint16_t b4 = static_cast<uint16_t>(header[4] << 8 | header[5]);
  uint16_t w1 = image.WordLE(Wrap16(b8 + 0x1FF1u));
  uint16_t w2 = image.WordLE(Wrap16(b4 + 0x1FFAu));
  int fwhx459 = (w1 == w2 && (w1 == Sig459A || w1 == Sig459B)) ? 1 : 0;
  WriteDebugLog("GetHUBInfo->HUBIs459: %d, FWHX459: %d\n", hub.HUBIs459, fwhx459);

  uint8_t option = header[2];
  bool bit7 = option & 0x80, bit3 = option & 0x08, bit2 = option & 0x04;
  switch (hub.HUBType) {
  case 5:
    return bit7 ? 5 : 0;
  case 8:
    return fwhx459 ? 8 : 0;
  case 3:
    return (!bit7 && !fwhx459 && !bit3 && !bit2) ? 3 : 0;
  case 4:
    return (!bit7 && !fwhx459 && bit3 && !bit2) ? 4 : 0;
  case 6:
    return (!bit7 && !fwhx459 && !bit3 && bit2) ? 6 : 0;
  case 7:
    return (!bit7 && !fwhx459 && bit3 && bit2) ? 7 : 0;
  default:
    return 0;
  }
}

int Classify0507(const ImageFile& image) {
  uint16_t binVer1 = image.WordLE(0x8ED2);
  uint16_t binVer2 = image.WordLE(0x8FDB);
  WriteDebugLog("HX375 BinVer1: 0x%X, BinVer2: 0x%X\n", binVer1, binVer2);
  return (binVer1 == Marker0507 || binVer2 == Marker0507) ? 9 : 0;
}

// The PD value v fits the hub's KT7746Value h: v = h, or a PD-side hub (h 2
// or 3) taking the data image of its own variant (v 0 or 1).
bool PdValueFits(uint8_t v, uint8_t h) {
  return v == h || (h == 2 && v == 0) || (h == 3 && v == 1);
}

int Classify0518(const ImageFile& image, const HubInfo& hub) {
  uint16_t bp = image.WordBE(0x8018);
  uint32_t address = Wrap16(bp + 0x2000u);
  uint8_t value = image.Byte(address);
  WriteDebugLog("Hub KT7746 Value: 0x%X\n", hub.KT7746Value);
  WriteDebugLog("FW 462 PD Addr: 0x%04X, Value: 0x%X\n", address, value);
  return PdValueFits(value, hub.KT7746Value) ? 11 : 0;
}

} // namespace

int ClassifyImage(const ImageFile& image, const uint8_t header[16], uint16_t TarHeader,
                  const HubInfo& hub) {
  uint16_t fwHeader = static_cast<uint16_t>(header[0] << 8 | header[1]);
  if (fwHeader == TarHeader && hub.VID == 0x5A3C && hub.PID == 0x0457) return 1;
  if (fwHeader == TarHeader && hub.VID == 0x5A3C && hub.PID == 0x0458) return 2;

  auto forHub = [&](uint16_t kind, uint8_t type) {
    return TarHeader == kind || hub.HUBType == type;
  };
  switch (fwHeader) {
  case 0x0D12:
    return TarHeader == 0x0D12 ? Classify0D12(image, header, hub) : 0;
  case 0x0507:
    return forHub(0x0507, 9) ? Classify0507(image) : 0;
  case 0x0531:
    return forHub(0x0531, 10) ? 10 : 0;
  case 0x0518:
    return forHub(0x0518, 11) ? Classify0518(image, hub) : 0;
  case 0x0538:
    return forHub(0x0538, 12) ? 12 : 0;
  case 0x0545:
    return forHub(0x0545, 13) ? 13 : 0;
  case 0x0553:
    return forHub(0x0553, 14) ? 14 : 0;
  default:
    return 0;
  }
}

void UpdateErrorName(int32_t result, char* name) {
  struct NameRow {
    uint8_t code;
    const char* name;
  };
  static constexpr NameRow Names[] = {
      {0x03, "No_Support"},    {0x10, "Erase_ERROR"},       {0x11, "Read_ERROR"},
      {0x12, "Write_ERROR"},   {0x13, "CompareData_ERROR"}, {0x14, "FlashType_ERROR"},
      {0x15, "BinFile_ERROR"},
  };
  uint8_t low = static_cast<uint8_t>(result & 0xFF);
  for (const NameRow& row : Names) {
    if (row.code == low) {
      std::snprintf(name, ImagePathSize, "%s", row.name);
      return;
    }
  }
  std::snprintf(name, ImagePathSize, "0x%02x", low);
}
