// The image version report: entries last to first, where each entry's
// version lies in the image, and failures that only set their bit.
#include <gtest/gtest.h>

#include <string>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

using fwtest::Crlf;
using imagebuilder::Image;

namespace {

// The result file of the run under test, as the updater writes it.
ResultFileSink resultFile;

class Report : public fwtest::FirmwareTest {
protected:
  int32_t Run() {
    CaptureConsole();
    int32_t status = DoGetBinFileFWVersion(ctx, resultFile);
    console = Console();
    return status;
  }
  // ChainEntryImageVersion for one entry, its result as the report's 0 or 1; the
  // version starts as the given marker.
  uint16_t Check(int idx, uint8_t expectedResult, uint16_t start = 0) {
    uint16_t version = start;
    EXPECT_EQ(static_cast<ReportResult>(expectedResult), ChainEntryImageVersion(ctx, idx, &version))
        << "entry " << idx;
    return version;
  }
  std::string console;
};

// A 0x0507 image with a different version for each entry's place.
Image Image0507(uint8_t option) {
  // The header word stands at 0 and again at 0x20, because entry 3 reads it there and the other
  // entries at 0.
  return Image(16)
      .Header(0x0507)
      .Option(option)
      .Header(0x0507, 0x20)
      .ReportVersion0507(1, 0x1111)
      .ReportVersion0507(2, 0x2222)
      .ReportVersion0507(3, 0x3333);
}

TEST_F(Report, ThreeEntriesLastFirst) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}, {1, 2, "C.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0507).ReportVersion0507(1, 0x0A01));
  PutImage("B.BIN", Image(16).Header(0x0507).ReportVersion0507(2, 0x0b02));
  // C.BIN has its header only at 0x20, and each of the three images has a version only at its own
  // entry's place, so a read of another entry's place would show.
  PutImage("C.BIN", Image(16).Header(0x0507, 0x20).ReportVersion0507(3, 0x0C03));
  EXPECT_EQ(0, Run());
  EXPECT_EQ(Crlf("[Result]\nGet FW Version of Bin File\n"
                 "Hub_3_FW_Ver=0C03\n"
                 "Hub_2_FW_Ver=0B02\n"
                 "Hub_1_FW_Ver=0A01\n"
                 "return code=0\n"),
            Result());
  EXPECT_EQ("", console);
}

TEST_F(Report, SameImageGivesEachEntryItsOwnVersion) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "A.BIN"}, {1, 2, "A.BIN"}, {1, 3, "A.BIN"}});
  // Option byte 0x30 adds its upper digit 3 to each version, so 0x1111 is reported as 0x1114.
  PutImage("A.BIN", Image0507(0x30));
  EXPECT_EQ(0x1114, Check(1, 0));
  EXPECT_EQ(0x2225, Check(2, 0)); // bytes 3 and 4
  EXPECT_EQ(0x3336, Check(3, 0));
  // Entry 4 reads the same place as entry 2.
  EXPECT_EQ(0x2225, Check(4, 0));
  EXPECT_NE(std::string::npos,
            DebugLog().find(Crlf("HubIdx[3] - Type(9), FW: A.BIN, BinFile Ver: 0x3336\n")));
}

TEST_F(Report, EntryThreeTakesItsHeaderAtOffset0x20) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "A.BIN"}, {1, 2, "A.BIN"}});
  // 0x0531 at the start, 0x0507 at 0x20; byte 2 still gives the increment.
  PutImage("A.BIN", Image0507(0x10).Header(0x0531));
  // 0x0531 at offset 0 is accepted as an image without a version, so 0 is written over 0xBEEF.
  EXPECT_EQ(0x0000, Check(1, 0, 0xBEEF));
  EXPECT_EQ(0x3334, Check(3, 0));
  EXPECT_NE(std::string::npos, DebugLog().find(Crlf("Check FW: A.BIN, FW Header: 0507\n")));
}

TEST_F(Report, D12NeedsItsSignatureWord) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}, {1, 2, "C.BIN"}});
  // The signature word lies at base + 0x1FFA: 0x1000 + 0x1FFA = 0x2FFA. Both 0xB870 here and
  // 0xB770 in C.BIN are accepted, while B.BIN's 0xB771 is not.
  PutImage("A.BIN", Image(16)
                        .Header(0x0D12)
                        .Option(0x20)
                        .WordBE(4, 0x1000)
                        .WordLE(0x2FFA, 0xB870)
                        .ReportVersion0D12(0x0450));
  PutImage(
      "B.BIN",
      Image(16).Header(0x0D12).WordBE(4, 0x1000).WordLE(0x2FFA, 0xB771).ReportVersion0D12(0x0450));
  // Base 0xF000 wraps: the word lies at 0x0FFA.
  PutImage("C.BIN", Image(16)
                        .Header(0x0D12, 0x20)
                        .WordBE(0x24, 0xF000)
                        .WordLE(0x0FFA, 0xB770)
                        .ReportVersion0D12(0x0777));
  EXPECT_EQ(0x0452, Check(1, 0));
  EXPECT_EQ(0x0000, Check(2, 1));
  EXPECT_EQ(0x0777, Check(3, 0));
  EXPECT_NE(std::string::npos,
            DebugLog().find(Crlf("HubIdx[1] - Type(8), FW: A.BIN, BinFile Ver: 0x0452\n")));
}

TEST_F(Report, PassedOverKindsFail) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0553));
  // 0x0531 succeeds with version 0 although 0x1234 lies where a 0x0507 image has entry 2's
  // version.
  PutImage("B.BIN", Image(16).Header(0x0531).ReportVersion0507(2, 0x1234));
  // Bit 0: just entry 1 failed. Both entries print 0000, so the return code is what tells a
  // refused image from one without a version.
  EXPECT_EQ(1, Run());
  EXPECT_EQ(Crlf("[Result]\nGet FW Version of Bin File\n"
                 "Hub_2_FW_Ver=0000\n"
                 "Hub_1_FW_Ver=0000\n"
                 "return code=1\n"),
            Result());
  std::string log = DebugLog();
  EXPECT_NE(std::string::npos, log.find(Crlf("HubIdx[2] - Type(10), FW: B.BIN, BinFile Ver: "
                                             "0x0000\n")));
  EXPECT_NE(std::string::npos,
            log.find(Crlf("[1]GetBinFileVersion ErrorCode: 1\nFail HubIdx: 1\n")));
}

struct DataCase {
  const char* name;
  int entry;
  Image image;
  uint16_t version;
  const char* addrLine;
  bool dummy;
};

// The version's address is the image's pointer plus a fixed part: 0x1000 + 0x2004 = 0x3004 for
// entry 1, 0x0102 + 0x2004 = 0x2106 for entry 2, 0x0010 + 0x9004 = 0x9014 for entry 3. The option
// byte's upper digit is then added, as in 0x0500 + 3 = 0x0503. A dummy header moves the option
// byte by 0x80 for entry 2 (0x02 to 0x82) and entry 3 (0x22 to 0xA2), but not for entries 1 and 4.
// In entry4_like_entry1 the sum 0xFFFF + 1 wraps to 0.
const DataCase DataCases[] = {
    // Entry 1: pointer at 0x8000, option byte at 2 even with a dummy header.
    {"entry1", 1, Image(16).Header(0x0518).Option(0x30).ReportDataSide(1, 0x1000, 0x0500), 0x0503,
     "Addr: 0x3004, Data: 0x00, 0x10, Data[2]: 0x30\n", false},
    {"entry1_ignores_dummy", 1,
     Image(16)
         .Header(0x0538)
         .Option(0x30)
         .DummyHeader()
         .Byte(0x82, 0x70)
         .ReportDataSide(1, 0x1000, 0x0500),
     0x0503, "Addr: 0x3004, Data: 0x00, 0x10, Data[2]: 0x30\n", true},
    {"entry2_dummy_moves_option", 2,
     Image(16)
         .Header(0x0545)
         .Option(0x30)
         .DummyHeader(0x00)
         .Byte(0x82, 0x70)
         .ReportDataSide(2, 0x0102, 0x0500),
     0x0507, "Addr: 0x2106, Data: 0x02, 0x01, Data[2]: 0x70\n", true},
    {"entry2_ff_is_no_dummy", 2,
     Image(16)
         .Header(0x0545)
         .Option(0x30)
         .DummyHeader(0xFF)
         .Byte(0x82, 0x70)
         .ReportDataSide(2, 0x0102, 0x0500),
     0x0503, "Addr: 0x2106, Data: 0x02, 0x01, Data[2]: 0x30\n", false},
    {"entry4_like_entry1", 4,
     Image(16)
         .Header(0x0518)
         .Option(0x10)
         .DummyHeader()
         .Byte(0x82, 0x70)
         .ReportDataSide(1, 0x0000, 0xFFFF),
     0x0000, "Addr: 0x2004, Data: 0x00, 0x00, Data[2]: 0x10\n", true},
    // Entry 3: header at 0x20, option at D + 0x22, pointer at 0xF000 and an
    // address above 0xFFFF that is not cut.
    {"entry3_address_not_cut", 3,
     Image(16)
         .Header(0x0518, 0x20)
         .Byte(0x22, 0x20)
         .ReportDataSide(3, 0x7000, 0x0900)
         .WordLE(0x0004, 0xDEAD),
     0x0902, "Addr: 0x10004, Data: 0x00, 0x70, Data[2]: 0x20\n", false},
    {"entry3_dummy", 3,
     Image(16)
         .Header(0x0538, 0x20)
         .Byte(0x22, 0x20)
         .DummyHeader()
         .Byte(0xA2, 0x40)
         .ReportDataSide(3, 0x0010, 0x0900),
     0x0904, "Addr: 0x9014, Data: 0x10, 0x00, Data[2]: 0x40\n", true},
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class DataSide : public Report, public testing::WithParamInterface<DataCase> {};

TEST_P(DataSide, VersionByEntry) {
  const DataCase& c = GetParam();
  std::vector<fwtest::ChainNode> chain;
  // Four entries with one file name, so a row can ask for entry 1 to 4 and get the same image.
  for (int k = 1; k <= 4; ++k)
    chain.push_back({1, static_cast<uint8_t>(k), "D.BIN"});
  SetChain(chain);
  PutImage("D.BIN", c.image);
  EXPECT_EQ(c.version, Check(c.entry, 0));
  std::string log = DebugLog();
  EXPECT_NE(std::string::npos, log.find(Crlf(c.addrLine))) << log;
  // Compares both ways: the line must be there when dummy is true and absent when it is false.
  EXPECT_EQ(c.dummy, log.find(Crlf("Dummy Header: 0x0080\n")) != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, DataSide, testing::ValuesIn(DataCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Report, MissingImageReportsZeroAndOthersGoOn) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "MISSING.BIN"}, {1, 2, "C.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0507).ReportVersion0507(1, 0x0101));
  PutImage("C.BIN", Image(16).Header(0x0507, 0x20).ReportVersion0507(3, 0x0303));
  // Bit 1 for entry 2. Entry 3 was reported before that failure and entry 1 after it.
  EXPECT_EQ(2, Run());
  EXPECT_EQ(Crlf("[Result]\nGet FW Version of Bin File\n"
                 "Hub_3_FW_Ver=0303\n"
                 "Hub_2_FW_Ver=0000\n"
                 "Hub_1_FW_Ver=0101\n"
                 "return code=2\n"),
            Result());
  std::string log = DebugLog();
  EXPECT_NE(std::string::npos, log.find(Crlf("[2]GetBinFileVersion ErrorCode: 1\n"
                                             "Fail HubIdx: 2\n")));
  EXPECT_NE(std::string::npos, log.find(Crlf("DoGetBinFileFWVersion() ReturndwError: 2\n")));
}

TEST_F(Report, NamesAreComparedByteForByte) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "b.bin"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  PutImage("B.BIN", Image(16).Header(0x0531));
  EXPECT_EQ(0, Check(2, 1));
  // No image passed the name test, so the log has no such line: B.BIN does not match b.bin.
  EXPECT_EQ(std::string::npos, DebugLog().find("Check FW"));
}

TEST_F(Report, SkipNameSucceedsWithoutSearching) {
  // A search would now fail and print a message; status 0 and an empty console show that none was
  // made.
  RemoveBinfile();
  SetChain({{0, 0, "x.bin"}, {1, 1, "x.bin"}});
  EXPECT_EQ(0, Run());
  EXPECT_EQ("", console);
  EXPECT_EQ(Crlf("[Result]\nGet FW Version of Bin File\n"
                 "Hub_2_FW_Ver=0000\nHub_1_FW_Ver=0000\nreturn code=0\n"),
            Result());
  EXPECT_EQ(0x4242, Check(1, 0, 0x4242)); // the caller's value is left as it was
}

TEST_F(Report, OneEntryTakesTheFirstAcceptedImageOfTheFolder) {
  SetChain({{0, 0, "C.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0553));
  PutImage("B.BIN", Image(16).Header(0x0507).ReportVersion0507(1, 0x0B0B));
  PutImage("C.BIN", Image(16).Header(0x0507).ReportVersion0507(1, 0x0C0C));
  // B.BIN is taken although the chain names C.BIN: with one entry the name is ignored, and A.BIN
  // is refused for its header.
  EXPECT_EQ(0x0B0B, Check(1, 0));
}

TEST_F(Report, MissingChainEntryAndMissingFolder) {
  // The count 3 is one more than the entries given, so entry 3 is missing and sets bit 2, which is
  // 4.
  SetChain({{0, 0, "A.BIN"}, {1, 1, "A.BIN"}}, 3);
  PutImage("A.BIN", Image(16).Header(0x0531));
  EXPECT_EQ(4, Run());
  EXPECT_EQ("Please Check [HUBModule] setting\n", console);

  RemoveBinfile();
  SetChain({{0, 0, "A.BIN"}});
  EXPECT_EQ(1, Run());
  EXPECT_EQ("!!!Error searching directory\n", console);
}

TEST_F(Report, UnopenableImageFails) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "D.BIN"}});
  // A directory shows up in the folder under the wanted name but cannot be opened as a file.
  MakeDir("Binfile/D.BIN");
  EXPECT_EQ(0, Check(2, 1));
  EXPECT_NE(std::string::npos,
            DebugLog().find(Crlf("***Fail to fopen bin File: .\\Binfile\\\\D.BIN\n")));
}

TEST_F(Report, NoEntriesGiveOnlyTheHeadingAndReturnCode) {
  SetChain({}, 0);
  EXPECT_EQ(0, Run());
  EXPECT_EQ(Crlf("[Result]\nGet FW Version of Bin File\nreturn code=0\n"), Result());
}

TEST_F(Report, EntryBitsCountModulo32) {
  // 33 entries are needed to come round to bit 0: all 32 bits set read as -1 in an int32_t, while
  // 32 entries would give -2.
  std::vector<fwtest::ChainNode> chain(33, {1, 1, "NONE.BIN"});
  chain[0] = {0, 0, "x.bin"};
  SetChain(chain);
  // Keeps the folder from being empty, so that the entries fail because NONE.BIN is not there and
  // not because the search finds nothing.
  PutImage("A.BIN", Image(16).Header(0x0531));
  // Entry 1 is skipped, entries 2 to 32 fail (bits 1 to 31), entry 33 lands on bit 0.
  EXPECT_EQ(-1, Run());
}

TEST_F(Report, OverlongNameIsPassedOver) {
  // 254 characters of name and 11 of folder prefix make a path of 265, so the image is skipped
  // although its name is the wanted one.
  std::string longName = std::string(250, 'L') + ".BIN";
  SetChain({{0, 0, "A.BIN"}, {1, 1, longName}});
  PutImage(longName, Image(16).Header(0x0531));
  EXPECT_EQ(0, Check(2, 1));
  EXPECT_NE(std::string::npos, DebugLog().find("***Skip bin File, path too long: " + longName));
}

} // namespace
