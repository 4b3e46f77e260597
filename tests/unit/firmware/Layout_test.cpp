// The image layout table: every field at the file position, width and byte
// order that real images use, the test image builder placing each field
// through the same table, and ReadImageFields taking each field from its
// own place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

using imagebuilder::Image;
using imagelayout::ByteOrder;
using imagelayout::Field;

namespace {

struct PlaceCase {
  const char* name;
  Field field;
  uint32_t from;     // header shift or base
  uint32_t position; // the file position of the field's first byte
  int width;
  ByteOrder order;
};

// The positions as the image files have them; written out here, not taken
// from the table, so that a field moved in the table fails here.
const PlaceCase PlaceCases[] = {
    {"fwheader", Field::FWHeader, 0, 0x0000, 2, ByteOrder::Big},
    {"fwheader_entry3", Field::FWHeader, 0x20, 0x0020, 2, ByteOrder::Big},
    {"option", Field::OptionByte, 0, 0x0002, 1, ByteOrder::Bytes},
    {"option_dummy_entry3", Field::OptionByte, 0xA0, 0x00A2, 1, ByteOrder::Bytes},
    {"b4", Field::Base4, 0, 0x0004, 2, ByteOrder::Big},
    {"b8", Field::Base8, 0, 0x0008, 2, ByteOrder::Big},
    {"w1", Field::Sig459W1, 0x1000, 0x2FF1, 2, ByteOrder::Little},
    {"w1_wraps", Field::Sig459W1, 0xF000, 0x0FF1, 2, ByteOrder::Little},
    {"w2", Field::Sig459W2, 0x1000, 0x2FFA, 2, ByteOrder::Little},
    {"w2_wraps", Field::Sig459W2, 0xF100, 0x10FA, 2, ByteOrder::Little},
    {"version_high", Field::VersionHigh, 0, 0x1F4C, 2, ByteOrder::Little},
    {"version_low", Field::VersionLow, 0, 0x1F6C, 2, ByteOrder::Little},
    {"b0", Field::DataBase, 0, 0x8000, 2, ByteOrder::Big},
    {"data_version", Field::DataVersion, 0x1000, 0x3004, 2, ByteOrder::Little},
    {"data_version_wraps", Field::DataVersion, 0xF000, 0x1004, 2, ByteOrder::Little},
    {"bp", Field::PdBase, 0, 0x8018, 2, ByteOrder::Big},
    {"pd_value", Field::PdValue, 0x0123, 0x2123, 1, ByteOrder::Bytes},
    {"pd_value_wraps", Field::PdValue, 0xE100, 0x0100, 1, ByteOrder::Bytes},
    {"binver1", Field::BinVer1, 0, 0x8ED2, 2, ByteOrder::Little},
    {"binver2", Field::BinVer2, 0, 0x8FDB, 2, ByteOrder::Little},
    {"report_0d12", Field::ReportVersion0D12, 0, 0x3F2C, 2, ByteOrder::Little},
    {"report_0507_entry1", Field::Report0507Entry1, 0, 0x8E0C, 2, ByteOrder::Little},
    {"report_0507_entry3", Field::Report0507Entry3, 0, 0xEE0C, 2, ByteOrder::Little},
    {"report_0507_other", Field::Report0507Other, 0, 0x0003, 2, ByteOrder::Little},
    {"dummy_mark", Field::DummyMark, 0, 0x0080, 1, ByteOrder::Bytes},
    {"dummy_mark1", Field::DummyMark1, 0, 0x0081, 1, ByteOrder::Bytes},
    {"report_pointer", Field::ReportPointer, 0x2000, 0x8000, 2, ByteOrder::Big},
    {"report_pointer_entry3", Field::ReportPointer, 0x9000, 0xF000, 2, ByteOrder::Big},
    // Not cut to 16 bits: the report's data-side address can pass 0xFFFF.
    {"report_data_version_unwrapped", Field::ReportDataVersion, 0xFF00 + 0x9000, 0x18F04, 2,
     ByteOrder::Little},
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Places : public testing::TestWithParam<PlaceCase> {};

TEST_P(Places, FieldLiesWhereImagesHaveIt) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(c.position, imagelayout::FieldPosition(c.field, c.from));
  EXPECT_EQ(c.width, imagelayout::FieldOf(c.field).width);
  EXPECT_EQ(c.order, imagelayout::FieldOf(c.field).order);
}

// The builder writes the field's bytes at that position in that order.
TEST_P(Places, BuilderWritesTheFieldThere) {
  const PlaceCase& c = GetParam();
  Image image = Image(16).Set(c.field, 0xA1B2, c.from);
  const std::vector<uint8_t>& bytes = image.Bytes();
  ASSERT_GE(bytes.size(), c.position + static_cast<size_t>(c.width));
  if (c.width == 1) {
    EXPECT_EQ(0xB2, bytes[c.position]);
  } else if (c.order == ByteOrder::Big) {
    EXPECT_EQ(0xA1, bytes[c.position]);
    EXPECT_EQ(0xB2, bytes[c.position + 1]);
  } else {
    EXPECT_EQ(0xB2, bytes[c.position]);
    EXPECT_EQ(0xA1, bytes[c.position + 1]);
  }
}

std::string PlaceName(const testing::TestParamInfo<PlaceCase>& place) { return place.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, Places, testing::ValuesIn(PlaceCases), PlaceName);

// The report's data side as the builder writes it: the pointer after the
// entry's base, the version word after pointer + base. The bases are written
// out here, so that a base changed in the program fails here rather than
// moving the builder along with it.
struct DataSideCase {
  const char* name;
  int entry;
  uint16_t pointer;
  uint32_t pointerAt; // big-endian
  uint32_t wordAt;    // little-endian
};

const DataSideCase DataSideCases[] = {
    {"entry1", 1, 0x0100, 0x8000, 0x2104},
    {"entry2", 2, 0x0100, 0x8000, 0x2104},
    {"entry3", 3, 0x0200, 0xF000, 0x9204},
};

void PrintTo(const DataSideCase& c, std::ostream* os) { *os << c.name; }

class DataSidePlaces : public testing::TestWithParam<DataSideCase> {};

TEST_P(DataSidePlaces, BuilderWritesPointerAndWordThere) {
  const DataSideCase& c = GetParam();
  Image image = Image(16).ReportDataSide(c.entry, c.pointer, 0xA1B2);
  const std::vector<uint8_t>& bytes = image.Bytes();
  ASSERT_GT(bytes.size(), std::max(c.pointerAt, c.wordAt) + 1);
  EXPECT_EQ(c.pointer >> 8, bytes[c.pointerAt]);
  EXPECT_EQ(c.pointer & 0xFF, bytes[c.pointerAt + 1]);
  EXPECT_EQ(0xB2, bytes[c.wordAt]);
  EXPECT_EQ(0xA1, bytes[c.wordAt + 1]);
}

INSTANTIATE_TEST_SUITE_P(Report, DataSidePlaces, testing::ValuesIn(DataSideCases),
                         [](const testing::TestParamInfo<DataSideCase>& tc) {
                           return std::string(tc.param.name);
                         });

TEST(LayoutTable, LeadingBytesAreSixteenFromTheHeaderPosition) {
  EXPECT_EQ(0x0000u, imagelayout::FieldPosition(Field::LeadingBytes, 0));
  EXPECT_EQ(0x0020u, imagelayout::FieldPosition(Field::LeadingBytes, 0x20));
  EXPECT_EQ(16, imagelayout::FieldOf(Field::LeadingBytes).width);
}

TEST(LayoutTable, FieldNamesAreUnique) {
  for (size_t a = 0; a < imagelayout::FieldCount; ++a)
    for (size_t b = a + 1; b < imagelayout::FieldCount; ++b)
      EXPECT_STRNE(imagelayout::Layout[a].name, imagelayout::Layout[b].name);
}

using ImageFieldReads = fwtest::FirmwareTest;

// Every field of one image set to its own value: each member of ImageFields
// comes from its own place, with its own base.
TEST_F(ImageFieldReads, EachFieldFromItsOwnPlace) {
  Image image(0x10000, 0xFF);
  image.Header(0x0D12).Option(0x35).Header(0x0507, 0x20);
  image.Sig459(0x1000, 0x1111, 0x1100, 0x2222);
  image.WordBE(0x24, 0x1200).WordLE(0x31FA, 0x3333); // B4 of the entry-3 header, its W2
  image.Version0D12(0x4444, true).Version0D12(0x5555, false);
  image.DataSideVersion(0x2000, 0x66, 0x77).PdValue(0x3000, 0x88);
  image.Markers0507(0x9999, 0xAAAA);
  image.ReportVersion0D12(0xBBBB).ReportVersion0507(1, 0xCCCC).ReportVersion0507(3, 0xDDDD);
  // Bytes 3 and 4 overlap B4: its high byte stays 0x11.
  image.ReportVersion0507(2, 0x11EE).DummyHeader(0x01);
  image.ReportDataSide(3, 0x0200, 0x1357); // pointer at 0xF000, word at 0x9204
  PutImage("F.BIN", image);

  ImageFile file;
  ASSERT_TRUE(file.Open(".\\Binfile\\\\F.BIN"));
  ImageFields f;
  ReadImageFields(file, f);
  EXPECT_EQ(0x0D12, f.FWHeader());
  EXPECT_EQ(0x0507, f.FWHeader(0x20));
  EXPECT_EQ(0x1111, f.Sig459W1);
  EXPECT_EQ(0x2222, f.Sig459W2);
  EXPECT_EQ(0x3333, f.Sig459W2Entry3);
  EXPECT_EQ(0x4444, f.VersionHigh);
  EXPECT_EQ(0x5555, f.VersionLow);
  EXPECT_EQ(0x2000, f.DataBase);
  EXPECT_EQ(0x7766, f.DataVersion);
  EXPECT_EQ(0x3000, f.PdBase);
  EXPECT_EQ(0x88, f.PdValue);
  EXPECT_EQ(0x9999, f.BinVer1);
  EXPECT_EQ(0xAAAA, f.BinVer2);
  EXPECT_EQ(0xBBBB, f.ReportVersion0D12);
  EXPECT_EQ(0xCCCC, f.Report0507Entry1);
  EXPECT_EQ(0xDDDD, f.Report0507Entry3);
  EXPECT_EQ(0x11EE, imagelayout::ReadField(f, Field::Report0507Other));
  EXPECT_EQ(0x35, imagelayout::ReadField(f, Field::DummyMark));
  EXPECT_EQ(0x01, imagelayout::ReadField(f, Field::DummyMark1));
  // The entry-1 pointer is the B0 word at 0x8000; its version lies beyond it.
  EXPECT_EQ(0x2000, f.ReportPointer[0]);
  EXPECT_EQ(0x0200, f.ReportPointer[1]);
  EXPECT_EQ(0x1357, f.ReportDataVersion[1]);
}

// A short image: every field outside it reads as erased flash.
TEST_F(ImageFieldReads, FieldsBeyondAShortImageReadErased) {
  PutImage("S.BIN", Image(4).Header(0x0518).Option(0x20));
  ImageFile file;
  ASSERT_TRUE(file.Open(".\\Binfile\\\\S.BIN"));
  ImageFields f;
  ReadImageFields(file, f);
  EXPECT_EQ(0x0518, f.FWHeader());
  EXPECT_EQ(0x20, f.Lead[2]);
  EXPECT_EQ(0xFF, f.Lead[4]);
  EXPECT_EQ(0xFFFF, f.BinVer1);
  EXPECT_EQ(0xFFFF, f.PdBase);
  EXPECT_EQ(0xFF, f.PdValue);
  EXPECT_EQ(0xFFFF, f.ReportDataVersion[1]);
}

} // namespace
