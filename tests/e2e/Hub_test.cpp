// The version check (/i) and the flash version report (/fwc) on simulated
// stations: exit status, console text, result file bytes and what the
// program asked of the hub library.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ProgramText.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

using nlohmann::json;
using station::RunResult;
using station::Station;
using testfiles::Crlf;

namespace {

using namespace updatestations::hub;

// Stands before the device listing in the /i runs. The /fwb and /fwc tests compare or match the
// console text from its first byte, so for those two modes any banner would be a failure.
const std::string& Banner = programtext::StartBanner;

// The target table that Targets loads, as the library receives it: the
// count, then 100 entries of 7 bytes (little-endian ID, header, section).
std::string TargetsHex() {
  // Four, two and one bytes of data, but a compiler normally pads this struct to 8 bytes. The
  // table is therefore built byte by byte below; copying whole structs would shift each entry
  // after the first.
  struct Entry {
    uint32_t id;
    uint16_t header;
    uint8_t section;
  };
  // The ID holds the vendor in its upper half and the product in its lower half: 0x5A3C0457 is the
  // hub listed as 5A3C/0457. Both entries, and their order, must follow Targets.
  const Entry entries[] = {{0x5A3C0457, 0x9000, 2}, {0x5A3C0601, 0x0531, 3}};
  // 1 + 100 * 7 = 701 bytes. The 98 entries that are not filled stay zero, and the comparison
  // covers them too.
  std::vector<uint8_t> bytes(701, 0);
  bytes[0] = 2;
  size_t at = 1;
  for (const Entry& e : entries) {
    // Low byte first: 0x5A3C0457 goes in as 57 04 3C 5A, then header 0x9000 as 00 90, then section
    // 02. After both entries "at" is 15.
    for (int i = 0; i < 4; ++i)
      bytes[at++] = static_cast<uint8_t>(e.id >> (8 * i));
    bytes[at++] = static_cast<uint8_t>(e.header);
    bytes[at++] = static_cast<uint8_t>(e.header >> 8);
    bytes[at++] = e.section;
  }
  // Hex text, because the tests compare it with the "targets" value of a journal entry.
  return testfiles::Hex(bytes);
}

// The console and the result file write the same versions differently: hub 1 is V1.39 here and
// 9013 in FWVersionResult.txt, hub 2 is 0ABC here and 0abc there.
const std::string TwoHubListing =
    "2 devices found:\n"
    "(1)Device, Depth = 0, V/PID = 5A3C/0457, FW Version = V1.39\n"
    "(2)Device, Depth = 1, Port = 3, V/PID = 5A3C/0601, (Q7), FW Version = 0ABC\n";

// A fresh station has the filter driver registered, so the hub stages run.
void Prepare(const Station& s, const std::string& settings, const json& bench) {
  s.SetSettings(settings);
  s.SetBench(bench);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The enumeration calls of the run, in order.
std::vector<json> Enumerations(const Station& s) {
  std::vector<json> calls;
  // The default "" lets an entry without a "call" key pass through the filter as no match instead
  // of throwing.
  for (const json& call : s.Journal())
    if (call.value("call", "") == "QZ_EnumHubInfo" || call.value("call", "") == "QZ_EnumHubFWInfo")
      calls.push_back(call);
  return calls;
}

// The result file lists the hubs from the highest number down, while the console lists them from 1
// up. Both orders are fixed by the expected texts.
TEST(HubVersionCheck, TwoHubsOutsideModuleModeReportHub2First) {
  Station s;
  Prepare(s, "[Misc]\r\nReturnLog=1\r\n" + Targets + TwoHubChain, TwoHubs());
  RunResult r = s.Run({"/i"});

  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, Banner + TwoHubListing + "Initialization() Success\n\n")) << r.out;
  EXPECT_EQ(s.ReadFile("FWVersionResult.txt"),
            Crlf("[Result]\nGet hub success\n"
                 "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=0abc\n"
                 "Device[2] firmware version is the newer.\n"
                 "Hub1_VID=5A3C\nHub1_PID=0457\nHub1_FWVer=9013\n"
                 "Device[1] firmware version is the newer.\n"
                 "return code=1\n"));

  std::vector<json> calls = Enumerations(s);
  // An assertion that ends the test, since calls[0] is read next. It also pins that one /i run
  // enumerates exactly once.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["call"], "QZ_EnumHubInfo");
  EXPECT_EQ(calls[0]["mode"], 1);
  EXPECT_EQ(calls[0]["targets"], TargetsHex());

  std::string log = s.ReadFile("debug_UI.log");
  // The doubled carriage return after "Initialization()" belongs to the expected bytes; the lines
  // checked next end in a plain CR LF.
  EXPECT_TRUE(Contains(log, "1. Initialization()\r\r\n")) << log;
  EXPECT_TRUE(Contains(log, "\r\n1. check fw version\r\nDoCheckFWVersion()\r\n")) << log;
}

// fwVer is the version expected of hub 1 and fw2Ver that of hub 2. hubLines is the part of the
// result file between the fixed head and the return code, and status is both the exit status and
// that return code.
struct ModuleCase {
  const char* name;
  const char* fwVer;
  const char* fw2Ver;
  std::string hubLines;
  int status;
};

// The station's hubs hold 9013 and 0ABC. A hub at or above its expected version gets a "Device"
// line, one below it gets none: expecting 9013 gives "same", 0ABB gives "newer", 9014 and 0ABD
// give nothing. One such line is enough for status 1; with none the status is 0.
const ModuleCase ModuleCases[] = {
    {"first_same_second_below", "9013", "0ABD",
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=0abc\n"
     "Hub1_VID=5A3C\nHub1_PID=0457\nHub1_FWVer=9013\n"
     "Device[1] firmware version is the same.\n",
     1},
    {"first_below_second_newer", "9014", "0ABB",
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=0abc\n"
     "Device[2] firmware version is the newer.\n"
     "Hub1_VID=5A3C\nHub1_PID=0457\nHub1_FWVer=9013\n",
     1},
    {"both_below", "9014", "0ABD",
     "Hub2_VID=5A3C\nHub2_PID=0601\nHub2_FWVer=0abc\n"
     "Hub1_VID=5A3C\nHub1_PID=0457\nHub1_FWVer=9013\n",
     0},
};

class HubVersionCheckModules : public testing::TestWithParam<ModuleCase> {};

// Module mode takes the expected versions from the matched module; the
// settings hold no [HUBModule] at all.
TEST_P(HubVersionCheckModules, ExpectedVersionsComeFromTheMatchedModule) {
  const ModuleCase& c = GetParam();
  Station s;
  Prepare(s, ModuleMisc + Targets + Modules(c.fwVer, c.fw2Ver), TwoHubs());
  RunResult r = s.Run({"/i"});

  EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
  // The match lines must come between the listing and the success line, because the module is
  // chosen from the hubs just enumerated.
  EXPECT_TRUE(Contains(r.out, Banner + TwoHubListing +
                                  "Hub match [Module_2] - FW_1: A.BIN\n"
                                  "Hub2_PortIndex: 3, FW_2: B.BIN\n"
                                  "Initialization() Success\n\n"))
      << r.out;
  EXPECT_EQ(s.ReadFile("FWVersionResult.txt"),
            Crlf("[Result]\nGet hub success\n" + c.hubLines +
                 "return code=" + std::to_string(c.status) + "\n"));
}

// The label becomes part of the test's name, so it has to be unique within the array and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HubVersionCheckModules, testing::ValuesIn(ModuleCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct NoHubCase {
  const char* name;
  std::string settings;
};

// The same outcome is expected with and without module mode: the missing hub is noticed before the
// two ways of configuring a chain part.
const NoHubCase NoHubCases[] = {
    {"chain", "[Misc]\r\nReturnLog=1\r\n" + Targets + TwoHubChain},
    {"module_mode", ModuleMisc + Targets + Modules("9013", "0ABD")},
};

class HubVersionCheckNoHub : public testing::TestWithParam<NoHubCase> {};

TEST_P(HubVersionCheckNoHub, FailsWithStatusMinusOne) {
  Station s;
  // An object whose "hubs" list is present but empty, so the library answers with no hub.
  Prepare(s, GetParam().settings, {{"hubs", json::array()}});
  RunResult r = s.Run({"/i"});

  // The program's -1 is seen as 255, as only the low eight bits of an exit status arrive. The
  // result file shows the same status as -1 and the log as ffffffff.
  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, Banner + "!!!No device found!\nInitialization() Failed\n\n"))
      << r.out;
  // This failure ends with "check fw, return code=", unlike the plain "return code=" of a run that
  // found hubs.
  EXPECT_EQ(s.ReadFile("FWVersionResult.txt"),
            "[Result]\r\nGet Hub Info failed\r\ncheck fw, return code=-1\r\n");
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_TRUE(Contains(log, "check device Fail\r\n")) << log;
  EXPECT_TRUE(Contains(log, "\r\nFinal Status: ffffffff\r\n")) << log;
  // The module sections are read only after hubs were found.
  EXPECT_FALSE(Contains(log, "1.5 LoadModuleTypeIniSetting()")) << log;
  EXPECT_FALSE(Contains(log, "Search Module Setting")) << log;
  EXPECT_FALSE(Contains(log, "1.6 CompareIniModule()")) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, HubVersionCheckNoHub, testing::ValuesIn(NoHubCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Only the start-up is checked here: the update's exit status and result file are not asserted.
// The report modes below refuse a module-mode station without [HUBModule].
TEST(HubVersionCheck, ModuleModeWithoutHubModuleInitialisesForTheUpdate) {
  Station s;
  ModuleModeWithoutHubModule(s);
  RunResult r = s.Run({"/u"});
  EXPECT_TRUE(Contains(r.out, TwoHubListing + "Hub match [Module_2] - FW_1: A.BIN\n"
                                              "Hub2_PortIndex: 3, FW_2: B.BIN\n"
                                              "Initialization() Success\n\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "[HUBModule]")) << r.out;
  EXPECT_FALSE(Contains(s.ReadFile("debug_UI.log"), "check ini setting Fail"));
}

struct ReportModeCase {
  const char* option;
  const char* resultFile;
  const char* header;
};

// The headers differ from that of a report that ran: a successful /fwc has "Get FW Version of
// Chip", this early failure "Get FW Version of SPI".
const ReportModeCase ReportModeCases[] = {
    {"/fwb", "Version_BinFile.txt", "[Result]\nGet FW Version of Bin File\n"},
    {"/fwc", "Version_HubSPI.txt", "[Result]\nGet FW Version of SPI\n"},
};

class HubReportsNeedHubModule : public testing::TestWithParam<ReportModeCase> {};

TEST_P(HubReportsNeedHubModule, ModuleModeWithoutHubModuleFailsWith255) {
  Station s;
  Prepare(s, ModuleMisc + Targets + Modules("9013", "0ABD"), TwoHubs());
  RunResult r = s.Run({GetParam().option});
  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  EXPECT_EQ(r.out, "!!!Error [HUBModule] not found!\n");
  // Here the file itself says 255, not -1 as in the /i run without hubs, although both exit
  // statuses read 255.
  EXPECT_EQ(s.ReadFile(GetParam().resultFile),
            Crlf(std::string(GetParam().header) + "return code=255\n"));
  // The settings are refused before the library is asked for hubs, even though the station has
  // two.
  EXPECT_TRUE(Enumerations(s).empty());
}

// Skips the slash, which a test name may not contain: "/fwb" becomes "fwb".
INSTANTIATE_TEST_SUITE_P(Cases, HubReportsNeedHubModule, testing::ValuesIn(ReportModeCases),
                         [](const auto& tc) { return std::string(tc.param.option + 1); });

// --- the flash version report ---

json FlashHubs(const std::vector<const char*>& flashVersions) {
  // The first version belongs to hub 1, the next to hub 2, and so on. Each hub runs version 1111
  // and has its own flash version, so a test can tell which of the two was reported: /i shows
  // 1111, /fwc the flash value.
  json hubs = json::array();
  for (const char* v : flashVersions) {
    json hub = Hub("0x0601", "0x1111", 10);
    hub["flashVer"] = v;
    hubs.push_back(hub);
  }
  return {{"hubs", hubs}};
}

// hubNumber is the configured chain length and must be a decimal number. It may exceed the number
// of flashVersions, which is how a missing hub is set up.
struct FlashCase {
  const char* name;
  const char* hubNumber;
  std::vector<const char*> flashVersions;
  const char* result; // Version_HubSPI.txt, with LF line ends
  int status;
  const char* console;
};

// Position k fails in bit k - 1. Hub 2 reading 0000 gives 2; three missing hubs give 1 + 2 + 4 =
// 7. In the exemption case hub 2 also reads 0000, yet the status is 0, because the only hub found
// has version 0050.
const FlashCase FlashCases[] = {
    {"second_of_two_unreadable",
     "2",
     {"0x0123", "0x0000"},
     "[Result]\nGet FW Version of Chip\nHub_2_FW_Ver=0000\nHub_1_FW_Ver=0123\nreturn code=2\n",
     2,
     "2 devices found:\n"
     "(1)Device, Depth = 0, V/PID = 5A3C/0601, FW Version = 0123\n"
     "(2)Device, Depth = 0, Port = 0, V/PID = 5A3C/0601, FW Version = 0000\n"},
    {"exemption_one_hub_0050",
     "2",
     {"0x0050"},
     "[Result]\nGet FW Version of Chip\nHub_2_FW_Ver=0000\nHub_1_FW_Ver=0050\nreturn code=0\n",
     0,
     "1 device found:\n(1)Device, Depth = 0, V/PID = 5A3C/0601, FW Version = 0050\n"},
    {"no_hub_sets_every_position",
     "3",
     {},
     "[Result]\nGet FW Version of Chip\nHub_3_FW_Ver=0000\nHub_2_FW_Ver=0000\nHub_1_FW_Ver=0000\n"
     "return code=7\n",
     7,
     "!!!No device found!\n"},
};

// [HUBModule] for a chain of n hubs, all keys present.
std::string Chain(int n) {
  std::string text =
      "[HUBModule]\r\nHUBNumber=" + std::to_string(n) + "\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n";
  // Hub 1 needs only its image name; each later hub also gets a depth and a port. The port index
  // equals the position, so no two hubs share one: Chain(3) places hub 2 at port 2 and hub 3 at
  // port 3.
  for (int k = 2; k <= n; ++k) {
    std::string no = "NO." + std::to_string(k);
    text += no + "HUBDepth=1\r\n";
    text += no + "HUBConnectionPortIndex=" + std::to_string(k) + "\r\n";
    text += no + "HUBWantUpdateBinFile=B.BIN\r\n";
  }
  return text;
}

class HubFlashReport : public testing::TestWithParam<FlashCase> {};

TEST_P(HubFlashReport, ReportsTheConfiguredPositions) {
  const FlashCase& c = GetParam();
  Station s;
  Prepare(s, "[Misc]\r\nReturnLog=1\r\n" + Targets + Chain(std::stoi(c.hubNumber)),
          FlashHubs(c.flashVersions));
  RunResult r = s.Run({"/fwc"});

  EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
  EXPECT_EQ(r.out, c.console);
  EXPECT_EQ(s.ReadFile("Version_HubSPI.txt"), Crlf(c.result));
  std::vector<json> calls = Enumerations(s);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["call"], "QZ_EnumHubFWInfo");
  // The flash enumeration is journalled without a mode, whereas /i calls QZ_EnumHubInfo with mode
  // 1.
  EXPECT_FALSE(calls[0].contains("mode"));
  EXPECT_EQ(calls[0]["targets"], TargetsHex());
}

INSTANTIATE_TEST_SUITE_P(Cases, HubFlashReport, testing::ValuesIn(FlashCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A library that writes more records than the count it reports: every
// configured position is read from its record.
TEST(HubFlashReportBeyondCount, RecordsBeyondTheReportedCountAreRead) {
  Station s;
  json bench = FlashHubs({"0x0123", "0x0456"});
  // Overrides only the count that the library reports; both records are still written.
  bench["hubCount"] = 1;
  Prepare(s, "[Misc]\r\nReturnLog=1\r\n" + Targets + Chain(2), bench);
  RunResult r = s.Run({"/fwc"});

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The console follows the count and lists one hub, while the report below follows HUBNumber=2
  // and finds 0456 in the second record. Neither version is 0000, so the status is 0.
  EXPECT_EQ(r.out, "1 device found:\n(1)Device, Depth = 0, V/PID = 5A3C/0601, FW Version = 0123\n");
  EXPECT_EQ(s.ReadFile("Version_HubSPI.txt"),
            Crlf("[Result]\nGet FW Version of Chip\nHub_2_FW_Ver=0456\nHub_1_FW_Ver=0123\n"
                 "return code=0\n"));
}

// --- more hubs than the list holds ---

TEST(HubLimits, LibraryCountAbove32IsCutTo32) {
  Station s;
  json bench = FlashHubs(std::vector<const char*>(32, "0x0200"));
  // The count claims 8 hubs more than the 32 in the bench.
  bench["hubCount"] = 40;
  Prepare(s, "[Misc]\r\nReturnLog=1\r\n" + Targets + TwoHubChain, bench);
  RunResult r = s.Run({"/i"});

  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, Banner + "!!!Error 40 devices reported, only the first 32 are used!\n"
                                       "32 devices found:\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "(33)Device"));
  std::string result = s.ReadFile("FWVersionResult.txt");
  // rfind with position 0 can match only at the start, so this is a "begins with" test. The
  // highest hub comes first, hence Hub32 shows where the list was cut.
  EXPECT_EQ(result.rfind("[Result]\r\nGet hub success\r\nHub32_VID=5A3C\r\n", 0), 0u) << result;
  EXPECT_FALSE(Contains(result, "Hub33_"));
  EXPECT_TRUE(Contains(result, "Hub1_FWVer=1111\r\nDevice[1] firmware version is the newer.\r\n"
                               "return code=1\r\n"))
      << result;
}

// A chain of 40: positions above 32 have no record and no bit of their own;
// they are reported as 0000 and fail in bit 31.
TEST(HubLimits, HubNumberAbove32FailsInTheLastBit) {
  Station s;
  std::vector<const char*> versions(32, "0x0200");
  // Makes hub 1 fail as well, which sets bit 0. Bit 31 alone would leave the low eight bits, and
  // so the exit status seen here, at 0.
  versions[0] = "0x0000";
  Prepare(s, "[Misc]\r\nReturnLog=1\r\n" + Targets + Chain(40), FlashHubs(versions));
  RunResult r = s.Run({"/fwc"});

  // Bits 31 and 0 make 0x80000001, which is -2147483647 as a signed 32-bit number. Its low eight
  // bits are 1, so bit 31 can be checked only in the result file and the log.
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("32 devices found:\n", 0), 0u) << r.out;
  EXPECT_TRUE(Contains(r.out, "!!!Error HUBNumber 40 is above 32, hubs above 32 are reported as "
                              "failed!\n"))
      << r.out;
  // Positions 40 to 33 have no record and read 0000, 32 to 2 read the bench's 0200, and hub 1
  // reads its own 0000.
  EXPECT_EQ(s.ReadFile("Version_HubSPI.txt"), Crlf("[Result]\nGet FW Version of Chip\n"
                                                   "Hub_40_FW_Ver=0000\n"
                                                   "Hub_39_FW_Ver=0000\n"
                                                   "Hub_38_FW_Ver=0000\n"
                                                   "Hub_37_FW_Ver=0000\n"
                                                   "Hub_36_FW_Ver=0000\n"
                                                   "Hub_35_FW_Ver=0000\n"
                                                   "Hub_34_FW_Ver=0000\n"
                                                   "Hub_33_FW_Ver=0000\n"
                                                   "Hub_32_FW_Ver=0200\n"
                                                   "Hub_31_FW_Ver=0200\n"
                                                   "Hub_30_FW_Ver=0200\n"
                                                   "Hub_29_FW_Ver=0200\n"
                                                   "Hub_28_FW_Ver=0200\n"
                                                   "Hub_27_FW_Ver=0200\n"
                                                   "Hub_26_FW_Ver=0200\n"
                                                   "Hub_25_FW_Ver=0200\n"
                                                   "Hub_24_FW_Ver=0200\n"
                                                   "Hub_23_FW_Ver=0200\n"
                                                   "Hub_22_FW_Ver=0200\n"
                                                   "Hub_21_FW_Ver=0200\n"
                                                   "Hub_20_FW_Ver=0200\n"
                                                   "Hub_19_FW_Ver=0200\n"
                                                   "Hub_18_FW_Ver=0200\n"
                                                   "Hub_17_FW_Ver=0200\n"
                                                   "Hub_16_FW_Ver=0200\n"
                                                   "Hub_15_FW_Ver=0200\n"
                                                   "Hub_14_FW_Ver=0200\n"
                                                   "Hub_13_FW_Ver=0200\n"
                                                   "Hub_12_FW_Ver=0200\n"
                                                   "Hub_11_FW_Ver=0200\n"
                                                   "Hub_10_FW_Ver=0200\n"
                                                   "Hub_9_FW_Ver=0200\n"
                                                   "Hub_8_FW_Ver=0200\n"
                                                   "Hub_7_FW_Ver=0200\n"
                                                   "Hub_6_FW_Ver=0200\n"
                                                   "Hub_5_FW_Ver=0200\n"
                                                   "Hub_4_FW_Ver=0200\n"
                                                   "Hub_3_FW_Ver=0200\n"
                                                   "Hub_2_FW_Ver=0200\n"
                                                   "Hub_1_FW_Ver=0000\n"
                                                   "return code=-2147483647\n"));
  // The log writes the same status as unsigned hex, which shows the two failure bits directly.
  EXPECT_TRUE(
      Contains(s.ReadFile("debug_UI.log"), "DoGetSPIFWVersion() ReturndwError: 80000001\r\n"));
}

} // namespace
