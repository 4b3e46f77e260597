// The version check on hand-filled contexts, and the flash version report
// through the simulated library.
#include <gtest/gtest.h>

#include "HubFixture.h"
#include "hub/Hub.h"

using hubtest::BenchHub;
using hubtest::Crlf;
using nlohmann::json;

namespace {

// The result file of the run under test, as the updater writes it.
ResultFileSink resultFile;

// Checks the return codes, result files and logs of two reports. For the version check, tests fill
// ctx with AddHub and set the two module versions; for the flash report, they write a simulated
// bench and set HUBNumber, and the report enumerates the hubs itself. Settings and bench must be
// in place before the call. CaptureConsole goes before the call and Console after it, where a test
// looks at or silences the output. The reports share one result sink at file level, while ctx
// comes from the fixture.
class VersionCheck : public hubtest::HubStageTest {
protected:
  void AddHub(uint16_t vid, uint16_t pid, uint16_t fwVer) {
    // Appends at HubCount and raises it, so the first hub added is Hub1 in the reports. Callers
    // add at most MaxHubs, the size of the list.
    HubInfo& hub = ctx.HubInfoList.Hubs[ctx.HubInfoList.HubCount++];
    hub.VID = vid;
    hub.PID = pid;
    hub.FWVer = fwVer;
  }
};

TEST_F(VersionCheck, WritesTheLastHubFirstWithLowerCaseVersion) {
  AddHub(0x5A3C, 0x0458, 0x9ABC);
  AddHub(0xABCD, 0x0A0B, 0xDEF0);
  CaptureConsole();
  // No module version is set here, so both hubs count as newer and the status is 1. Nothing goes
  // to the console. Ids are printed in upper case and versions in lower case, which the letters in
  // these values make visible.
  EXPECT_EQ(DoCheckFWVersion(ctx, resultFile), 1);
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(Result(), Crlf("[Result]\nGet hub success\n"
                           "Hub2_VID=ABCD\nHub2_PID=0A0B\nHub2_FWVer=def0\n"
                           "Device[2] firmware version is the newer.\n"
                           "Hub1_VID=5A3C\nHub1_PID=0458\nHub1_FWVer=9abc\n"
                           "Device[1] firmware version is the newer.\n"
                           "return code=1\n"));
  EXPECT_EQ(DebugLog(), "DoCheckFWVersion()\r\n");
}

struct ExpectCase {
  const char* name;
  std::vector<uint16_t> versions; // of hub 1, 2, ...
  uint16_t moduleFWVer1, moduleFWVer2;
  const char* result; // FWVersionResult.txt, with LF line ends
  int32_t status;
};

// Hub 1 is compared with ModuleFWVer1, hub 2 with ModuleFWVer2 and a third hub with zero. An equal
// hub gets a "same" line, a higher one a "newer" line and a lower one no line. One equal or higher
// hub is enough for status 1: 0x9012 is below 0x9013, but 0x0200 equals 0x0200, so the second row
// returns 1. It is 0 when every hub is below. In compared_unsigned, 0x8000 is newer than 0x7FFF;
// as signed 16-bit numbers it would be lower.
const ExpectCase ExpectCases[] = {
    {"no_module_zero_version_is_same",
     {0x0000, 0x0001},
     0x0000,
     0x0000,
     "[Result]\nGet hub success\n"
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=0001\n"
     "Device[2] firmware version is the newer.\n"
     "Hub1_VID=5A3C\nHub1_PID=0601\nHub1_FWVer=0000\n"
     "Device[1] firmware version is the same.\n"
     "return code=1\n",
     1},
    {"module_first_below_second_equal",
     {0x9012, 0x0200},
     0x9013,
     0x0200,
     "[Result]\nGet hub success\n"
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=0200\n"
     "Device[2] firmware version is the same.\n"
     "Hub1_VID=5A3C\nHub1_PID=0601\nHub1_FWVer=9012\n"
     "return code=1\n",
     1},
    {"module_first_above",
     {0x9014},
     0x9013,
     0x0000,
     "[Result]\nGet hub success\n"
     "Hub1_VID=5A3C\nHub1_PID=0601\nHub1_FWVer=9014\n"
     "Device[1] firmware version is the newer.\n"
     "return code=1\n",
     1},
    {"module_every_hub_below",
     {0x9012, 0x01FF},
     0x9013,
     0x0200,
     "[Result]\nGet hub success\n"
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=01ff\n"
     "Hub1_VID=5A3C\nHub1_PID=0601\nHub1_FWVer=9012\n"
     "return code=0\n",
     0},
    {"compared_unsigned",
     {0x8000, 0x7FFF},
     0x7FFF,
     0x8000,
     "[Result]\nGet hub success\n"
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=7fff\n"
     "Hub1_VID=5A3C\nHub1_PID=0601\nHub1_FWVer=8000\n"
     "Device[1] firmware version is the newer.\n"
     "return code=1\n",
     1},
    {"third_hub_compared_with_zero",
     {0x0001, 0x0001, 0x0000},
     0x9013,
     0x0200,
     "[Result]\nGet hub success\n"
     "Hub3_VID=5A3C\nHub3_PID=0601\nHub3_FWVer=0000\n"
     "Device[3] firmware version is the same.\n"
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=0001\n"
     "Hub1_VID=5A3C\nHub1_PID=0601\nHub1_FWVer=0001\n"
     "return code=1\n",
     1},
    {"second_expectation_only_for_hub2",
     {0x0100, 0x0100},
     0x0000,
     0x0101,
     "[Result]\nGet hub success\n"
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=0100\n"
     "Hub1_VID=5A3C\nHub1_PID=0601\nHub1_FWVer=0100\n"
     "Device[1] firmware version is the newer.\n"
     "return code=1\n",
     1},
};

class ExpectedVersions : public VersionCheck, public testing::WithParamInterface<ExpectCase> {};

TEST_P(ExpectedVersions, ComparesEachHubWithItsPosition) {
  const ExpectCase& c = GetParam();
  // Order matters: the position in versions decides which expectation a hub is compared with.
  for (uint16_t v : c.versions)
    AddHub(0x5A3C, 0x0601, v);
  ctx.AppSettings.ModuleFWVer1 = c.moduleFWVer1;
  ctx.AppSettings.ModuleFWVer2 = c.moduleFWVer2;
  EXPECT_EQ(DoCheckFWVersion(ctx, resultFile), c.status);
  EXPECT_EQ(Result(), Crlf(c.result));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpectedVersions, testing::ValuesIn(ExpectCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(VersionCheck, HubCountAboveTheListReadsOnly32Hubs) {
  for (int i = 0; i < MaxHubs; ++i)
    AddHub(0x5A3C, 0x0601, static_cast<uint16_t>(i));
  // The list is full with 32 hubs but the count claims 200, so the report has to limit its loop by
  // the list's size and not by the count.
  ctx.HubInfoList.HubCount = 200;
  // Puts hub 1 below its expectation, so its version is followed directly by the return code. The
  // status is still 1, because later hubs such as hub 3 with version 2 are above zero.
  ctx.AppSettings.ModuleFWVer1 = 0xFFFF;
  EXPECT_EQ(DoCheckFWVersion(ctx, resultFile), 1);
  std::string result = Result();
  EXPECT_EQ(result.rfind("[Result]\r\nGet hub success\r\nHub32_VID=5A3C\r\n", 0), 0u) << result;
  EXPECT_EQ(result.find("Hub33_"), std::string::npos);
  EXPECT_NE(result.find("Hub1_FWVer=0000\r\nreturn code=1\r\n"), std::string::npos);
}

// --- the flash version report ---

struct FlashCase {
  const char* name;
  int hubNumber;
  // May be shorter or longer than hubNumber, which alone decides how many positions are reported.
  std::vector<const char*> flashVersions; // of the hubs found
  const char* result;                     // Version_HubSPI.txt, with LF line ends
  const char* log;                        // the debug log, with LF line ends
  int32_t status;
};

// A version of zero is a failure, and position p sets bit p - 1: hub 2 gives 2, hubs 2 and 3 give
// 2 + 4 = 6. Positions are written and logged from the highest down. The exemption clears the
// failure of the last position when the hubs found differ in number from hubNumber and position
// hubNumber - 1 has 0x0050. With three positions that is hub 2, so 0x0050 at hub 1 doesn't help. A
// single position has none before it and is never exempt.
const FlashCase FlashCases[] = {
    {"second_of_two_unreadable",
     2,
     {"0x0123", "0x0000"},
     "[Result]\nGet FW Version of Chip\n"
     "Hub_2_FW_Ver=0000\n"
     "Hub_1_FW_Ver=0123\n"
     "return code=2\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "Fail HubIdx: 2\n"
     "DoGetSPIFWVersion() ReturndwError: 2\n",
     2},
    {"both_readable",
     2,
     {"0x0123", "0xABCD"},
     "[Result]\nGet FW Version of Chip\n"
     "Hub_2_FW_Ver=ABCD\n"
     "Hub_1_FW_Ver=0123\n"
     "return code=0\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "DoGetSPIFWVersion() ReturndwError: 0\n",
     0},
    {"exemption_one_of_two",
     2,
     {"0x0050"},
     "[Result]\nGet FW Version of Chip\n"
     "Hub_2_FW_Ver=0000\n"
     "Hub_1_FW_Ver=0050\n"
     "return code=0\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "DoGetSPIFWVersion() ReturndwError: 0\n",
     0},
    {"exemption_covers_an_unreadable_hub",
     3,
     {"0x0001", "0x0050", "0x0000", "0x0000"},
     "[Result]\nGet FW Version of Chip\n"
     "Hub_3_FW_Ver=0000\n"
     "Hub_2_FW_Ver=0050\n"
     "Hub_1_FW_Ver=0001\n"
     "return code=0\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "DoGetSPIFWVersion() ReturndwError: 0\n",
     0},
    {"no_exemption_when_all_found",
     2,
     {"0x0050", "0x0000"},
     "[Result]\nGet FW Version of Chip\n"
     "Hub_2_FW_Ver=0000\n"
     "Hub_1_FW_Ver=0050\n"
     "return code=2\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "Fail HubIdx: 2\n"
     "DoGetSPIFWVersion() ReturndwError: 2\n",
     2},
    {"no_exemption_other_position",
     3,
     {"0x0050"},
     "[Result]\nGet FW Version of Chip\n"
     "Hub_3_FW_Ver=0000\n"
     "Hub_2_FW_Ver=0000\n"
     "Hub_1_FW_Ver=0050\n"
     "return code=6\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "Fail HubIdx: 3\n"
     "Fail HubIdx: 2\n"
     "DoGetSPIFWVersion() ReturndwError: 6\n",
     6},
    {"n1_never_exempt",
     1,
     {"0x0000", "0x0050"},
     "[Result]\nGet FW Version of Chip\n"
     "Hub_1_FW_Ver=0000\n"
     "return code=1\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "Fail HubIdx: 1\n"
     "DoGetSPIFWVersion() ReturndwError: 1\n",
     1},
    {"n0_no_hub_lines",
     0,
     {"0x0000"},
     "[Result]\nGet FW Version of Chip\n"
     "return code=0\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "DoGetSPIFWVersion() ReturndwError: 0\n",
     0},
    {"no_hub_sets_every_position",
     3,
     {},
     "[Result]\nGet FW Version of Chip\n"
     "Hub_3_FW_Ver=0000\n"
     "Hub_2_FW_Ver=0000\n"
     "Hub_1_FW_Ver=0000\n"
     "return code=7\n",
     "1.3 GetEnumDevices()\nDoGetSPIFWVersion()\n"
     "Fail HubIdx: 3\n"
     "Fail HubIdx: 2\n"
     "Fail HubIdx: 1\n"
     "DoGetSPIFWVersion() ReturndwError: 7\n",
     7},
};

class FlashBench : public hubtest::HubStageTest {
protected:
  void SetFlashBench(const std::vector<const char*>& versions, json extra = json::object()) {
    json hubs = json::array();
    for (const char* v : versions) {
      // The firmware version is fixed at 0x1111, unlike the flash versions used here, so a report
      // of the wrong one would show in the result.
      json hub = BenchHub("0x5A3C", "0x0601", "0x1111");
      hub["flashVer"] = v;
      hubs.push_back(hub);
    }
    // The hubs are added to the caller's extra members, which lets a test set hubCount apart from
    // the number of hubs in the array.
    extra["hubs"] = hubs;
    SetBench(extra);
  }
};

class FlashReport : public FlashBench, public testing::WithParamInterface<FlashCase> {};

TEST_P(FlashReport, ReportsEveryConfiguredPosition) {
  const FlashCase& c = GetParam();
  SetFlashBench(c.flashVersions);
  ctx.AppSettings.HUBNumber = static_cast<uint8_t>(c.hubNumber);
  CaptureConsole();
  EXPECT_EQ(DoGetSPIFWVersion(ctx, resultFile), c.status);
  std::string console = Console();

  EXPECT_EQ(Result(), Crlf(c.result));
  // The log opens with the enumeration's own line, so the report has to enumerate before it reads
  // any version.
  EXPECT_EQ(DebugLog(), Crlf(c.log));
  // With an empty bench the message is the whole console output, yet the report is still written,
  // with zeros at the configured positions.
  if (c.flashVersions.empty())
    EXPECT_EQ(console, "!!!No device found!\n");
  else
    EXPECT_NE(console.find(" device"), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashReport, testing::ValuesIn(FlashCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

using FlashReportLimits = FlashBench;

std::vector<const char*> Versions(int count, const char* version) {
  return std::vector<const char*>(static_cast<size_t>(count), version);
}

TEST_F(FlashReportLimits, FailureAtPosition32IsANegativeReturnCode) {
  SetFlashBench(Versions(31, "0x0100"));
  // One position more than the 31 hubs on the bench. Position 32 sets bit 31, the sign bit, so the
  // mask 0x80000000 is INT32_MIN as a signed return code. The result file shows it in decimal and
  // the debug log in hexadecimal.
  ctx.AppSettings.HUBNumber = 32;
  CaptureConsole();
  EXPECT_EQ(DoGetSPIFWVersion(ctx, resultFile), INT32_MIN);
  (void)Console();
  std::string result = Result();
  EXPECT_EQ(
      result.rfind(
          "[Result]\r\nGet FW Version of Chip\r\nHub_32_FW_Ver=0000\r\nHub_31_FW_Ver=0100\r\n", 0),
      0u)
      << result;
  EXPECT_NE(result.find("\r\nreturn code=-2147483648\r\n"), std::string::npos) << result;
  EXPECT_NE(DebugLog().find("DoGetSPIFWVersion() ReturndwError: 80000000\r\n"), std::string::npos);
}

TEST_F(FlashReportLimits, ThirtyTwoMissingHubsSetEveryBit) {
  SetFlashBench({});
  ctx.AppSettings.HUBNumber = 32;
  CaptureConsole();
  // 32 failures fill the mask to 0xFFFFFFFF, which is -1 as a signed 32-bit number.
  EXPECT_EQ(DoGetSPIFWVersion(ctx, resultFile), -1);
  (void)Console();
  EXPECT_NE(Result().find("Hub_1_FW_Ver=0000\r\nreturn code=-1\r\n"), std::string::npos);
}

// HUBNumber above 32: every configured position is reported, those beyond the
// list as 0000, and their failure is folded into bit 31, the last bit.
TEST_F(FlashReportLimits, PositionsBeyondTheListFailInTheLastBit) {
  SetFlashBench(Versions(32, "0x0100"));
  ctx.AppSettings.HUBNumber = 40;
  CaptureConsole();
  // Positions 33 to 40 fail and share bit 31, so the code is the same as for a failure of position
  // 32 alone. The log is what tells them apart.
  EXPECT_EQ(DoGetSPIFWVersion(ctx, resultFile), INT32_MIN);
  std::string console = Console();
  EXPECT_NE(
      console.find("!!!Error HUBNumber 40 is above 32, hubs above 32 are reported as failed!\n"),
      std::string::npos)
      << console;

  EXPECT_EQ(Result(), Crlf("[Result]\nGet FW Version of Chip\n"
                           "Hub_40_FW_Ver=0000\n"
                           "Hub_39_FW_Ver=0000\n"
                           "Hub_38_FW_Ver=0000\n"
                           "Hub_37_FW_Ver=0000\n"
                           "Hub_36_FW_Ver=0000\n"
                           "Hub_35_FW_Ver=0000\n"
                           "Hub_34_FW_Ver=0000\n"
                           "Hub_33_FW_Ver=0000\n"
                           "Hub_32_FW_Ver=0100\n"
                           "Hub_31_FW_Ver=0100\n"
                           "Hub_30_FW_Ver=0100\n"
                           "Hub_29_FW_Ver=0100\n"
                           "Hub_28_FW_Ver=0100\n"
                           "Hub_27_FW_Ver=0100\n"
                           "Hub_26_FW_Ver=0100\n"
                           "Hub_25_FW_Ver=0100\n"
                           "Hub_24_FW_Ver=0100\n"
                           "Hub_23_FW_Ver=0100\n"
                           "Hub_22_FW_Ver=0100\n"
                           "Hub_21_FW_Ver=0100\n"
                           "Hub_20_FW_Ver=0100\n"
                           "Hub_19_FW_Ver=0100\n"
                           "Hub_18_FW_Ver=0100\n"
                           "Hub_17_FW_Ver=0100\n"
                           "Hub_16_FW_Ver=0100\n"
                           "Hub_15_FW_Ver=0100\n"
                           "Hub_14_FW_Ver=0100\n"
                           "Hub_13_FW_Ver=0100\n"
                           "Hub_12_FW_Ver=0100\n"
                           "Hub_11_FW_Ver=0100\n"
                           "Hub_10_FW_Ver=0100\n"
                           "Hub_9_FW_Ver=0100\n"
                           "Hub_8_FW_Ver=0100\n"
                           "Hub_7_FW_Ver=0100\n"
                           "Hub_6_FW_Ver=0100\n"
                           "Hub_5_FW_Ver=0100\n"
                           "Hub_4_FW_Ver=0100\n"
                           "Hub_3_FW_Ver=0100\n"
                           "Hub_2_FW_Ver=0100\n"
                           "Hub_1_FW_Ver=0100\n"
                           "return code=-2147483648\n"));
  std::string log = DebugLog();
  EXPECT_NE(log.find("HUBNumber 40 is above 32, positions above 32 fail in bit 31\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("Fail HubIdx: 40\r\n"), std::string::npos);
  EXPECT_NE(log.find("Fail HubIdx: 33\r\n"), std::string::npos);
  // Hub 32 has a version and must not be logged, although its bit is set by the positions above
  // it.
  EXPECT_EQ(log.find("Fail HubIdx: 32\r\n"), std::string::npos);
}

TEST_F(FlashReportLimits, HubNumberAboveTheListWithNoHubSetsEveryBit) {
  SetFlashBench({});
  // The largest value of an 8-bit HUBNumber. Positions 1 to 31 set their own bits and 32 to 255
  // share bit 31, so the code is -1 again.
  ctx.AppSettings.HUBNumber = 255;
  CaptureConsole();
  EXPECT_EQ(DoGetSPIFWVersion(ctx, resultFile), -1);
  (void)Console();
  std::string result = Result();
  EXPECT_EQ(result.rfind("[Result]\r\nGet FW Version of Chip\r\nHub_255_FW_Ver=0000\r\n", 0), 0u);
  EXPECT_NE(result.find("Hub_1_FW_Ver=0000\r\nreturn code=-1\r\n"), std::string::npos);
}

// The exemption looks at position N - 2; beyond the list it reads no hub.
TEST_F(FlashReportLimits, ExemptionCanHoldThroughThe32ndHub) {
  std::vector<const char*> versions = Versions(32, "0x0100");
  // Index 31 is hub 32, the position just before the last one when HUBNumber is 33. The bench has
  // 32 hubs and not 33, so the exemption holds and position 33, reported as 0000, doesn't fail.
  // This is the highest HUBNumber for which that position is still in the list.
  versions[31] = "0x0050";
  SetFlashBench(versions);
  ctx.AppSettings.HUBNumber = 33;
  CaptureConsole();
  EXPECT_EQ(DoGetSPIFWVersion(ctx, resultFile), 0);
  (void)Console();
  EXPECT_EQ(
      Result().rfind(
          "[Result]\r\nGet FW Version of Chip\r\nHub_33_FW_Ver=0000\r\nHub_32_FW_Ver=0050\r\n", 0),
      0u);
}

// A library that writes records beyond the count it reports: the report reads
// the FWVer of every configured position within the list, counted or not.
struct BeyondCountCase {
  const char* name;
  int hubCount; // the count the library reports
  std::vector<const char*> flashVersions;
  int hubNumber;
  const char* result; // Version_HubSPI.txt, with LF line ends
  int32_t status;
};

// The count doesn't limit what is read. In the first row one hub is counted, but position 2 still
// shows 0x0456 from the second record, and the status is 0. The exemption also works from an
// uncounted record: with three positions, hub 2 has 0x0050. An uncounted record of zero is still a
// failure, so hub 2 gives 2 in the third row.
const BeyondCountCase BeyondCountCases[] = {
    {"uncounted_record_is_reported",
     1,
     {"0x0123", "0x0456"},
     2,
     "[Result]\nGet FW Version of Chip\nHub_2_FW_Ver=0456\nHub_1_FW_Ver=0123\nreturn code=0\n",
     0},
    {"uncounted_record_gives_the_exemption",
     1,
     {"0x0001", "0x0050", "0x0000"},
     3,
     "[Result]\nGet FW Version of Chip\nHub_3_FW_Ver=0000\nHub_2_FW_Ver=0050\nHub_1_FW_Ver=0001\n"
     "return code=0\n",
     0},
    {"uncounted_zero_record_fails",
     1,
     {"0x0123", "0x0000"},
     2,
     "[Result]\nGet FW Version of Chip\nHub_2_FW_Ver=0000\nHub_1_FW_Ver=0123\nreturn code=2\n",
     2},
    {"no_hub_counted_records_still_read",
     0,
     {"0x0123", "0x0456"},
     2,
     "[Result]\nGet FW Version of Chip\nHub_2_FW_Ver=0456\nHub_1_FW_Ver=0123\nreturn code=0\n",
     0},
};

class FlashReportBeyondCount : public FlashBench,
                               public testing::WithParamInterface<BeyondCountCase> {};

TEST_P(FlashReportBeyondCount, ReadsTheRecordOfEachPosition) {
  const BeyondCountCase& c = GetParam();
  // hubCount overrides the count the simulated library reports, while the bench still holds a
  // record for each version.
  SetFlashBench(c.flashVersions, {{"hubCount", c.hubCount}});
  ctx.AppSettings.HUBNumber = static_cast<uint8_t>(c.hubNumber);
  CaptureConsole();
  EXPECT_EQ(DoGetSPIFWVersion(ctx, resultFile), c.status);
  std::string console = Console();
  if (c.hubCount == 0) {
    // The message follows the count alone: it appears even though records are there and get
    // reported.
    EXPECT_EQ(console, "!!!No device found!\n");
  }
  // Reading past the count must not change the count itself.
  EXPECT_EQ(ctx.HubInfoList.HubCount, c.hubCount);
  EXPECT_EQ(Result(), Crlf(c.result));
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashReportBeyondCount, testing::ValuesIn(BeyondCountCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(FlashReportLimits, LibraryCountAbove32IsCutBeforeTheReport) {
  // The library claims 33 hubs and HUBNumber is 33 as well, but just 32 records fit the list.
  // Position 33 is therefore reported as 0000 and fails in bit 31. Hub 32 has 0x0100, not 0x0050,
  // so no exemption applies.
  SetFlashBench(Versions(32, "0x0100"), {{"hubCount", 33}});
  ctx.AppSettings.HUBNumber = 33;
  CaptureConsole();
  EXPECT_EQ(DoGetSPIFWVersion(ctx, resultFile), INT32_MIN);
  std::string console = Console();
  EXPECT_NE(console.find("!!!Error 33 devices reported, only the first 32 are used!\n"),
            std::string::npos);
  // The stored count is cut to the list's size, so later loops over the count stay within the
  // list.
  EXPECT_EQ(ctx.HubInfoList.HubCount, MaxHubs);
  EXPECT_NE(Result().find("Hub_33_FW_Ver=0000\r\nHub_32_FW_Ver=0100\r\n"), std::string::npos);
}

} // namespace
