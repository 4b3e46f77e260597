// Firmware images: field reads and classification, the choice of a hub's
// image (GetBinFile), the update (DoUpdateFW) and the image version report.
// The image layout itself is declared once, in firmware/ImageLayout.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/Context.h"
#include "firmware/ImageLayout.h"

enum BinFileStatus : int { NotFound = 0, Found = 1, SameLevel = 2, HubNewer = 3, SkipImage = 4 };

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

int GetBinFile(const HubContext& ctx, const HubInfo& hub, ImagePath& path);
bool GetWantedBinFile(const HubContext& ctx, const HubInfo& hub, WantedName& name);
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
  // The 16 header bytes at 0, and the header word they give.
  const uint8_t* Header() const { return Lead; }
  uint16_t FWHeader() const { return imagelayout::HeaderWord(Lead); }
};

// Reads every field of ImageFields from the open image.
void ReadImageFields(const ImageFile& image, ImageFields& fields);

// Builds "%s\\%s" from BinFileFolder and name into path.
// False, with path left empty, when the result would not fit.
bool MakeImagePath(const char* name, ImagePath& path);

// The image kinds: the CheckIspType (1 to 14) for which the image with these
// fields is built, or 0 when it is not accepted for the hub.
int ClassifyImage(const ImageFields& image, uint16_t TarHeader, const HubInfo& hub);

// The name of a failed QZ_UpdateISP result, by its low byte.
void UpdateErrorName(int32_t result, ErrorName& name);
