// Firmware image fixtures: a byte image that grows as fields are written
// into it, with one setter per field that the program reads from an image.
// Every setter places its field through the program's own layout table
// (firmware/ImageLayout.h), so a field that moves there moves here too.
// Plain bytes only, so test programs and example generators can share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/ImageLayout.h"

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
  // A field of the layout table, at its position for from (a header shift or
  // a base, as the field's placement says), in its width and byte order.
  Image& Set(imagelayout::Field field, uint16_t value, uint32_t from = 0);

  // --- leading bytes ---
  // FWHeader (at HeaderAtEntry3 for the report's entry-3 header).
  Image& Header(uint16_t fwHeader, uint32_t at = 0);
  // OptionByte.
  Image& Option(uint8_t option);

  // --- image selection fields ---
  // The 459 signature words: B8 with W1 after it, B4 with W2 after it.
  Image& Sig459(uint16_t b8, uint16_t w1, uint16_t b4, uint16_t w2);
  // The 0x0507 marker words BinVer1 and BinVer2.
  Image& Markers0507(uint16_t binVer1, uint16_t binVer2);
  // The PD value: BP, and PdValue after it.
  Image& PdValue(uint16_t bp, uint8_t value);

  // --- versions read by the comparison ---
  // The 0x0D12 version word: VersionHigh when high is true, else VersionLow.
  Image& Version0D12(uint16_t version, bool high);
  // Data-side version bytes: B0, and d0, d1 (DataVersion) after it.
  Image& DataSideVersion(uint16_t b0, uint8_t d0, uint8_t d1);

  // --- versions read by the image version report ---
  // ReportVersion0D12.
  Image& ReportVersion0D12(uint16_t version);
  // The 0x0507 report version of entry 1, entry 3 or any other entry
  // (Report0507Entry1, Report0507Entry3, Report0507Other).
  Image& ReportVersion0507(int entry, uint16_t version);
  // The dummy header: DummyMark and DummyMark1.
  Image& DummyHeader(uint8_t mark1 = 0x00);
  // Data-side report version of an entry: the pointer p (p0 = high byte,
  // p1 = low byte) after base E and the word after p + E, with E
  // DataSideBaseEntry3 for entry 3 and DataSideBase otherwise.
  Image& ReportDataSide(int entry, uint16_t pointer, uint16_t version);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::string Str() const { return std::string(bytes_.begin(), bytes_.end()); }
  size_t Size() const { return bytes_.size(); }

private:
  void Grow(size_t size);
  std::vector<uint8_t> bytes_;
  uint8_t fill_;
};

// A stored base plus a constant, modulo 0x10000.
using imagelayout::Wrap16;

// Writes the bytes to a host path; false on failure.
bool SaveImage(const std::string& hostPath, const Image& image);

} // namespace imagebuilder
