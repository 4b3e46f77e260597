// Firmware image fixtures: a byte image that grows as fields are written
// into it, with one setter per field that the program reads from an image.
// Plain bytes only, so test programs and example generators can share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagebuilder {

class Image {
public:
  // An image of size bytes, all fill; it grows (with fill) as fields are set.
  explicit Image(size_t size = 16, uint8_t fill = 0x00);

  // --- raw writes ---
  Image& Byte(uint32_t offset, uint8_t value);
  Image& WordBE(uint32_t offset, uint16_t value);
  Image& WordLE(uint32_t offset, uint16_t value);
  // Pads with fill to size bytes, or cuts the image down to size bytes.
  Image& Resize(size_t size);

  // --- leading bytes ---
  // FWHeader, big-endian at offset 0 (at 0x20 for the entry-3 header).
  Image& Header(uint16_t fwHeader, uint32_t at = 0);
  // The option byte at offset 2.
  Image& Option(uint8_t option);

  // --- image selection fields ---
  // The 459 signature words: base B8 at 8 with W1 at B8 + 0x1FF1, and base
  // B4 at 4 with W2 at B4 + 0x1FFA (each sum modulo 0x10000).
  Image& Sig459(uint16_t b8, uint16_t w1, uint16_t b4, uint16_t w2);
  // The 0x0507 marker words BinVer1 (0x8ED2) and BinVer2 (0x8FDB).
  Image& Markers0507(uint16_t binVer1, uint16_t binVer2);
  // The PD value: base BP at 0x8018, the value at BP + 0x2000 (modulo 0x10000).
  Image& PdValue(uint16_t bp, uint8_t value);

  // --- versions read by the comparison ---
  // The 0x0D12 version word: at 0x1F4C when high is true, else at 0x1F6C.
  Image& Version0D12(uint16_t version, bool high);
  // Data-side version bytes: base B0 at 0x8000, d0 and d1 at B0 + 0x2004
  // (modulo 0x10000) and the byte after it.
  Image& DataSideVersion(uint16_t b0, uint8_t d0, uint8_t d1);

  // --- versions read by the image version report ---
  // The 0x0D12 report version word at 0x3F2C.
  Image& ReportVersion0D12(uint16_t version);
  // The 0x0507 report version of entry 1 (0x8E0C), entry 3 (0xEE0C) or any
  // other entry (offset 3, right after the option byte).
  Image& ReportVersion0507(int entry, uint16_t version);
  // The dummy header mark: 0x35 at 0x80 and mark1 at 0x81.
  Image& DummyHeader(uint8_t mark1 = 0x00);
  // Data-side report version of an entry: the pointer p (p0 = high byte,
  // p1 = low byte) at E + 0x6000 and the word at p + E + 4, with base E
  // 0x9000 for entry 3 and 0x2000 otherwise. The address is not wrapped.
  Image& ReportDataSide(int entry, uint16_t pointer, uint16_t version);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::string Str() const { return std::string(bytes_.begin(), bytes_.end()); }
  size_t Size() const { return bytes_.size(); }

private:
  void Grow(size_t size);
  std::vector<uint8_t> bytes_;
  uint8_t fill_;
};

// Offset helpers: a stored base plus a constant, modulo 0x10000.
constexpr uint32_t Wrap16(uint32_t offset) { return offset & 0xFFFFu; }

// Writes the bytes to a host path; false on failure.
bool SaveImage(const std::string& hostPath, const Image& image);

} // namespace imagebuilder
