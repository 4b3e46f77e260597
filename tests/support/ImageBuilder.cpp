/*
 * Builds firmware image bytes for tests in a buffer that grows to fit what is written. The named
 * setters go through Set, which takes a field's position, width and byte order from the layout
 * table and passes the value to Byte, WordBE or WordLE. Where two fields share bytes, the later
 * call wins. The setters return the image itself, so calls can be chained before SaveImage writes
 * the result to disk.
 */
#include "tests/support/ImageBuilder.h"

#include <fstream>

using imagelayout::Field;
using imagelayout::FieldOf;
using imagelayout::FieldPosition;

namespace imagebuilder {

Image::Image(size_t size, uint8_t fill) : bytes_(size, fill), fill_(fill) {}

void Image::Grow(size_t size) {
  if (bytes_.size() < size) bytes_.resize(size, fill_);
}

Image& Image::Byte(uint32_t offset, uint8_t value) {
  // The cast comes before the + 1, so with a 64-bit size_t the offset 0xFFFFFFFF does not wrap to
  // size 0.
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

Image& Image::Set(Field field, uint16_t value, uint32_t from) {
  uint32_t at = FieldPosition(field, from);
  // A one-byte field keeps the low byte of value: 0x1234 is stored as 0x34.
  if (FieldOf(field).width == 1) return Byte(at, static_cast<uint8_t>(value));
  return FieldOf(field).order == imagelayout::ByteOrder::Big ? WordBE(at, value)
                                                             : WordLE(at, value);
}

Image& Image::Header(uint16_t fwHeader, uint32_t at) { return Set(Field::FWHeader, fwHeader, at); }

Image& Image::Option(uint8_t option) { return Set(Field::OptionByte, option); }

Image& Image::Sig459(uint16_t b8, uint16_t w1, uint16_t b4, uint16_t w2) {
  Set(Field::Base8, b8);
  Set(Field::Base4, b4);
  // W1 is placed relative to the value b8 and W2 relative to b4, so different bases move the
  // signature words.
  Set(Field::Sig459W1, w1, b8);
  return Set(Field::Sig459W2, w2, b4);
}

Image& Image::Markers0507(uint16_t binVer1, uint16_t binVer2) {
  Set(Field::BinVer1, binVer1);
  return Set(Field::BinVer2, binVer2);
}

Image& Image::PdValue(uint16_t bp, uint8_t value) {
  Set(Field::PdBase, bp);
  return Set(Field::PdValue, value, bp);
}

Image& Image::Version0D12(uint16_t version, bool high) {
  return Set(high ? Field::VersionHigh : Field::VersionLow, version);
}

Image& Image::DataSideVersion(uint16_t b0, uint8_t d0, uint8_t d1) {
  Set(Field::DataBase, b0);
  // d0 is the low byte: d0 = 0x12 and d1 = 0x34 give 0x3412, which a little-endian field stores as
  // 12 34.
  return Set(Field::DataVersion, static_cast<uint16_t>(d1 << 8 | d0), b0);
}

Image& Image::ReportVersion0D12(uint16_t version) { return Set(Field::ReportVersion0D12, version); }

Image& Image::ReportVersion0507(int entry, uint16_t version) {
  Field field = entry == 1   ? Field::Report0507Entry1
                : entry == 3 ? Field::Report0507Entry3
                             : Field::Report0507Other;
  return Set(field, version);
}

Image& Image::DummyHeader(uint8_t mark1) {
  Set(Field::DummyMark, imagelayout::DummyHeaderMark);
  return Set(Field::DummyMark1, mark1);
}

Image& Image::ReportDataSide(int entry, uint16_t pointer, uint16_t version) {
  uint32_t base = entry == 3 ? imagelayout::DataSideBaseEntry3 : imagelayout::DataSideBase;
  Set(Field::ReportPointer, pointer, base);
  // The sum is made in 32 bits, so pointer + base is not cut to 16 bits before FieldPosition gets
  // it.
  return Set(Field::ReportDataVersion, version, pointer + base);
}

bool SaveImage(const std::string& hostPath, const Image& image) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(image.Bytes().data()),
            static_cast<std::streamsize>(image.Size()));
  return static_cast<bool>(out);
}

} // namespace imagebuilder
