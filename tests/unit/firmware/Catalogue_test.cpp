// The catalogue of one run's Binfile: the folder listed once, each image's
// fields read once, a failed open remembered; and block reads that give
// every byte of the file, across block ends and in any order, each block
// read once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"
#include "tests/support/TestFiles.h"

using fwtest::MakeHub;
using imagebuilder::Image;

namespace {

using enum BinFileStatus;

using Catalogue = fwtest::FirmwareTest;

TEST_F(Catalogue, ListsTheFolderOnceInTheHostOrder) {
  PutImage("b.BIN", Image(16));
  PutImage("A.BIN", Image(16));
  PutImage("C.TXT", Image(16));
  ImageCatalogue catalogue;
  const std::vector<std::string>* first = catalogue.Listing();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ((std::vector<std::string>{"A.BIN", "b.BIN"}), *first);
  // Later looks in the same run get the first listing.
  PutImage("D.BIN", Image(16));
  EXPECT_EQ(first, catalogue.Listing());
  EXPECT_EQ(2u, catalogue.Listing()->size());
  // A new run lists afresh.
  ImageCatalogue next;
  EXPECT_EQ(3u, next.Listing()->size());
}

TEST_F(Catalogue, SearchThatCannotStartStaysFailed) {
  RemoveBinfile();
  ImageCatalogue catalogue;
  EXPECT_EQ(nullptr, catalogue.Listing());
  PutImage("A.BIN", Image(16));
  EXPECT_EQ(nullptr, catalogue.Listing());
}

TEST_F(Catalogue, ReadsEachImageOnce) {
  PutImage("A.BIN", Image(16).Header(0x0531));
  ImageCatalogue catalogue;
  const ImageFields* first = catalogue.Fields(".\\Binfile\\\\A.BIN");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(0x0531, first->FWHeader());
  PutImage("A.BIN", Image(16).Header(0x0538));
  EXPECT_EQ(first, catalogue.Fields(".\\Binfile\\\\A.BIN"));
  EXPECT_EQ(0x0531, catalogue.Fields(".\\Binfile\\\\A.BIN")->FWHeader());
  // A missing image is remembered as missing.
  EXPECT_EQ(nullptr, catalogue.Fields(".\\Binfile\\\\B.BIN"));
  PutImage("B.BIN", Image(16));
  EXPECT_EQ(nullptr, catalogue.Fields(".\\Binfile\\\\B.BIN"));
}

// The choices of one run share the catalogue: two hubs, one listing, and the
// wanted image examined from what was read first.
TEST_F(Catalogue, ChoicesOfOneRunShareIt) {
  AddTarget(0x5A3C, 0x0601, 0x0531);
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  PutImage("B.BIN", Image(16).Header(0x0531));
  ImageCatalogue catalogue;
  ImageChoiceObserver none;
  ImagePath path = {};
  EXPECT_EQ(Found, GetBinFile(ctx, MakeHub(0x5A3C, 0x0601, 0, 10), path, catalogue, none));
  EXPECT_STREQ(".\\Binfile\\\\A.BIN", path);
  PutImage("B.BIN", Image(16).Header(0x0553));
  PutImage("C.BIN", Image(16).Header(0x0553));
  // B.BIN was not read yet: it is read now, once, and the listing is the
  // first one (two entries, so two passes over the refused file).
  EXPECT_EQ(NotFound, GetBinFile(ctx, MakeHub(0x5A3C, 0x0601, 0, 10, 1, 1), path, catalogue, none));
  EXPECT_EQ(2u, testfiles::Count(DebugLog(), "Check FW: B.BIN"));
}

using BlockReads = fwtest::FirmwareTest;

// Every byte of a 3-block file with a short last block, read forward,
// backward and as words across each block end.
TEST_F(BlockReads, EveryByteInAnyOrder) {
  Image image(0x250);
  for (uint32_t k = 0; k < 0x250; ++k)
    image.Byte(k, static_cast<uint8_t>(k * 7 + 3));
  PutImage("B.BIN", image);
  ImageFile file;
  ASSERT_TRUE(file.Open(".\\Binfile\\\\B.BIN"));
  for (uint32_t k = 0; k < 0x250; ++k)
    ASSERT_EQ(static_cast<uint8_t>(k * 7 + 3), file.Byte(k)) << "offset " << k;
  for (uint32_t k = 0x250; k-- > 0;)
    ASSERT_EQ(static_cast<uint8_t>(k * 7 + 3), file.Byte(k)) << "offset " << k;
  for (uint32_t end : {0x100u, 0x200u}) {
    uint8_t low = static_cast<uint8_t>((end - 1) * 7 + 3);
    uint8_t high = static_cast<uint8_t>(end * 7 + 3);
    EXPECT_EQ(static_cast<uint16_t>(high << 8 | low), file.WordLE(end - 1));
    EXPECT_EQ(static_cast<uint16_t>(low << 8 | high), file.WordBE(end - 1));
  }
  // Three blocks, each read once for all of the reads above.
  EXPECT_EQ(3u, file.BlocksRead());
  EXPECT_EQ(0xFF, file.Byte(0x250));
  // A word that straddles the end of the file.
  uint8_t last = static_cast<uint8_t>(0x24F * 7 + 3);
  EXPECT_EQ(static_cast<uint16_t>(0xFF00 | last), file.WordLE(0x24F));
}

} // namespace
