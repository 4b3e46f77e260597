// Firmware images: field reads and classification, the choice of a hub's
// image (GetBinFile), the update (DoUpdateFW) and the image version report.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/Context.h"

enum BinFileStatus : int { NotFound = 0, Found = 1, SameLevel = 2, HubNewer = 3, SkipImage = 4 };

constexpr int ImagePathSize = 260;

// The image folder, its search pattern, and the name that leaves a hub alone.
constexpr const char* BinFileFolder = ".\\Binfile\\";
constexpr const char* BinFilePattern = ".\\Binfile\\*.BIN";
constexpr const char* SkipImageName = "x.bin";

int GetBinFile(const HubContext& ctx, const HubInfo& hub, char* path /* ImagePathSize */);
bool GetWantedBinFile(const HubContext& ctx, const HubInfo& hub, char* name /* >= 262 */);
int32_t DoUpdateFW(HubContext& ctx);

int32_t DoGetBinFileFWVersion(HubContext& ctx);
uint8_t CheckFWVersion(HubContext& ctx, int HubIdx, uint16_t* version);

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

  // Opens path through the platform ("rb") and positions at its end to learn
  // its length; false when either fails.
  bool Open(const char* path);
  void Close();

  uint8_t Byte(uint32_t offset) const;
  uint16_t WordBE(uint32_t offset) const; // byte at offset is the high byte
  uint16_t WordLE(uint32_t offset) const; // byte at offset is the low byte
  void Header(uint32_t offset, uint8_t header[16]) const;

private:
  std::FILE* file_ = nullptr;
  long size_ = 0;
};

// A stored base plus a constant, taken modulo 0x10000.
constexpr uint32_t Wrap16(uint32_t offset) { return offset & 0xFFFFu; }

// Builds "%s\\%s" from BinFileFolder and name into path (ImagePathSize).
// False, with path left empty, when the result would not fit.
bool MakeImagePath(const char* name, char* path);

// The image kinds: the CheckIspType (1 to 14) for which the candidate with
// these 16 leading bytes is built, or 0 when it is not accepted for the hub.
int ClassifyImage(const ImageFile& image, const uint8_t header[16], uint16_t TarHeader,
                  const HubInfo& hub);

// The name of a failed QZ_UpdateISP result, by its low byte, into name (260).
void UpdateErrorName(int32_t result, char* name);
