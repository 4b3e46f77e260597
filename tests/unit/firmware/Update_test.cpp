// DoUpdateFW through the simulated library: order, share rule, banner,
// outcomes, result file lines, the failure mask, and the colours a terminal
// shows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"
#include "tests/support/ProgramText.h"
#include "tests/support/TestFiles.h"
#include "tests/support/stage/Terminal.h"

using fwtest::BenchHub;
using fwtest::Crlf;
using imagebuilder::Image;
using nlohmann::json;

namespace {

// The result file of the run under test, as the updater writes it.
ResultFileSink resultFile;

constexpr uint16_t QZ = 0x5A3C;

const std::string& Banner = programtext::UpdateBanner;
const std::string& Completely = programtext::UpdateCompleted;

class Update : public fwtest::Type10Test {
protected:
  int32_t Run() {
    CaptureConsole();
    int32_t status = DoUpdateFW(ctx, resultFile);
    console = Console();
    return status;
  }

  std::string console;
};

TEST_F(Update, AllAtTheSameLevelNeedNoWrite) {
  ctx.AppSettings.FWCompare = 1;
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}, {1, 2, "C.BIN"}});
  for (const char* name : {"A.BIN", "B.BIN", "C.BIN"})
    PutImage(name, Image(16).Header(0x0531));
  Enumerate({{"hubs", {Hub10(), Hub10(1, 1), Hub10(1, 2)}}});

  EXPECT_EQ(0, Run());
  // There is no banner, as it belongs to the first write and nothing is written. The closing
  // message still follows, because hubs at the same level count as done.
  EXPECT_EQ("Device(3) firmware version is at the same level. Update is unnecessary.\n\n"
            "Device(2) firmware version is at the same level. Update is unnecessary.\n\n"
            "Device(1) firmware version is at the same level. Update is unnecessary.\n\n" +
                std::string(Completely),
            console);
  EXPECT_EQ(Crlf("[Result]\nUpdate FW\n"
                 "Hub_3 firmware version is at the same level as this updater.\n"
                 "Update is unnecessary.\n\n"
                 "Hub_2 firmware version is at the same level as this updater.\n"
                 "Update is unnecessary.\n\n"
                 "Hub_1 firmware version is at the same level as this updater.\n"
                 "Update is unnecessary.\n\n"
                 "return code=0\n"),
            Result());
  EXPECT_TRUE(UpdateCalls().empty());
  EXPECT_NE(std::string::npos, DebugLog().find(Crlf("Device(3) GetBinFile() Status: 2\n")));
}

TEST_F(Update, FailingSecondHubAndWrittenFirstHub) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  PutImage("B.BIN", Image(16).Header(0x0531));
  // The hub at index 1 is updated first and fails, and the loop still goes on to index 0. Bit 1
  // alone is set, so the return value is 2.
  Enumerate({{"hubs", {Hub10(), Hub10(1, 1, 0x12)}}});

  EXPECT_EQ(2, Run());
  EXPECT_EQ(std::string(Banner) + "Device(2) Update .\\Binfile\\\\B.BIN In Progress...\n"
                                  " => Warning!!! Upgrade FW Failed Write_ERROR!!!\n\a\a\a"
                                  "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                                  "Device(1): Update FW => SUCCESS\n",
            console);
  EXPECT_EQ(Crlf("[Result]\nUpdate FW\n"
                 "Hub_2 Update FW Failed\n"
                 "Hub_1 Update FW successfully\n"
                 "return code=2\n"),
            Result());
  auto calls = UpdateCalls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(1, calls[0]["index"]);
  EXPECT_EQ(".\\Binfile\\\\B.BIN", calls[0]["path"]);
  EXPECT_EQ(1, calls[0]["mode"]);
  EXPECT_EQ(0, calls[0]["share"]);
  EXPECT_EQ(0, calls[1]["index"]);
  EXPECT_EQ(".\\Binfile\\\\A.BIN", calls[1]["path"]);
  std::string log = DebugLog();
  EXPECT_NE(std::string::npos, log.find(Crlf("QZ_UpdateSPI: 18\n")));
  EXPECT_NE(std::string::npos, log.find(Crlf("DoUpdateFW() ReturndwError: 2\n")));
}

struct NameCase {
  int32_t updateResult;
  const char* shown;
};

class UpdateNames : public Update, public testing::WithParamInterface<NameCase> {};

TEST_P(UpdateNames, FailureShownByName) {
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  Enumerate({{"hubs", {Hub10(0, 0, GetParam().updateResult)}}});
  EXPECT_EQ(1, Run());
  EXPECT_NE(std::string::npos, console.find(std::string(" => Warning!!! Upgrade FW Failed ") +
                                            GetParam().shown + "!!!\n\a\a\a"))
      << console;
  EXPECT_EQ(std::string::npos, console.find("Completely"));
}

// Codes without a name appear in hex: 0x42 as it is, 0x0200 as 0x00, its low byte. That last case
// also shows that success is judged on more than the low byte, since a failure is expected.
INSTANTIATE_TEST_SUITE_P(Table, UpdateNames,
                         testing::Values(NameCase{0x42, "0x42"}, NameCase{0x0103, "No_Support"},
                                         NameCase{0x10, "Erase_ERROR"},
                                         NameCase{0x13, "CompareData_ERROR"},
                                         NameCase{0x0200, "0x00"}),
                         [](const auto& tc) {
                           std::ostringstream label;
                           label << "Code" << std::hex << std::uppercase << tc.param.updateResult;
                           return label.str();
                         });

TEST_F(Update, SkipImageCountsAsFine) {
  // x.bin is the skip name, so hub 2 needs no such file in the folder. Its bit stays clear, and
  // with hub 1 written the return value is 0, which lets the closing message appear.
  SetChain({{0, 0, "A.BIN"}, {1, 1, "x.bin"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  Enumerate({{"hubs", {Hub10(), Hub10(1, 1)}}});
  EXPECT_EQ(0, Run());
  EXPECT_EQ("Device(2) Skip x.bin to Update FW\n" + std::string(Banner) +
                "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                "Device(1): Update FW => SUCCESS\n" +
                Completely,
            console);
  EXPECT_EQ(Crlf("[Result]\nUpdate FW\n"
                 "Hub_2 Skip x.bin to Update FW\n"
                 "Hub_1 Update FW successfully\n"
                 "return code=0\n"),
            Result());
}

TEST_F(Update, HubNewerNeedsNoWrite) {
  // SetUp's target covers Pid 0x0601 alone. Without this entry the hub would be refused as
  // unsupported before its version is compared.
  AddTarget(QZ, 0x0457, 0x0D12);
  ctx.AppSettings.FWCompare = 1;
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0D12));
  Enumerate({{"hubs", {BenchHub(QZ, 0x0457, 0x9013, 1)}}});
  EXPECT_EQ(0, Run());
  EXPECT_EQ("Device(1) firmware version is newer. Update is unnecessary.\n\n" +
                std::string(Completely),
            console);
  EXPECT_EQ(Crlf("[Result]\nUpdate FW\n"
                 "Hub_1 firmware version is the newer.\nUpdate is unnecessary.\n\n"
                 "return code=0\n"),
            Result());
}

TEST_F(Update, NotFoundSetsTheBitWithoutLibraryCallOrBanner) {
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0553));
  Enumerate({{"hubs", {Hub10(), Hub10(1, 1)}}});
  // Hub 1 sets bit 0 and hub 2 sets bit 1: 1 + 2 = 3. The chain has one entry, so both hubs scan
  // the folder and both refuse A.BIN.
  EXPECT_EQ(3, Run());
  EXPECT_EQ("Device(2): Tool do not find match bin file.\n"
            "Device(1): Tool do not find match bin file.\n",
            console);
  EXPECT_TRUE(UpdateCalls().empty());
  EXPECT_EQ(Crlf("[Result]\nUpdate FW\n"
                 "Hub_2 Tool do not find match bin file.\n"
                 "Hub_1 Tool do not find match bin file.\n"
                 "return code=3\n"),
            Result());
}

// The result file's pass chooses each hub's image again, so what the choice
// prints shows once more after the update's own lines.
TEST_F(Update, ResultPassRepeatsTheChoiceAndItsMessages) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  json unknown = BenchHub(0x1234, 0x5678, 0x0100, 10, 1, 1);
  Enumerate({{"hubs", {Hub10(), unknown}}});
  const std::string unsupported =
      "This Firmware update tool does not support this HUB_Vid[1234]_Pid[5678]\n"
      "Please add this HUB info to SpiFlash.ini file\n";

  EXPECT_EQ(2, Run());
  EXPECT_EQ(unsupported + "Device(2): Tool do not find match bin file.\n" + Banner +
                "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                "Device(1): Update FW => SUCCESS\n" +
                unsupported,
            console);
  EXPECT_EQ(Crlf("[Result]\nUpdate FW\n"
                 "Hub_2 Tool do not find match bin file.\n"
                 "Hub_1 Update FW successfully\n"
                 "return code=2\n"),
            Result());
  std::string log = DebugLog();
  EXPECT_EQ(4u, testfiles::Count(log, "2.1 GetBinFile()"));
  EXPECT_LT(log.find("DoUpdateFW() ReturndwError: 2"), log.rfind("2.1 GetBinFile()"));
}

TEST_F(Update, BannerOnlyBeforeTheFirstWrite) {
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  Enumerate({{"hubs", {Hub10(), Hub10(1, 1), Hub10(1, 2)}}});
  EXPECT_EQ(0, Run());
  EXPECT_EQ(0u, console.find(Banner));
  // The search starts at 1 because the banner at position 0 itself begins with these words; a hit
  // further on would be a second banner.
  EXPECT_EQ(std::string::npos, console.find("Please wait", 1));
  EXPECT_EQ(3u, UpdateCalls().size());
}

TEST_F(Update, ShareRuleSkipsTheLastHubAndSharesTheOther) {
  ctx.AppSettings.SPIShareType = 1;
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  PutImage("B.BIN", Image(16).Header(0x0531));
  // Index 1 is the last hub and at depth 1, so it is skipped. Index 0 is HubCount - 2 and is
  // written with share 1. Its failure 0x11 sets its own bit 0 and the neighbour's bit 1, so the
  // return value is 1 | 2 = 3.
  Enumerate({{"hubs", {Hub10(0, 0, 0x11), Hub10(1, 1)}}});
  EXPECT_EQ(3, Run());
  EXPECT_EQ("Device(2) Skip to Update FW\n" + std::string(Banner) +
                "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                " => Warning!!! Upgrade FW Failed Read_ERROR!!!\n\a\a\a",
            console);
  auto calls = UpdateCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0, calls[0]["index"]);
  EXPECT_EQ(1, calls[0]["share"]);
  EXPECT_EQ(Crlf("[Result]\nUpdate FW\n"
                 "Hub_2 Skip to Update FW\n"
                 "Hub_1 Update FW Failed\n"
                 "return code=3\n"),
            Result());
  std::string log = DebugLog();
  EXPECT_NE(std::string::npos, log.find(Crlf("Do Update FW Skip this Hub[2]\n")));
  EXPECT_NE(std::string::npos, log.find(Crlf("Do Update FW Hub[1]\nShareSPIType: 1\n")));
}

TEST_F(Update, ShareRuleWithOneHubAtDepthZero) {
  ctx.AppSettings.SPIShareType = 1;
  SetChain({{0, 0, "A.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  // The last hub is skipped unless it is at depth 0, so this single hub is written, with share 1.
  // Its failure sets bits 0 and 1, giving 3, although no second hub is listed.
  Enumerate({{"hubs", {Hub10(0, 0, 0x14)}}});
  EXPECT_EQ(3, Run());
  auto calls = UpdateCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(1, calls[0]["share"]);
  // HUBNumber 1: the last hub (index 0) is the one the skip line names.
  EXPECT_EQ(Crlf("[Result]\nUpdate FW\nHub_1 Skip to Update FW\nreturn code=3\n"), Result());
}

TEST_F(Update, SharedNotFoundSetsBothBits) {
  ctx.AppSettings.SPIShareType = 1;
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0553));
  // A.BIN is refused for the three hubs that are not skipped, and a shared failure sets two bits:
  // hub 3 gives 0x0C, hub 2 gives 0x06 and hub 1 gives 0x03. Together they make 0x0F; the skipped
  // hub 4 adds nothing of its own.
  Enumerate({{"hubs", {Hub10(0, 0), Hub10(0, 0), Hub10(1, 1), Hub10(1, 2)}}});
  // Hub 4 at depth 1 is skipped; hub 3 (HubCount - 2) shares; hub 2 at depth
  // 0 shares; hub 1 at depth 0 shares.
  EXPECT_EQ(0x0F, Run());
  EXPECT_EQ(0u, console.find("Device(4) Skip to Update FW\n"
                             "Device(3): Tool do not find match bin file.\n"));
}

// The share rule by itself, as the update and HubFWCheck's plan both take
// it: the role of each listed hub (the hub before the last one wins over
// depth 0), and the result pass's own test, which looks at HUBNumber where
// the update looks at the depth.
TEST(ShareRule, RolesAndTheResultPassTest) {
  // depths and roles are read with the same index and the hub count comes from depths, so both
  // lists must have the same length.
  struct Row {
    uint8_t share;
    std::vector<uint8_t> depths; // of the listed hubs, first listed first
    std::vector<ShareRole> roles;
  };
  using enum ShareRole;
  // In the second row the count is 4: index 3 is last and at depth 1, so SkipLast; index 2 is
  // count - 2, so BeforeLast; indexes 0 and 1 are at depth 0. In {1, 0} the last hub becomes
  // AtDepth0, since depth 0 exempts it from the skip. In {0, 0} index 0 meets both tests and
  // BeforeLast wins.
  const Row rows[] = {
      {0, {0, 0, 1, 1}, {None, None, None, None}},
      {1, {0, 0, 1, 1}, {AtDepth0, AtDepth0, BeforeLast, SkipLast}},
      {1, {1, 1, 1}, {None, BeforeLast, SkipLast}},
      {1, {1, 0}, {BeforeLast, AtDepth0}},
      {1, {0, 0}, {BeforeLast, AtDepth0}},
      {1, {0}, {AtDepth0}},
      {1, {1}, {SkipLast}},
  };
  for (const Row& row : rows) {
    AppSettings s;
    s.SPIShareType = row.share;
    int count = static_cast<int>(row.depths.size());
    for (int i = 0; i < count; ++i) {
      HubInfo hub = fwtest::MakeHub(QZ, 0x0601, 0, 10, row.depths[static_cast<size_t>(i)], 1);
      ShareRole role = ShareRoleOf(s, hub, i, count);
      EXPECT_EQ(role, row.roles[static_cast<size_t>(i)]) << "hub " << i << " of " << count;
      EXPECT_EQ(ShareSPIType(role), role == BeforeLast || role == AtDepth0 ? 1 : 0);
    }
  }

  AppSettings s;
  s.SPIShareType = 1;
  // Entry HUBNumber is the hub at index HUBNumber - 1: with 2, index 1 passes and index 2 does
  // not, even as the last of three. Unlike ShareRoleOf, ResultPassSkips is given no hub, so it
  // cannot take the depth into account.
  s.HUBNumber = 2;
  EXPECT_TRUE(ResultPassSkips(s, 1, 2));  // whatever the last hub's depth
  EXPECT_FALSE(ResultPassSkips(s, 0, 2)); // only the last listed hub
  EXPECT_FALSE(ResultPassSkips(s, 2, 3)); // the last hub, but not entry HUBNumber
  s.SPIShareType = 0;
  EXPECT_FALSE(ResultPassSkips(s, 1, 2));
}

// The decision for each hub, taken in the update's order as HubFWCheck's
// plan takes it: no library call, and the bits each hub adds are the bits
// the update returns once its writes have run (here hub 1's fails).
TEST_F(Update, DecisionsAloneWriteNothingAndGiveTheUpdatesMask) {
  ctx.AppSettings.SPIShareType = 1;
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  json unknown = BenchHub(0x1234, 0x5678, 0x0100, 10, 0, 0);
  Enumerate({{"hubs", {Hub10(0, 0, 0x12), unknown, Hub10(1, 1), Hub10(1, 2)}}});
  struct Expect {
    UpdateStep step;
    uint8_t shareSPIType;
    uint32_t failureBits;
    bool writeFails;
  };
  const Expect expect[] = {
      {UpdateStep::ShareSkip, 0, 0, false},  // hub 4: the last listed, at depth 1
      {UpdateStep::Write, 1, 0b1100, false}, // hub 3: before the last
      {UpdateStep::NoImage, 1, 0b0110, false},
      {UpdateStep::Write, 1, 0b0011, true}, // hub 1: its write fails
  };
  ImagePath path = {};
  ImageCatalogue catalogue;
  ImageChoiceObserver consoleOnly;
  uint32_t mask = 0;
  for (int i = 3; i >= 0; --i) {
    const Expect& e = expect[3 - i];
    SCOPED_TRACE("hub " + std::to_string(i + 1));
    HubUpdate d = DecideHubUpdate(ctx, i, 4, path, catalogue, consoleOnly);
    EXPECT_EQ(d.Step, e.step);
    EXPECT_EQ(d.ShareSPIType, e.shareSPIType);
    EXPECT_EQ(d.FailureBits, e.failureBits);
    EXPECT_EQ(FailureBitsOf(d, false), d.Step == UpdateStep::NoImage ? e.failureBits : 0u);
    EXPECT_EQ(FailureBitsOf(d, true), d.Step == UpdateStep::ShareSkip ? 0u : e.failureBits);
    mask |= FailureBitsOf(d, e.writeFails);
  }
  EXPECT_TRUE(UpdateCalls().empty());
  EXPECT_EQ(static_cast<int32_t>(mask), Run());
  EXPECT_EQ(2u, UpdateCalls().size());
}

TEST_F(Update, NeighbourBitOfTheThirtySecondHubWrapsToBitZero) {
  ctx.AppSettings.SPIShareType = 1;
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  json hubs = json::array();
  for (int i = 0; i < 31; ++i)
    hubs.push_back(Hub10(1, i + 1));
  // The last hub is at depth 0; at depth 1 it would be skipped and could not fail. Its 0x12 is the
  // single failure among the 32 hubs.
  hubs.push_back(Hub10(0, 0, 0x12));
  Enumerate({{"hubs", hubs}});
  ASSERT_EQ(32, ctx.HubInfoList.HubCount);
  // Hub 32 sets bit 31, 0x80000000. Its neighbour bit would be 32, which wraps to bit 0, so the
  // mask is 0x80000001.
  EXPECT_EQ(static_cast<int32_t>(0x80000001u), Run());
  auto calls = UpdateCalls();
  ASSERT_EQ(32u, calls.size());
  EXPECT_EQ(31, calls[0]["index"]);
  EXPECT_EQ(1, calls[0]["share"]);
  EXPECT_EQ(30, calls[1]["index"]);
  EXPECT_EQ(1, calls[1]["share"]);
  // Index 30 shares because it is HubCount - 2; index 29 is at depth 1 and is written unshared.
  EXPECT_EQ(29, calls[2]["index"]);
  EXPECT_EQ(0, calls[2]["share"]);
  std::string result = Result();
  EXPECT_NE(std::string::npos, result.find(Crlf("Hub_32 Update FW Failed\n")));
  EXPECT_NE(std::string::npos, result.find(Crlf("Hub_31 Update FW successfully\n")));
  // Hub 1 was written, but its bit is the neighbour bit of hub 32.
  EXPECT_NE(std::string::npos, result.find(Crlf("Hub_1 Update FW Failed\n")));
  // 0x80000001 read as a signed 32-bit number is -2147483648 + 1.
  EXPECT_NE(std::string::npos, result.find(Crlf("return code=-2147483647\n")));
}

TEST_F(Update, ReportedCountAboveTheListIsNeverCompleteSuccess) {
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  json hubs = json::array();
  for (int i = 0; i < 32; ++i)
    hubs.push_back(Hub10(i ? 1 : 0, i));
  // The reported count is 40 while the list holds 32 hubs. The update stays within the list: it
  // makes 32 writes, starting at Hub_32, and returns 0.
  Enumerate({{"hubs", hubs}, {"hubCount", 40}});
  ASSERT_EQ(40, ctx.HubInfoList.HubCount);
  EXPECT_EQ(0, Run());
  EXPECT_EQ(32u, UpdateCalls().size());
  // A return value of 0 is not enough for the closing message: 32 hubs were written, but 40 were
  // reported.
  EXPECT_EQ(std::string::npos, console.find("Completely"));
  EXPECT_EQ(0u, Result().find(Crlf("[Result]\nUpdate FW\nHub_32 Update FW successfully\n")));
}

// --- the colours of the update, as a terminal shows them ---

const std::string BannerMarked = "Please wait while FW is updated...\n"
                                 "<E0>---------------------------------------------------\n"
                                 "|  DO NOT DISCONNECT THE AC ADAPTER OR USB CABLE  |\n"
                                 "---------------------------------------------------\n<07>";

class UpdateColours : public fwtest::FirmwareTest {
protected:
  // The console text of one update, marked (compare with Shown).
  std::string RunMarked() {
    CaptureConsole();
    status = DoUpdateFW(ctx, resultFile);
    return MarkedConsole();
  }
  int32_t status = -1;
};

// Hub 3 skips its image, hub 2 is at the level of its image, hub 1 is
// written and fails: the skip line comes after the reset, the warning alone
// is red, and there is no closing message.
TEST_F(UpdateColours, OutcomesOfEachKind) {
  AddTarget(QZ, 0x0601, 0x0531);
  AddTarget(QZ, 0x0602, 0x0D12);
  ctx.AppSettings.FWCompare = 1;
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}, {1, 2, "x.bin"}});
  // With FWCompare on, hub 1 has to be older than its image to reach the write: the image says
  // 0x0200, the hub 0x0100.
  PutImage("A.BIN", Image(16).Header(0x0D12).Version0D12(0x0200, false));
  PutImage("B.BIN", Image(16).Header(0x0531));
  json failing = BenchHub(QZ, 0x0602, 0x0100, 3);
  failing["updateResult"] = 0x12;
  Enumerate({{"hubs",
              {failing, BenchHub(QZ, 0x0601, 0x0100, 10, 1, 1),
               BenchHub(QZ, 0x0601, 0x0100, 10, 1, 2)}}});

  std::string console = RunMarked();
  EXPECT_EQ(1, status);
  // For Device(3) the green is set and reset with nothing in between, so its line shows in normal
  // colours. The same-level message is reset after its text, ahead of the banner.
  EXPECT_EQ(Shown("<2F><07>Device(3) Skip x.bin to Update FW\n"
                  "<2F>Device(2) firmware version is at the same level. Update is unnecessary.\n\n"
                  "<07>" +
                  BannerMarked +
                  "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                  "<0C> => Warning!!! Upgrade FW Failed Write_ERROR!!!\n\a\a\a<07>"),
            console);
}

TEST_F(UpdateColours, NewerHubAndClosingSuccess) {
  AddTarget(QZ, 0x0601, 0x0531);
  AddTarget(QZ, 0x0457, 0x0D12);
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0D12));
  PutImage("B.BIN", Image(16).Header(0x0531));
  Enumerate({{"hubs", {BenchHub(QZ, 0x0457, 0x9013, 1), BenchHub(QZ, 0x0601, 0x0100, 9, 1, 1)}}});

  // FWCompare off: both are written; the closing message is black on green.
  std::string console = RunMarked();
  EXPECT_EQ(0, status);
  EXPECT_EQ(Shown(BannerMarked + "Device(2) Update .\\Binfile\\\\B.BIN In Progress...\n"
                                 "Device(2): Update FW => SUCCESS\n"
                                 "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                                 "Device(1): Update FW => SUCCESS\n"
                                 "<20>\nFirmware Update Completely\n"
                                 "Please Power-Cycle your device for the update to take effect!\n\n"
                                 "<07>"),
            console);

  // FWCompare on: the type-1 hub is newer, in white on green like the
  // same-level message.
  ctx.AppSettings.FWCompare = 1;
  console = RunMarked();
  EXPECT_EQ(0, status);
  EXPECT_EQ(
      0u, console.find(Shown(
              "<2F>Device(2) firmware version is at the same level. Update is unnecessary.\n\n<07>"
              "<2F>Device(1) firmware version is newer. Update is unnecessary.\n\n<07>"
              "<20>\nFirmware Update Completely\n")))
      << console;
}

// A write of seconds: its elapsed time counts under its progress line and
// is erased before the outcome; a quick write shows no count. (Redirected
// output never gets it: tests/e2e/Firmware_test.cpp.)
TEST_F(UpdateColours, ASlowWriteShowsTheElapsedSecondsUntilItsOutcome) {
  AddTarget(QZ, 0x0601, 0x0531);
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  PutImage("B.BIN", Image(16).Header(0x0531));
  json slow = BenchHub(QZ, 0x0601, 0x0100, 10, 1, 1);
  // 2300 ms is long enough for the count to reach 1 or 2 seconds before the outcome. Hub 1 has no
  // delay and shows no count.
  slow["updateMs"] = 2300;
  slow["updateResult"] = 0x12;
  Enumerate({{"hubs", {BenchHub(QZ, 0x0601, 0x0100, 10), slow}}});

  std::string console = RunMarked();
  if (Shown("<07>").empty()) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(2, status);
  EXPECT_NE(console.find("B.BIN In Progress...\n\r  1 s"), std::string::npos) << console;
  int seconds = 0;
  // WithoutProgress takes the count out of the text and hands back its seconds. The marks are
  // compared as they stand, without Shown, since the skip above has ruled out a host that shows no
  // colours.
  EXPECT_EQ(BannerMarked + "Device(2) Update .\\Binfile\\\\B.BIN In Progress...\n"
                           "<0C> => Warning!!! Upgrade FW Failed Write_ERROR!!!\n\a\a\a<07>"
                           "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                           "Device(1): Update FW => SUCCESS\n",
            stagetest::WithoutProgress(console, seconds))
      << console;
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, 2);
}

} // namespace
