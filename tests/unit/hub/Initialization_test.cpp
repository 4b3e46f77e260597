// Initialization on a settings text and a simulated bench: the order of the
// stages, the banner, the failures and their results, and the console text
// with its colours and the cleared screen as a terminal shows them.
#include <gtest/gtest.h>

#include <ostream>

#include "HubFixture.h"
#include "app/App.h"
#include "hub/Hub.h"
#include "platform/Platform.h"
#include "tests/support/ProgramText.h"

using hubtest::BenchHub;
using nlohmann::json;

// A failing case names the result, not its byte.
void PrintTo(StartUp result, std::ostream* os) {
  // Indexed by the number of the result, so the names must follow the order of the enumerators,
  // and a new one needs its name here. The function stands outside the unnamed namespace because
  // GoogleTest finds it by argument-dependent lookup through StartUp.
  const char* names[] = {"Ready", "SettingsFailed", "NoHub"};
  *os << names[static_cast<int>(result)];
}

namespace {

const std::string& Banner = programtext::StartBanner;

// One entry in each of two sections, which gives a TargetIdCount of 2.
const std::string Targets = "[TargetID_U2]\r\n5A3C0457=1234\r\n[TargetID_U3]\r\n5A3C0601=0531\r\n";
const std::string HubModule = "[HUBModule]\r\nHUBNumber=1\r\n";
// ModuleType=1 selects module mode, in which a [Module_1] section takes the place of [HUBModule].
const std::string ModuleMisc = "[Misc]\r\nModuleType=1\r\n";
// Fits the bench of OneHub: one hub with the same VID, PID and version.
const std::string Module1 = "[Module_1]\r\nHubNum=1\r\nVID=5A3C\r\nPID=0457\r\n"
                            "Hub_FW=A.BIN\r\nFW_Ver=9013\r\n";

const std::string OneHubListing =
    "1 device found:\n(1)Device, Depth = 0, V/PID = 5A3C/0457, FW Version = V1.39\n";
const std::string Succeeded = "Initialization() Success\n\n";
const std::string Failed = "<0C>Initialization() Failed\n\n<07>";
const std::string NoDevice = "<0C>!!!No device found!\n<07>";

class InitializationTest : public hubtest::HubStageTest {
protected:
  // Id 0457 is listed in the version form, so 9013 shows as V1.39 and without a label.
  void OneHub() { SetBench({{"hubs", {BenchHub("0x5A3C", "0x0457", "0x9013", 1)}}}); }

  // Settings and bench have to be written before this call, because Initialization reads both. The
  // marked text stays in console for the checks.
  StartUp Run() {
    CaptureConsole();
    StartUp r = Initialization(ctx);
    console = MarkedConsole();
    return r;
  }

  std::string console;
};

TEST_F(InitializationTest, SucceedsWithBannerAndListing) {
  SetSettings("[Misc]\r\nFWCompare=1\r\n" + Targets + HubModule);
  OneHub();
  // Cleared so that the check below shows Initialization setting it.
  ctx.ConsoleHandle = nullptr;
  EXPECT_EQ(Run(), StartUp::Ready);
  EXPECT_EQ(console, Shown("<cls>" + Banner + OneHubListing + Succeeded));
  EXPECT_EQ(ctx.ConsoleHandle, platform::StdOutHandle());
  EXPECT_EQ(ctx.AppSettings.HUBNumber, 1);

  std::string log = DebugLog();
  // This first line ends in two carriage returns, unlike the stage lines checked after it.
  EXPECT_EQ(log.rfind("1. Initialization()\r\r\n", 0), 0u) << log;
  size_t hubSetting = log.find("1.4 LoadHubSetting()\r\n");
  size_t enumDevices = log.find("1.3 EnumDevices()\r\n");
  ASSERT_NE(hubSetting, std::string::npos);
  ASSERT_NE(enumDevices, std::string::npos);
  // The hub number is loaded before the library is asked for hubs. Without ModuleType=1 the module
  // stage does not run.
  EXPECT_LT(hubSetting, enumDevices);
  EXPECT_EQ(log.find("1.5 LoadModuleTypeIniSetting()"), std::string::npos);
}

TEST_F(InitializationTest, EnumeratesWithTheLoadedTargetTable) {
  SetSettings(Targets + HubModule);
  OneHub();
  ASSERT_EQ(Run(), StartUp::Ready);
  EXPECT_EQ(ctx.TargetIdTable.TargetIdCount, 2);
  std::vector<json> calls = Journal();
  // One enumeration per start-up, made with the table just loaded from both sections.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["call"], "QZ_EnumHubInfo");
  EXPECT_EQ(calls[0]["mode"], 1);
  EXPECT_EQ(calls[0]["targets"], hubtest::TableHex(ctx.TargetIdTable));
}

struct SettingsFailure {
  const char* name;
  std::string settings;
  std::string console; // everything before "Initialization() Failed", marked
};

// Without target sections nothing is printed ahead of the failure; without [HUBModule] an
// uncoloured notice comes first.
const SettingsFailure SettingsFailures[] = {
    {"no_target_sections", "[Misc]\r\nFWCompare=1\r\n" + HubModule, ""},
    {"no_hub_module", Targets, "!!!Error [HUBModule] not found!\n"},
};

class InitializationSettings : public InitializationTest,
                               public testing::WithParamInterface<SettingsFailure> {};

TEST_P(InitializationSettings, FailsBeforeTheScreenIsTouched) {
  SetSettings(GetParam().settings);
  // The bench would allow a success, so the failure can come from the settings alone.
  OneHub();
  ctx.ConsoleHandle = nullptr;
  EXPECT_EQ(Run(), StartUp::SettingsFailed);
  EXPECT_EQ(console, Shown(GetParam().console + Failed));
  // The handle is set later than the settings are checked, so it stays null, and the console text
  // has no <cls>.
  EXPECT_EQ(ctx.ConsoleHandle, nullptr);
  EXPECT_TRUE(Journal().empty()) << "the library was called";
}

INSTANTIATE_TEST_SUITE_P(Cases, InitializationSettings, testing::ValuesIn(SettingsFailures),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(InitializationTest, NoHubFailsAfterTheBanner) {
  // Valid settings, so the screen is cleared and the banner printed before the enumeration fails.
  SetSettings(Targets + HubModule);
  SetBench({{"hubs", json::array()}});
  EXPECT_EQ(Run(), StartUp::NoHub);
  EXPECT_EQ(console, Shown("<cls>" + Banner + NoDevice + Failed));
}

TEST_F(InitializationTest, ModuleModeDoesWithoutHubModule) {
  SetSettings(ModuleMisc + Targets + Module1);
  OneHub();
  EXPECT_EQ(Run(), StartUp::Ready);
  EXPECT_EQ(console, Shown("<cls>" + Banner + OneHubListing +
                           "Hub match [Module_1] - FW_1: A.BIN\n" + Succeeded));
  // Expected to be 1 although these settings have no [HUBModule].
  EXPECT_EQ(ctx.AppSettings.HUBNumber, 1);
  EXPECT_EQ(ctx.AppSettings.ModuleFWVer1, 0x9013);
  std::string log = DebugLog();
  EXPECT_EQ(log.find("1.4 LoadHubSetting()"), std::string::npos);
  // The hubs are enumerated before the modules are loaded and compared, since the comparison needs
  // the hubs that were found.
  EXPECT_LT(log.find("1.3 EnumDevices()"), log.find("1.5 LoadModuleTypeIniSetting()"));
  EXPECT_LT(log.find("1.5 LoadModuleTypeIniSetting()"), log.find("1.6 CompareIniModule()"));
}

TEST_F(InitializationTest, ModuleModeWithoutHubNeverReadsTheModules) {
  SetSettings(ModuleMisc + Targets + Module1);
  SetBench({{"hubs", json::array()}});
  EXPECT_EQ(Run(), StartUp::NoHub);
  EXPECT_EQ(console, Shown("<cls>" + Banner + NoDevice + Failed));
  std::string log = DebugLog();
  EXPECT_EQ(log.find("1.5 LoadModuleTypeIniSetting()"), std::string::npos) << log;
  EXPECT_EQ(log.find("1.6 CompareIniModule()"), std::string::npos) << log;
}

TEST_F(InitializationTest, ModuleModeWithoutMatchFailsWithResult1) {
  // The module asks for two hubs and the bench has one, so nothing matches. The result is
  // SettingsFailed even though the hub was found and the screen already cleared.
  SetSettings(ModuleMisc + Targets +
              "[Module_1]\r\nHubNum=2\r\nVID=5A3C\r\nPID=0457\r\nHub_FW=A.BIN\r\nFW_Ver=9013\r\n"
              "Hub2_PortIndex=1\r\nHub2_FW=B.BIN\r\nFW2_Ver=0100\r\n");
  OneHub();
  EXPECT_EQ(Run(), StartUp::SettingsFailed);
  EXPECT_EQ(console, Shown("<cls>" + Banner + OneHubListing +
                           "Hub does not match any Setting Module\n" + Failed));
  // The version of a module that did not match must not stay behind, as the version check would
  // compare hub 1 with it.
  EXPECT_EQ(ctx.AppSettings.ModuleFWVer1, 0);
}

TEST_F(InitializationTest, ModuleModeWithoutModuleSectionFailsWithResult1) {
  // [HUBModule] does not help in module mode: without a module section the start-up ends before
  // the comparison and prints no notice of its own.
  SetSettings(ModuleMisc + Targets + HubModule);
  OneHub();
  EXPECT_EQ(Run(), StartUp::SettingsFailed);
  EXPECT_EQ(console, Shown("<cls>" + Banner + OneHubListing + Failed));
  EXPECT_EQ(DebugLog().find("1.6 CompareIniModule()"), std::string::npos);
}

} // namespace
