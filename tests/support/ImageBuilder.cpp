#include "tests/support/ImageBuilder.h"

#include <fstream>

namespace imagebuilder {

Image::Image(size_t size, uint8_t fill) : bytes_(size, fill), fill_(fill) {}

void Image::Grow(size_t size) {
  if (bytes_.size() < size) bytes_.resize(size, fill_);
}

Image& Image::Byte(uint32_t offset, uint8_t value) {
  Grow(static_cast<size_t>(offset) + 1);
  bytes_[offset] = value;
  return *this;
}

Image& Image::WordBE(uint32_t offset, uint16_t value) {
  Byte(offset, static_cast<uint8_t>(value >> 8));
  return Byte(offset + 1, static_cast<uint8_t>(value & 0xFF));
}

Image& Image::WordLE(uint32_t offset, uint16_t value) {
  Byte(offset, static_cast<uint8_t>(value & 0xFF));
  return Byte(offset + 1, static_cast<uint8_t>(value >> 8));
}

Image& Image::Resize(size_t size) {
  bytes_.resize(size, fill_);
  return *this;
}

Image& Image::Header(uint16_t fwHeader, uint32_t at) { return WordBE(at, fwHeader); }

Image& Image::Option(uint8_t option) { return Byte(2, option); }

Image& Image::Sig459(uint16_t b8, uint16_t w1, uint16_t b4, uint16_t w2) {
  WordBE(8, b8);
  WordBE(4, b4);
  WordLE(Wrap16(b8 + 0x1FF1u), w1);
  return WordLE(Wrap16(b4 + 0x1FFAu), w2);
}

Image& Image::Markers0507(uint16_t binVer1, uint16_t binVer2) {
  WordLE(0x8ED2, binVer1);
  return WordLE(0x8FDB, binVer2);
}

Image& Image::PdValue(uint16_t bp, uint8_t value) {
  WordBE(0x8018, bp);
  return Byte(Wrap16(bp + 0x2000u), value);
}

Image& Image::Version0D12(uint16_t version, bool high) {
  return WordLE(high ? 0x1F4C : 0x1F6C, version);
}

Image& Image::DataSideVersion(uint16_t b0, uint8_t d0, uint8_t d1) {
  WordBE(0x8000, b0);
  uint32_t at = Wrap16(b0 + 0x2004u);
  Byte(at, d0);
  return Byte(at + 1, d1);
}

Image& Image::ReportVersion0D12(uint16_t version) { return WordLE(0x3F2C, version); }

Image& Image::ReportVersion0507(int entry, uint16_t version) {
  uint32_t at = entry == 1 ? 0x8E0C : entry == 3 ? 0xEE0C : 3;
  return WordLE(at, version);
}

Image& Image::DummyHeader(uint8_t mark1) {
  Byte(0x80, 0x35);
  return Byte(0x81, mark1);
}

Image& Image::ReportDataSide(int entry, uint16_t pointer, uint16_t version) {
  uint32_t base = entry == 3 ? 0x9000 : 0x2000;
  WordBE(base + 0x6000, pointer);
  return WordLE(pointer + base + 4, version);
}

bool SaveImage(const std::string& hostPath, const Image& image) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(image.Bytes().data()),
            static_cast<std::streamsize>(image.Size()));
  return static_cast<bool>(out);
}

} // namespace imagebuilder
