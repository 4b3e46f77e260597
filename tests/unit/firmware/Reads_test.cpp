// What the program reads of an image: for each use only the blocks of the
// fields that the image's kind needs, each block once, with the same values
// as a read of every field; a later use that needs more of an image reads
// the rest; and the report that nothing watches goes straight to the wanted
// folder entry with the outputs of a scan of every entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

using fwtest::MakeHub;
using imagebuilder::Image;
using namespace imagelayout;

namespace {

constexpr uint32_t Size = 0x10000;

// The benchmark's kind of image: a 0x0D12 image for a type-3 hub, the 459
// words both after 0x1000 (block 0x2F00), the comparison version at 0x1F6C,
// the report version at 0x3F2C.
Image Usb3Image() {
  Image image(Size, 0xFF);
  image.Header(Kind0D12).Option(0x00).Sig459(0x1000, 0x1234, 0x1000, Sig459A);
  image.Version0D12(0x0121, false).ReportVersion0D12(0x0121);
  return image;
}

// A 0x0507 image: markers at 0x8ED2 and 0x8FDB, entry 1's version at 0x8E0C.
Image Image0507() {
  Image image(Size, 0xFF);
  image.Header(Kind0507).Option(0x10).Markers0507(Marker0507, 0x1111).ReportVersion0507(1, 0x0A01);
  return image;
}

// A 0x0518 image: the PD value after 0x3000, the data-side version after 0x2000.
Image Image0518() {
  Image image(Size, 0xFF);
  image.Header(Kind0518).Option(0x00).PdValue(0x3000, 0x01).DataSideVersion(0x2000, 0x11, 0x02);
  return image;
}

struct UseCase {
  const char* name;
  Image (*image)();
  ImageUses uses;
  size_t blocks; // the lead's block and those of the fields the kind needs
};

void PrintTo(const UseCase& c, std::ostream* os) { *os << c.name; }

constexpr ImageUses Choice = UseOf(ImageUse::Choice);

const UseCase UseCases[] = {
    {"Usb3Choice", Usb3Image, Choice, 2},
    {"Usb3ChoiceAndComparison", Usb3Image, Choice | UseOf(ImageUse::VersionWord), 3},
    {"Usb3Report", Usb3Image, UseOf(ImageUse::ReportEntry1), 3},
    // Entry 3 reads the header at 0x20: erased there, no kind, nothing more.
    {"Usb3ReportOfEntry3", Usb3Image, UseOf(ImageUse::ReportEntry3), 1},
    {"Choice0507", Image0507, Choice, 3},
    {"Report0507Entry1", Image0507, UseOf(ImageUse::ReportEntry1), 2},
    {"Report0507Entry2", Image0507, UseOf(ImageUse::Report), 1},
    {"Choice0518", Image0518, Choice, 3},
    {"DataSideComparison0518", Image0518, UseOf(ImageUse::DataSide), 3},
};

class UseReads : public fwtest::FirmwareTest, public testing::WithParamInterface<UseCase> {};

// Every member read for the use is the full read's value; the rest stay 0.
TEST_P(UseReads, OnlyTheBlocksOfTheUseEachOnce) {
  const UseCase& c = GetParam();
  PutImage("I.BIN", c.image());
  ImageFile all;
  ASSERT_TRUE(all.Open(".\\Binfile\\\\I.BIN"));
  ImageFields full;
  ReadImageFields(all, full);
  ImageFile file;
  ASSERT_TRUE(file.Open(".\\Binfile\\\\I.BIN"));
  ImageFields f;
  ReadImageFields(file, f, c.uses);
  EXPECT_EQ(c.blocks, file.BlocksRead());
  EXPECT_LT(file.BlocksRead(), all.BlocksRead());
  const uint16_t read[] = {f.Sig459W1,
                           f.Sig459W2,
                           f.Sig459W2Entry3,
                           f.VersionHigh,
                           f.VersionLow,
                           f.DataBase,
                           f.DataVersion,
                           f.PdBase,
                           f.PdValue,
                           f.BinVer1,
                           f.BinVer2,
                           f.ReportVersion0D12,
                           f.Report0507Entry1,
                           f.Report0507Entry3,
                           f.ReportPointer[0],
                           f.ReportPointer[1],
                           f.ReportDataVersion[0],
                           f.ReportDataVersion[1]};
  const uint16_t expected[] = {full.Sig459W1,
                               full.Sig459W2,
                               full.Sig459W2Entry3,
                               full.VersionHigh,
                               full.VersionLow,
                               full.DataBase,
                               full.DataVersion,
                               full.PdBase,
                               full.PdValue,
                               full.BinVer1,
                               full.BinVer2,
                               full.ReportVersion0D12,
                               full.Report0507Entry1,
                               full.Report0507Entry3,
                               full.ReportPointer[0],
                               full.ReportPointer[1],
                               full.ReportDataVersion[0],
                               full.ReportDataVersion[1]};
  for (size_t k = 0; k < sizeof read / sizeof read[0]; ++k)
    EXPECT_TRUE(read[k] == 0 || read[k] == expected[k]) << "member " << k;
  EXPECT_EQ(0, std::memcmp(f.Lead, full.Lead, sizeof f.Lead));
  // The kind test judges the same from what the use read.
  if (c.uses & Choice) {
    for (uint8_t type : {uint8_t{3}, uint8_t{8}, uint8_t{9}, uint8_t{11}}) {
      HubInfo hub = MakeHub(0x5A3C, 0x0601, 0x0100, type);
      hub.KT7746Value = 1;
      ImageLook fromUse;
      ImageLook fromAll;
      EXPECT_EQ(ClassifyImage(full, f.FWHeader(), hub, fromAll),
                ClassifyImage(f, f.FWHeader(), hub, fromUse))
          << "hub type " << int{type};
      EXPECT_EQ(fromAll.Verdict, fromUse.Verdict) << "hub type " << int{type};
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UseReads, testing::ValuesIn(UseCases),
                         [](const testing::TestParamInfo<UseCase>& tc) {
                           return std::string(tc.param.name);
                         });

using LaterUse = fwtest::FirmwareTest;

// The report reads only the second 459 word; the choice that follows in the
// same run needs the first too and reads it then: a type-8 hub takes an
// image whose two words carry the signature.
TEST_F(LaterUse, ReadsTheFieldsNotReadYet) {
  AddTarget(0x5A3C, 0x0601, Kind0D12);
  SetChain({{0, 0, "A.BIN"}});
  Image image(Size, 0xFF);
  image.Header(Kind0D12).Option(0x00).Sig459(0x1000, Sig459A, 0x1000, Sig459A);
  image.ReportVersion0D12(0x0150);
  PutImage("A.BIN", image);
  ImageCatalogue catalogue;
  UnwatchedChoice none;
  uint16_t version = 0;
  EXPECT_EQ(ReportResult::Success, ChainEntryImageVersion(ctx, 1, &version, catalogue, none));
  EXPECT_EQ(0x0150, version);
  ImagePath path = {};
  EXPECT_EQ(BinFileStatus::Found,
            GetBinFile(ctx, MakeHub(0x5A3C, 0x0601, 0x0100, 8), path, catalogue, none));
  EXPECT_STREQ(".\\Binfile\\\\A.BIN", path);
}

// A later use that needs more of an image opens it again: an image gone by
// then cannot give it, and the choice says it cannot open the image.
TEST_F(LaterUse, ImageGoneByThenCannotBeOpened) {
  AddTarget(0x5A3C, 0x0601, Kind0D12);
  SetChain({{0, 0, "A.BIN"}});
  PutImage("A.BIN", Usb3Image());
  ImageCatalogue catalogue;
  UnwatchedChoice none;
  uint16_t version = 0;
  EXPECT_EQ(ReportResult::Success, ChainEntryImageVersion(ctx, 1, &version, catalogue, none));
  ASSERT_EQ(0, std::remove("Binfile/A.BIN"));
  ImagePath path = {};
  EXPECT_EQ(BinFileStatus::NotFound,
            GetBinFile(ctx, MakeHub(0x5A3C, 0x0601, 0x0100, 3), path, catalogue, none));
  EXPECT_NE(std::string::npos, DebugLog().find("***Fail to fopen bin File: .\\Binfile\\\\A.BIN"));
  // What was read stays: the report of the same entry is answered from it.
  EXPECT_EQ(ReportResult::Success, ChainEntryImageVersion(ctx, 1, &version, catalogue, none));
}

// The report that nothing watches against the report told of every pass:
// the same result, version and debug log.
struct ScanCase {
  const char* name;
  std::vector<std::string> chain; // the wanted names; one entry: every folder entry
  int entry;
  std::vector<std::pair<std::string, uint16_t>> folder; // name and header word
  ReportResult result;
  uint16_t version;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

const ScanCase ScanCases[] = {
    {"WantedInTheMiddle",
     {"A.BIN", "C.BIN"},
     2,
     {{"A.BIN", Kind0531}, {"B.BIN", Kind0531}, {"C.BIN", Kind0507}, {"D.BIN", Kind0531}},
     ReportResult::Success,
     0x0202},
    {"WantedRefused",
     {"A.BIN", "C.BIN"},
     2,
     {{"A.BIN", Kind0531}, {"B.BIN", Kind0531}, {"C.BIN", Kind0553}, {"D.BIN", Kind0531}},
     ReportResult::Failure,
     0},
    {"WantedAbsent",
     {"A.BIN", "Z.BIN"},
     2,
     {{"A.BIN", Kind0531}, {"B.BIN", Kind0531}},
     ReportResult::Failure,
     0},
    {"WantedFirst",
     {"A.BIN", "B.BIN"},
     1,
     {{"A.BIN", Kind0531}, {"B.BIN", Kind0507}},
     ReportResult::Success,
     0},
    {"WantedLast",
     {"A.BIN", "B.BIN"},
     2,
     {{"A.BIN", Kind0531}, {"B.BIN", Kind0507}},
     ReportResult::Success,
     0x0202},
    {"OneHubTakesTheFirstThatFits",
     {"ignored"},
     1,
     {{"A.BIN", Kind0553}, {"B.BIN", Kind0507}, {"C.BIN", Kind0531}},
     ReportResult::Success,
     0x0203},
};

class StraightScan : public fwtest::FirmwareTest, public testing::WithParamInterface<ScanCase> {};

TEST_P(StraightScan, SameOutputsAsEveryPass) {
  const ScanCase& c = GetParam();
  std::vector<fwtest::ChainNode> chain;
  for (size_t k = 0; k < c.chain.size(); ++k)
    chain.push_back({static_cast<uint8_t>(k == 0 ? 0 : 1), static_cast<uint8_t>(k), c.chain[k]});
  SetChain(chain);
  for (const auto& [name, header] : c.folder)
    PutImage(name,
             Image(16).Header(header).Option(0x10).ReportVersion0507(1, 0x0202).ReportVersion0507(
                 2, 0x0201));
  ImageCatalogue unwatchedCatalogue;
  UnwatchedChoice unwatched;
  uint16_t version = 0;
  EXPECT_EQ(c.result,
            ChainEntryImageVersion(ctx, c.entry, &version, unwatchedCatalogue, unwatched));
  EXPECT_EQ(c.version, version);
  const std::string log = DebugLog();

  ImageCatalogue everyCatalogue;
  ImageChoiceObserver everyPass;
  ASSERT_TRUE(everyPass.EveryPass());
  uint16_t everyVersion = 0;
  EXPECT_EQ(c.result,
            ChainEntryImageVersion(ctx, c.entry, &everyVersion, everyCatalogue, everyPass));
  EXPECT_EQ(version, everyVersion);
  EXPECT_EQ(log + log, DebugLog());
}

INSTANTIATE_TEST_SUITE_P(Table, StraightScan, testing::ValuesIn(ScanCases),
                         [](const testing::TestParamInfo<ScanCase>& tc) {
                           return std::string(tc.param.name);
                         });

} // namespace
