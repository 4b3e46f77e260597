// The layout of a firmware image as the program reads it, declared once: one
// table of named fields (offset, width, byte order, and how the offset is
// placed), one rule that turns a field into a file position, and one
// accessor that reads a field from any byte source. The image choice, the
// version comparison, the image version report, the test image builder and
// the example image generator all go through this table, so a field moves
// here and nowhere else. Plain data and constexpr only: test programs that
// link no firmware code include it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagelayout {

enum class ByteOrder : uint8_t {
  Big,    // the byte at the position is the high byte
  Little, // the byte at the position is the low byte
  Bytes,  // a run of single bytes
};

// Where a field's offset is counted from.
enum class Placement : uint8_t {
  Fixed,       // offset from the start of the file, plus a shift (a header position)
  AfterBase16, // a stored base plus offset, taken modulo 0x10000
  AfterBase,   // a stored base plus offset, not cut to 16 bits
};

enum class Field : uint8_t {
  FWHeader,
  LeadingBytes,
  OptionByte,
  Base4,
  Base8,
  Sig459W1,
  Sig459W2,
  VersionHigh,
  VersionLow,
  DataBase,
  DataVersion,
  PdBase,
  PdValue,
  BinVer1,
  BinVer2,
  ReportVersion0D12,
  Report0507Entry1,
  Report0507Entry3,
  Report0507Other,
  DummyMark,
  DummyMark1,
  ReportPointer,
  ReportDataVersion,
};

struct ImageField {
  Field id;
  const char* name;
  Placement placement;
  uint32_t offset;
  uint8_t width;
  ByteOrder order;
};

// clang-format off
inline constexpr ImageField Layout[] = {
    // Every candidate of the image choice, and the report's header (at 0 or at HeaderAtEntry3).
    {Field::FWHeader,          "FWHeader",          Placement::Fixed,       0x0000, 2,  ByteOrder::Big},
    {Field::LeadingBytes,      "LeadingBytes",      Placement::Fixed,       0x0000, 16, ByteOrder::Bytes},
    // Variant bits 7, 3, 2 of a 0x0D12 image; bits 6-4 (or 7-4) add to versions.
    {Field::OptionByte,        "OptionByte",        Placement::Fixed,       0x0002, 1,  ByteOrder::Bytes},
    // The 459 signature of a 0x0D12 image: two bases in the header, a word after each.
    {Field::Base4,             "B4",                Placement::Fixed,       0x0004, 2,  ByteOrder::Big},
    {Field::Base8,             "B8",                Placement::Fixed,       0x0008, 2,  ByteOrder::Big},
    {Field::Sig459W1,          "W1",                Placement::AfterBase16, 0x1FF1, 2,  ByteOrder::Little},
    {Field::Sig459W2,          "W2",                Placement::AfterBase16, 0x1FFA, 2,  ByteOrder::Little},
    // The version comparison's version word (its rule VersionWord).
    {Field::VersionHigh,       "VersionHigh",       Placement::Fixed,       0x1F4C, 2,  ByteOrder::Little},
    {Field::VersionLow,        "VersionLow",        Placement::Fixed,       0x1F6C, 2,  ByteOrder::Little},
    // The version comparison's data-side version (its rule DataSide): d0 low, d1 high.
    {Field::DataBase,          "B0",                Placement::Fixed,       0x8000, 2,  ByteOrder::Big},
    {Field::DataVersion,       "DataVersion",       Placement::AfterBase16, 0x2004, 2,  ByteOrder::Little},
    // The PD value of a 0x0518 image.
    {Field::PdBase,            "BP",                Placement::Fixed,       0x8018, 2,  ByteOrder::Big},
    {Field::PdValue,           "PdValue",           Placement::AfterBase16, 0x2000, 1,  ByteOrder::Bytes},
    // The marker words of a 0x0507 image.
    {Field::BinVer1,           "BinVer1",           Placement::Fixed,       0x8ED2, 2,  ByteOrder::Little},
    {Field::BinVer2,           "BinVer2",           Placement::Fixed,       0x8FDB, 2,  ByteOrder::Little},
    // The image version report's versions.
    {Field::ReportVersion0D12, "ReportVersion0D12", Placement::Fixed,       0x3F2C, 2,  ByteOrder::Little},
    {Field::Report0507Entry1,  "Report0507Entry1",  Placement::Fixed,       0x8E0C, 2,  ByteOrder::Little},
    {Field::Report0507Entry3,  "Report0507Entry3",  Placement::Fixed,       0xEE0C, 2,  ByteOrder::Little},
    {Field::Report0507Other,   "Report0507Other",   Placement::Fixed,       0x0003, 2,  ByteOrder::Little},
    // The dummy header of a data-side image.
    {Field::DummyMark,         "DummyMark",         Placement::Fixed,       0x0080, 1,  ByteOrder::Bytes},
    {Field::DummyMark1,        "DummyMark1",        Placement::Fixed,       0x0081, 1,  ByteOrder::Bytes},
    // The report's data-side version: pointer p0 (high), p1 (low) after base E,
    // and the version word at p + E + 4; neither sum is cut to 16 bits.
    {Field::ReportPointer,     "ReportPointer",     Placement::AfterBase,   0x6000, 2,  ByteOrder::Big},
    {Field::ReportDataVersion, "ReportDataVersion", Placement::AfterBase,   0x0004, 2,  ByteOrder::Little},
};
// clang-format on

constexpr size_t FieldCount = sizeof Layout / sizeof Layout[0];

// The one accessor of the table.
constexpr const ImageField& FieldOf(Field field) { return Layout[static_cast<size_t>(field)]; }

constexpr bool LayoutInFieldOrder() {
  for (size_t k = 0; k < FieldCount; ++k)
    if (static_cast<size_t>(Layout[k].id) != k) return false;
  return true;
}
static_assert(LayoutInFieldOrder(), "Layout rows follow the order of Field");

// A stored base plus a constant, taken modulo 0x10000.
constexpr uint32_t Wrap16(uint32_t offset) { return offset & 0xFFFFu; }

// The file position of a field's first byte. from is the shift of a Fixed
// field (a header position) or the base of a field placed after one.
constexpr uint32_t FieldPosition(Field field, uint32_t from = 0) {
  const ImageField& f = FieldOf(field);
  switch (f.placement) {
  case Placement::AfterBase16:
    return Wrap16(from + f.offset);
  case Placement::AfterBase:
    return from + f.offset;
  case Placement::Fixed:
  default:
    return f.offset + from;
  }
}

// Reads a field of width 1 or 2 from any source with Byte(position), in the
// field's byte order.
template <class Source> uint16_t ReadField(const Source& image, Field field, uint32_t from = 0) {
  const ImageField& f = FieldOf(field);
  uint32_t at = FieldPosition(field, from);
  if (f.width == 1) return image.Byte(at);
  uint8_t first = image.Byte(at);
  uint8_t second = image.Byte(at + 1);
  return f.order == ByteOrder::Big ? static_cast<uint16_t>(first << 8 | second)
                                   : static_cast<uint16_t>(second << 8 | first);
}

// Reads a run of single bytes (LeadingBytes) into out, width bytes.
template <class Source>
void ReadBytes(const Source& image, Field field, uint32_t from, uint8_t* out) {
  const ImageField& f = FieldOf(field);
  uint32_t at = FieldPosition(field, from);
  for (uint32_t k = 0; k < f.width; ++k)
    out[k] = image.Byte(at + k);
}

// --- values the fields are tested against ---

// A byte beyond the end of an image reads as erased flash.
constexpr uint8_t ErasedByte = 0xFF;

// Image kinds by their header word; each has its row in firmware/ImageKinds.h,
// which the program asks.
constexpr uint16_t Kind0D12 = 0x0D12;
constexpr uint16_t Kind0507 = 0x0507;
constexpr uint16_t Kind0531 = 0x0531;
constexpr uint16_t Kind0518 = 0x0518;
constexpr uint16_t Kind0538 = 0x0538;
constexpr uint16_t Kind0545 = 0x0545;
constexpr uint16_t Kind0553 = 0x0553;

// The 459 signature words, and the marker of a 0x0507 image.
constexpr uint16_t Sig459A = 0xB770;
constexpr uint16_t Sig459B = 0xB870;
constexpr uint16_t Marker0507 = 0x00B2;

// Option byte bits: the 0x0D12 variant, and the comparison's choice of the
// VersionHigh word (bit 7 or bit 3).
constexpr uint8_t OptionBit7 = 0x80;
constexpr uint8_t OptionBit3 = 0x08;
constexpr uint8_t OptionBit2 = 0x04;
constexpr uint8_t OptionHighWord = OptionBit7 | OptionBit3;
// Bits 6-4 of the option byte, added to a version.
constexpr uint8_t OptionIncrement(uint8_t option) { return (option >> 4) & 7; }
// Bits 7-4 of the option byte, OR-ed into a data-side version's low byte.
constexpr uint8_t OptionHighNibble(uint8_t option) { return option >> 4; }

// The image version report: entry 3 reads its header here; a dummy header
// (DummyMark, DummyMark1 not erased) moves the option byte of entries 2 and
// 3 by DummyHeaderShift; the data-side pointer follows base E.
constexpr uint32_t HeaderAtEntry3 = 0x0020;
constexpr uint8_t DummyHeaderMark = 0x35;
constexpr uint32_t DummyHeaderShift = 0x0080;
constexpr uint32_t DataSideBase = 0x2000;
constexpr uint32_t DataSideBaseEntry3 = 0x9000;

} // namespace imagelayout
