// Image field reads on short and wrapped images, the image path, and the
// names of failed writes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

using imagebuilder::Image;

namespace {

using ImageReads = fwtest::FirmwareTest;

TEST_F(ImageReads, BytesBeyondTheEndReadAsErasedFlash) {
  PutImage("S.BIN", Image(5).WordBE(0, 0x0D12).Byte(4, 0x5A));
  ImageFile image;
  ASSERT_TRUE(image.Open(".\\Binfile\\\\S.BIN"));
  uint8_t header[16];
  image.Header(0, header);
  const uint8_t expected[16] = {0x0D, 0x12, 0x00, 0x00, 0x5A, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(header, expected, sizeof header));
  // A word that straddles the end keeps its byte inside the file.
  EXPECT_EQ(0xFF5A, image.WordLE(4));
  EXPECT_EQ(0x5AFF, image.WordBE(4));
  EXPECT_EQ(0xFFFF, image.WordLE(0x8ED2));
  EXPECT_EQ(0xFF, image.Byte(0x10004));
}

// A file that grows shorter while it is open (rewritten by another program)
// reads fewer bytes than its block holds: the bytes the read did not reach
// are beyond the end, and read as erased flash too, never as what the block
// held before.
TEST_F(ImageReads, BytesTheBlockReadDoesNotReachReadAsErasedFlash) {
  PutImage("G.BIN", Image(0x400, 0x5A));
  ImageFile image;
  ASSERT_TRUE(image.Open(".\\Binfile\\\\G.BIN"));
  ASSERT_EQ(0x5A, image.Byte(0x10)); // the first block read whole
  std::filesystem::resize_file(PathOf("Binfile/G.BIN"), 0x110);
  EXPECT_EQ(0x5A, image.Byte(0x10F)); // the second block, read up to the new end
  EXPECT_EQ(0xFF, image.Byte(0x110));
  EXPECT_EQ(0xFF5A, image.WordLE(0x10F));
  EXPECT_EQ(0xFF, image.Byte(0x2A0)); // a block beyond the new end: nothing read
  EXPECT_EQ(0xFFFF, image.WordBE(0x3FE));
}

TEST_F(ImageReads, EmptyImageReadsAllErased) {
  PutImage("E.BIN", Image(0));
  ImageFile image;
  ASSERT_TRUE(image.Open(".\\Binfile\\\\E.BIN"));
  EXPECT_EQ(0xFF, image.Byte(0));
  EXPECT_EQ(0xFFFF, image.WordBE(0));
}

TEST_F(ImageReads, WordsReadInTheirByteOrder) {
  PutImage("W.BIN", Image(0x20).WordBE(0x10, 0x1234).WordLE(0x12, 0x5678));
  ImageFile image;
  ASSERT_TRUE(image.Open(".\\Binfile\\\\W.BIN"));
  EXPECT_EQ(0x1234, image.WordBE(0x10));
  EXPECT_EQ(0x3412, image.WordLE(0x10));
  EXPECT_EQ(0x5678, image.WordLE(0x12));
}

TEST_F(ImageReads, MissingFileOrFolderDoesNotOpen) {
  MakeDir("Binfile/D.BIN");
  ImageFile image;
  EXPECT_FALSE(image.Open(".\\Binfile\\\\NONE.BIN"));
  EXPECT_FALSE(image.Open(".\\Binfile\\\\D.BIN"));
  EXPECT_EQ(0xFF, image.Byte(0));
}

TEST(ImagePathTest, TwoBackslashesBetweenFolderAndName) {
  char path[ImagePathSize];
  ASSERT_TRUE(MakeImagePath("A.BIN", path));
  EXPECT_STREQ(".\\Binfile\\\\A.BIN", path);
}

TEST(ImagePathTest, PathsLongerThan259CharactersAreRefused) {
  char path[ImagePathSize];
  // ".\Binfile\" (10) + "\" + name: a 248-character name just fits.
  std::string fits(248, 'N');
  ASSERT_TRUE(MakeImagePath(fits.c_str(), path));
  EXPECT_EQ(259u, std::strlen(path));
  std::string tooLong(249, 'N');
  EXPECT_FALSE(MakeImagePath(tooLong.c_str(), path));
  EXPECT_STREQ("", path);
}

struct ErrorNameCase {
  int32_t result;
  const char* name;
};

class ErrorNames : public testing::TestWithParam<ErrorNameCase> {};

TEST_P(ErrorNames, LowByteNamesTheFailure) {
  char name[ImagePathSize];
  UpdateErrorName(GetParam().result, name);
  EXPECT_STREQ(GetParam().name, name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorNames,
    testing::Values(ErrorNameCase{0x03, "No_Support"}, ErrorNameCase{0x10, "Erase_ERROR"},
                    ErrorNameCase{0x11, "Read_ERROR"}, ErrorNameCase{0x12, "Write_ERROR"},
                    ErrorNameCase{0x13, "CompareData_ERROR"},
                    ErrorNameCase{0x14, "FlashType_ERROR"}, ErrorNameCase{0x15, "BinFile_ERROR"},
                    ErrorNameCase{0x42, "0x42"}, ErrorNameCase{0xAB, "0xab"},
                    ErrorNameCase{0x0103, "No_Support"}, ErrorNameCase{0x0100, "0x00"},
                    ErrorNameCase{-1, "0xff"}),
    [](const auto& tc) {
      std::ostringstream label;
      label << "Code" << std::hex << std::uppercase << static_cast<uint32_t>(tc.param.result);
      return label.str();
    });

} // namespace
