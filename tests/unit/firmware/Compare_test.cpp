// The version comparison of GetBinFile with FWCompare on: where the image's
// version comes from for each hub type and in module mode, and the outcome.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

using fwtest::MakeHub;
using imagebuilder::Image;

namespace {

using enum BinFileStatus;

// One row of the comparison table. The pid goes into both the target entry and the hub, while
// hubType is set freely and picks the version rule. Because current and binFile are checked in the
// log, a row pins the two derived versions as well as the outcome they lead to.
struct CompareCase {
  const char* name;
  uint16_t pid;
  uint8_t hubType;
  uint16_t tarHeader;
  uint16_t hubFWVer;
  Image image;
  uint16_t current; // CurrentHUBFWVer as logged
  uint16_t binFile; // BinFileFWVer as logged
  BinFileStatus status;
};

constexpr uint16_t QZ = 0x5A3C;

// A 0x0D12 image with different words at 0x1F4C and 0x1F6C.
Image D12(uint8_t option, uint16_t high = 0x0200, uint16_t low = 0x0300) {
  // The flag true places high at 0x1F4C and false places low at 0x1F6C. The defaults differ, so
  // the logged version shows which of the two words was read.
  return Image(16).Header(0x0D12).Option(option).Version0D12(high, true).Version0D12(low, false);
}
// A data-side image with the version bytes d0, d1 at B0 + 0x2004.
Image Data(uint16_t header, uint8_t option, uint16_t b0, uint8_t d0, uint8_t d1) {
  // d0 lies at the lower address and becomes the low byte of the version, d1 the high byte: 0x05,
  // 0x12 read as 0x1205.
  return Image(16).Header(header).Option(option).DataSideVersion(b0, d0, d1);
}

// The hub digits 0x9013 become 0x0139. Byte 2 = 0x20 takes the low word and adds 2, 0x0300 to
// 0x0302; 0x90 takes the high word and adds 1, 0x0200 to 0x0201. Sums stay in 16 bits: 0xFFFF + 7
// gives 0x0006. On the data side 0xF0 turns 0x1205 into 0x120F, where adding would give 0x1214.
// The address wraps too: 0xF000 + 0x2004 is read at 0x1004.
const CompareCase Cases[] = {
    // Types 1 and 2: the hub's digits reordered, the image not read.
    {"type1_hub_newer", 0x0457, 1, 0x0D12, 0x9013, Image(16).Header(0x0D12), 0x0139, 0, HubNewer},
    {"type2_zero_is_same", 0x0458, 2, 0x1111, 0x0000, Image(16).Header(0x1111), 0, 0, SameLevel},
    // Types 3 to 8: byte 2 picks the word and adds bits 6-4.
    {"type3_plain_low_word", 0x0601, 3, 0x0D12, 0x0300, D12(0x00), 0x0300, 0x0300, SameLevel},
    {"type3_byte2_0x20_low_word_plus2", 0x0601, 3, 0x0D12, 0x0300, D12(0x20), 0x0300, 0x0302,
     Found},
    {"type5_byte2_0x90_high_word_plus1", 0x0601, 5, 0x0D12, 0x0201, D12(0x90), 0x0201, 0x0201,
     SameLevel},
    {"type5_hub_newer", 0x0601, 5, 0x0D12, 0x0202, D12(0x90), 0x0202, 0x0201, HubNewer},
    {"type4_bit3_high_word", 0x0601, 4, 0x0D12, 0x0100, D12(0x08), 0x0100, 0x0200, Found},
    {"type6_bit2_low_word", 0x0601, 6, 0x0D12, 0x0300, D12(0x04), 0x0300, 0x0300, SameLevel},
    {"type3_sum_wraps", 0x0601, 3, 0x0D12, 0x0005, D12(0x70, 0, 0xFFFF), 0x0005, 0x0006, Found},
    {"type8_signed_image", 0x0601, 8, 0x0D12, 0x0208,
     D12(0x80, 0x0208).Sig459(0x1000, 0xB770, 0x1000, 0xB770), 0x0208, 0x0208, SameLevel},
    // Types 11 to 13: d1 high, d0 OR-ed with the high nibble of byte 2.
    {"type11_byte2_f0_ors_low_byte", 0x0601, 11, 0x0518, 0x120F,
     Data(0x0518, 0xF0, 0x1000, 0x05, 0x12).PdValue(0x1000, 0), 0x120F, 0x120F, SameLevel},
    {"type11_or_not_add", 0x0601, 11, 0x0518, 0x1200,
     Data(0x0518, 0x30, 0x1000, 0x03, 0x12).PdValue(0x1000, 0), 0x1200, 0x1203, Found},
    {"type12_base_wraps", 0x0601, 12, 0x0538, 0x2000,
     Data(0x0538, 0x00, 0xF000, 0x34, 0x12).Resize(0x8010), 0x2000, 0x1234, HubNewer},
    {"type13_data_side", 0x0601, 13, 0x0545, 0x0102, Data(0x0545, 0x10, 0x0000, 0x02, 0x01), 0x0102,
     0x0103, Found},
    // Types without a version rule: both stay 0.
    {"type9_same", 0x0601, 9, 0x0507, 0x1234, Image(16).Header(0x0507).Markers0507(0xB2, 0), 0, 0,
     SameLevel},
    {"type10_same", 0x0601, 10, 0x0531, 0x1234, Image(16).Header(0x0531), 0, 0, SameLevel},
    {"type14_same", 0x0601, 14, 0x0553, 0x1234, Image(16).Header(0x0553), 0, 0, SameLevel},
};

// Builds the expected log line; the digits are upper-case hex padded to four, so version 0 appears
// as 0x0000.
std::string CompareLine(uint16_t current, uint16_t binFile) {
  // A 16-bit value fills at most four hex digits, so the line is 46 characters long and fits with
  // its terminator.
  char line[80];
  (void)std::snprintf(line, sizeof line, "CurrentHUBFWVer: 0x%04X, BinFileFWVer: 0x%04X\n", current,
                      binFile);
  return fwtest::Crlf(line);
}

// GoogleTest finds this by argument-dependent lookup, so a failing row is shown by its name
// instead of a dump of its bytes.
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class Comparison : public fwtest::FirmwareTest, public testing::WithParamInterface<CompareCase> {};

// A.BIN is the only image in the folder, and its header equals the TarHeader of the only target.
// The hub is passed straight to GetBinFile, so no enumeration is needed.
TEST_P(Comparison, VersionOfImageAgainstHub) {
  const CompareCase& c = GetParam();
  AddTarget(QZ, c.pid, c.tarHeader);
  SetChain({{0, 0, ""}});
  ctx.AppSettings.FWCompare = 1;
  PutImage("A.BIN", c.image);
  char path[ImagePathSize] = {};
  EXPECT_EQ(c.status, GetBinFile(ctx, MakeHub(QZ, c.pid, c.hubFWVer, c.hubType), path));
  // The path is expected for each outcome in the table, including SameLevel and HubNewer, where
  // nothing is to be written.
  EXPECT_STREQ(".\\Binfile\\\\A.BIN", path);
  std::string log = DebugLog();
  EXPECT_NE(std::string::npos, log.find(fwtest::Crlf("FWCompare Isp File: .\\Binfile\\\\A.BIN\n")));
  EXPECT_NE(std::string::npos, log.find(CompareLine(c.current, c.binFile))) << log;
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Comparison, testing::ValuesIn(Cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

using CompareDetails = fwtest::FirmwareTest;

// Byte 2 is 0xF0 and B0 is 0x1000, so the version is read at 0x1000 + 0x2004 = 0x3004. The log
// shows the raw bytes, high one first, before the OR: 0x12, 0x05 become 0x120F. Searching for one
// joined string also pins the order of the lines and that nothing comes between them.
TEST_F(CompareDetails, DataSideLogsAddressAndBytes) {
  AddTarget(QZ, 0x0601, 0x0545);
  SetChain({{0, 0, ""}});
  ctx.AppSettings.FWCompare = 1;
  PutImage("A.BIN", Data(0x0545, 0xF0, 0x1000, 0x05, 0x12));
  char path[ImagePathSize];
  EXPECT_EQ(SameLevel, GetBinFile(ctx, MakeHub(QZ, 0x0601, 0x120F, 13), path));
  EXPECT_NE(std::string::npos, DebugLog().find(fwtest::Crlf("HUBType(13) - CheckIspType(13) - "
                                                            "FW: A.BIN\n"
                                                            "FWCompare Isp File: "
                                                            ".\\Binfile\\\\A.BIN\n"
                                                            "Addr: 0x3004, Data: 0x12, 0x05\n"
                                                            "CurrentHUBFWVer: 0x120F, "
                                                            "BinFileFWVer: 0x120F\n")))
      << DebugLog();
}

// The same type and header give SameLevel in the table when FWCompare is on, so Found here shows
// that the comparison was skipped.
TEST_F(CompareDetails, FWCompareOffIsFoundWithoutComparing) {
  AddTarget(QZ, 0x0601, 0x0531);
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  char path[ImagePathSize];
  EXPECT_EQ(Found, GetBinFile(ctx, MakeHub(QZ, 0x0601, 0, 10), path));
  EXPECT_EQ(std::string::npos, DebugLog().find("FWCompare"));
}

// ver1 and ver2 are both configured in each row, but only the one belonging to depth may count.
struct ModuleCase {
  uint8_t depth;
  uint16_t ver1, ver2;
  BinFileStatus status;
};

class ModuleComparison : public fwtest::FirmwareTest,
                         public testing::WithParamInterface<ModuleCase> {};

// In module mode the configured version stands against 0; the hub's own
// version and the image's are not consulted.
TEST_P(ModuleComparison, ConfiguredVersionByDepth) {
  // The hub's own 0x0300 equals the image's low word, so an ordinary comparison would end in
  // SameLevel; the Found rows therefore prove that the configured version decided.
  const ModuleCase& c = GetParam();
  AddTarget(QZ, 0x0601, 0x0D12);
  SetChain({{0, 0, "A.BIN"}, {1, 2, "A.BIN"}});
  ctx.AppSettings.FWCompare = 1;
  ctx.AppSettings.ModuleType = 1;
  ctx.AppSettings.ModuleFWVer1 = c.ver1;
  ctx.AppSettings.ModuleFWVer2 = c.ver2;
  PutImage("A.BIN", D12(0x00, 0x0200, 0x0300));
  char path[ImagePathSize];
  EXPECT_EQ(c.status, GetBinFile(ctx, MakeHub(QZ, 0x0601, 0x0300, 3, c.depth, 2), path));
  // Depth 0 takes ModuleFWVer1 and depth 1 takes ModuleFWVer2. It is logged in the image's place,
  // against a current version of 0.
  uint16_t expected = c.depth == 0 ? c.ver1 : c.ver2;
  EXPECT_NE(std::string::npos, DebugLog().find(CompareLine(0, expected))) << DebugLog();
}

// Both SameLevel rows put 0x0300 in the version of the other depth, so a mixed-up choice would
// turn them into Found.
INSTANTIATE_TEST_SUITE_P(Table, ModuleComparison,
                         testing::Values(ModuleCase{0, 0x0300, 0, Found},
                                         ModuleCase{0, 0, 0x0300, SameLevel},
                                         ModuleCase{1, 0x0300, 0, SameLevel},
                                         ModuleCase{1, 0, 0x0001, Found}),
                         [](const auto& tc) {
                           std::ostringstream label;
                           // The braces turn the uint8_t into an int, which would otherwise be
                           // streamed as a character. The versions print in hex without padding,
                           // as in Depth0_Ver1_300_Ver2_0.
                           label << "Depth" << int{tc.param.depth} << std::hex << std::uppercase
                                 << "_Ver1_" << tc.param.ver1 << "_Ver2_" << tc.param.ver2;
                           return label.str();
                         });

} // namespace
