// Matching the enumerated hubs against the module definitions, and the hub
// chain built from the module that fits.
#include <cstring>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "settings/Settings.h"

namespace settingstest {
namespace {

// The entry starts zeroed, so a module built without the last three arguments has port 0, an empty
// second name and version 0. HubNum and the port are narrowed to one byte, and the names go in by
// strcpy, so a test must pass names that fit their fields together with the terminator.
ModuleEntry MakeModule(int hubNum, uint16_t vid, uint16_t pid, const char* fw, uint16_t fwVer,
                       int port = 0, const char* fw2 = "", uint16_t fw2Ver = 0) {
  ModuleEntry m{};
  m.HubNum = static_cast<uint8_t>(hubNum);
  m.VID = vid;
  m.PID = pid;
  std::strcpy(m.Hub_FW, fw);
  m.FW_Ver = fwVer;
  m.Hub2_PortIndex = static_cast<uint8_t>(port);
  std::strcpy(m.Hub2_FW, fw2);
  m.FW2_Ver = fw2Ver;
  return m;
}

// One case: the hubs and modules, what CompareIniModule answers and leaves in
// the settings, and the lines it logs after its head ("1.6 CompareIniModule()"
// and the hub count, which the test writes from the hubs). A case that finds
// no module leaves the members of a match at their defaults.
struct MatchCase {
  const char* name;
  std::vector<HubInfo> hubs;
  std::vector<ModuleEntry> modules;
  int result = 0;
  int hubNumber = 0;
  std::vector<Node> chain = {};
  int fwVer1 = 0, fwVer2 = 0;
  std::string console;
  std::string log;
  ModuleMatch match = {}; // the module and the hub that matched (0-based); none by default
};

// googletest finds this by argument-dependent lookup and shows the row's name for a failing case
// instead of a dump of its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

const HubInfo Hub457 = MakeHub(0x5A3C, 0x0457, 0x9013);
const HubInfo Hub458 = MakeHub(0x5A3C, 0x0458, 0x9013);
const std::string NoMatch = "Hub does not match any Setting Module\n";

const MatchCase MatchCases[] = {
    {.name = "OneHubOneModule",
     .hubs = {Hub457},
     .modules = {MakeModule(1, 0x5A3C, 0x0457, "A.BIN", 0x9014, 2, "B.BIN", 0x9015)},
     .result = 1,
     .hubNumber = 1,
     .chain = {{0, 0, "A.BIN"}},
     .fwVer1 = 0x9014,
     .console = "Hub match [Module_1] - FW_1: A.BIN\n",
     .log = "Hub[0] - VID: 0x5A3C, PID: 0x0457, Rev: 0x9013\n"
            "Module_1, VID: 0x5A3C, PID: 0x0457, Num: 1\n",
     .match = {0, 0}},
    {.name = "HubCountDiffers",
     .hubs = {Hub457},
     .modules = {MakeModule(2, 0x5A3C, 0x0457, "A.BIN", 0x9014)},
     .console = NoMatch,
     .log = "Hub[0] - VID: 0x5A3C, PID: 0x0457, Rev: 0x9013\n"
            "Module_1, VID: 0x5A3C, PID: 0x0457, Num: 2\n"},
    {.name = "FirstModuleThroughFirstHub",
     .hubs = {Hub458, Hub457},
     .modules = {MakeModule(2, 0x5A3C, 0x0458, "M1.BIN", 0x1, 1, "M1B.BIN", 0x2),
                 MakeModule(2, 0x5A3C, 0x0457, "M2.BIN", 0x3, 2, "M2B.BIN", 0x4)},
     .result = 1,
     .hubNumber = 2,
     .chain = {{0, 0, "M1.BIN"}, {1, 1, "M1B.BIN"}},
     .fwVer1 = 0x1,
     .fwVer2 = 0x2,
     .console = "Hub match [Module_1] - FW_1: M1.BIN\nHub2_PortIndex: 1, FW_2: M1B.BIN\n",
     .log = "Hub[0] - VID: 0x5A3C, PID: 0x0458, Rev: 0x9013\n"
            "Module_1, VID: 0x5A3C, PID: 0x0458, Num: 2\n",
     .match = {0, 0}},
    {.name = "HubsComeBeforeModules",
     .hubs = {Hub457, Hub458},
     .modules = {MakeModule(2, 0x5A3C, 0x0458, "M1.BIN", 0x1, 1, "M1B.BIN", 0x2),
                 MakeModule(2, 0x5A3C, 0x0457, "M2.BIN", 0x3, 2, "M2B.BIN", 0x4)},
     .result = 1,
     .hubNumber = 2,
     .chain = {{0, 0, "M2.BIN"}, {1, 2, "M2B.BIN"}},
     .fwVer1 = 0x3,
     .fwVer2 = 0x4,
     .console = "Hub match [Module_2] - FW_1: M2.BIN\nHub2_PortIndex: 2, FW_2: M2B.BIN\n",
     .log = "Hub[0] - VID: 0x5A3C, PID: 0x0457, Rev: 0x9013\n"
            "Module_1, VID: 0x5A3C, PID: 0x0458, Num: 2\n"
            "Module_2, VID: 0x5A3C, PID: 0x0457, Num: 2\n",
     .match = {1, 0}},
    {.name = "ThreeHubModuleThirdNodeEmpty",
     .hubs = {Hub457, Hub458, Hub458},
     .modules = {MakeModule(3, 0x5A3C, 0x0457, "A.BIN", 0x10, 4, "B.BIN", 0x20)},
     .result = 1,
     .hubNumber = 3,
     .chain = {{0, 0, "A.BIN"}, {1, 4, "B.BIN"}, {0, 0, ""}},
     .fwVer1 = 0x10,
     .fwVer2 = 0x20,
     .console = "Hub match [Module_1] - FW_1: A.BIN\nHub2_PortIndex: 4, FW_2: B.BIN\n",
     .log = "Hub[0] - VID: 0x5A3C, PID: 0x0457, Rev: 0x9013\n"
            "Module_1, VID: 0x5A3C, PID: 0x0457, Num: 3\n",
     .match = {0, 0}},
    {.name = "NoMatchLogsEveryPair",
     .hubs = {Hub457, Hub458},
     .modules = {MakeModule(2, 0x1111, 0x0457, "A.BIN", 0),
                 MakeModule(2, 0x5A3C, 0x0001, "B.BIN", 0),
                 MakeModule(1, 0x5A3C, 0x0457, "C.BIN", 0)},
     .console = NoMatch,
     .log = "Hub[0] - VID: 0x5A3C, PID: 0x0457, Rev: 0x9013\n"
            "Module_1, VID: 0x1111, PID: 0x0457, Num: 2\n"
            "Module_2, VID: 0x5A3C, PID: 0x0001, Num: 2\n"
            "Module_3, VID: 0x5A3C, PID: 0x0457, Num: 1\n"
            "Hub[1] - VID: 0x5A3C, PID: 0x0458, Rev: 0x9013\n"
            "Module_1, VID: 0x1111, PID: 0x0457, Num: 2\n"
            "Module_2, VID: 0x5A3C, PID: 0x0001, Num: 2\n"
            "Module_3, VID: 0x5A3C, PID: 0x0457, Num: 1\n"},
    {.name = "FirmwareVersionNotCompared",
     .hubs = {MakeHub(0x5A3C, 0x0457, 0x0001)},
     .modules = {MakeModule(1, 0x5A3C, 0x0457, "A.BIN", 0x9999)},
     .result = 1,
     .hubNumber = 1,
     .chain = {{0, 0, "A.BIN"}},
     .fwVer1 = 0x9999,
     .console = "Hub match [Module_1] - FW_1: A.BIN\n",
     .log = "Hub[0] - VID: 0x5A3C, PID: 0x0457, Rev: 0x0001\n"
            "Module_1, VID: 0x5A3C, PID: 0x0457, Num: 1\n",
     .match = {0, 0}},
    {.name = "NoHubsNeverMatchHubNumZero",
     .hubs = {},
     .modules = {MakeModule(0, 0, 0, "Z.BIN", 0)},
     .console = NoMatch,
     .log = ""},
    {.name = "MatchThroughSecondHub",
     .hubs = {Hub458, Hub457},
     .modules = {MakeModule(2, 0x5A3C, 0x0457, "A.BIN", 0x1, 1, "B.BIN", 0x2)},
     .result = 1,
     .hubNumber = 2,
     .chain = {{0, 0, "A.BIN"}, {1, 1, "B.BIN"}},
     .fwVer1 = 0x1,
     .fwVer2 = 0x2,
     .console = "Hub match [Module_1] - FW_1: A.BIN\nHub2_PortIndex: 1, FW_2: B.BIN\n",
     .log = "Hub[0] - VID: 0x5A3C, PID: 0x0458, Rev: 0x9013\n"
            "Module_1, VID: 0x5A3C, PID: 0x0457, Num: 2\n"
            "Hub[1] - VID: 0x5A3C, PID: 0x0457, Rev: 0x9013\n"
            "Module_1, VID: 0x5A3C, PID: 0x0457, Num: 2\n",
     .match = {0, 1}},
};

class MatchTest : public SettingsTest, public testing::WithParamInterface<MatchCase> {};

TEST_P(MatchTest, MatchesModule) {
  const MatchCase& c = GetParam();
  HubContext ctx{};
  ctx.HubInfoList.HubCount = static_cast<uint8_t>(c.hubs.size());
  for (size_t i = 0; i < c.hubs.size(); ++i)
    ctx.HubInfoList.Hubs[i] = c.hubs[i];
  ctx.AppSettings.ModuleTotalNumber = static_cast<uint8_t>(c.modules.size());
  for (size_t i = 0; i < c.modules.size(); ++i)
    ctx.AppSettings.ModuleList[i] = c.modules[i];
  // The rule alone: which module through which hub, nothing said or logged.
  CaptureConsole();
  ModuleMatch match = MatchModule(ctx.HubInfoList, ctx.AppSettings);
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(match.Module, c.match.Module);
  EXPECT_EQ(match.Hub, c.match.Hub);
  EXPECT_EQ(match.Found(), c.result == 1);

  CaptureConsole();
  EXPECT_EQ(CompareIniModule(ctx), c.result);
  EXPECT_EQ(Console(), c.console);
  EXPECT_EQ(ctx.AppSettings.HUBNumber, c.hubNumber);
  EXPECT_EQ(ChainOf(ctx.AppSettings), c.chain);
  EXPECT_EQ(ctx.AppSettings.ModuleFWVer1, c.fwVer1);
  EXPECT_EQ(ctx.AppSettings.ModuleFWVer2, c.fwVer2);
  EXPECT_EQ(Log(), "1.6 CompareIniModule()\nTotal Hub Num: " + std::to_string(c.hubs.size()) +
                       "\n" + c.log);
}

// The row name becomes the last part of the test name, so it must be unique within the table and
// free of spaces and punctuation, or googletest rejects it.
INSTANTIATE_TEST_SUITE_P(Match, MatchTest, testing::ValuesIn(MatchCases),
                         [](const testing::TestParamInfo<MatchCase>& tc) {
                           return std::string(tc.param.name);
                         });

// Without a match the settings of the hub chain stay exactly as they were.
TEST_F(SettingsTest, CompareIniModuleNoMatchKeepsChain) {
  // Hub count and VID agree with the module; only PID 0x0457 against 0x0458 prevents the match.
  HubContext ctx{};
  ctx.HubInfoList.HubCount = 1;
  ctx.HubInfoList.Hubs[0] = Hub457;
  ctx.AppSettings.ModuleTotalNumber = 1;
  ctx.AppSettings.ModuleList[0] = MakeModule(1, 0x5A3C, 0x0458, "A.BIN", 1);
  // The old state uses values that differ from both zero and the module's own, so a reset shows as
  // clearly as a partial update.
  ctx.AppSettings.HUBNumber = 2;
  ctx.AppSettings.HubChain = BuildHubChain(2);
  std::strcpy(ctx.AppSettings.HubChain->HUBWantUpdateBinFile, "OLD.BIN");
  ctx.AppSettings.ModuleFWVer1 = 5;
  ctx.AppSettings.ModuleFWVer2 = 6;
  CaptureConsole();
  EXPECT_EQ(CompareIniModule(ctx), 0);
  Console();
  EXPECT_EQ(ctx.AppSettings.HUBNumber, 2);
  // BuildHubChain(2) yields two zeroed nodes and only the first was given a name, hence the empty
  // second node.
  EXPECT_EQ(ChainOf(ctx.AppSettings), (std::vector<Node>{{0, 0, "OLD.BIN"}, {0, 0, ""}}));
  EXPECT_EQ(ctx.AppSettings.ModuleFWVer1, 5);
  EXPECT_EQ(ctx.AppSettings.ModuleFWVer2, 6);
}

// A count above the list reads at most the 32 hub records and 4 module slots.
TEST_F(SettingsTest, CompareIniModuleStaysInsideLists) {
  // The records are all zero, so VID and PID agree for every pair. Only HubNum 0 against a count
  // of 40 prevents a match, which makes the search run through both lists to their ends.
  HubContext ctx{};
  ctx.HubInfoList.HubCount = 40;
  ctx.AppSettings.ModuleTotalNumber = 7;
  CaptureConsole();
  EXPECT_EQ(CompareIniModule(ctx), 0);
  EXPECT_EQ(Console(), "Hub does not match any Setting Module\n");
  std::string log = Log();
  // The log states the count as it was given, 40, while the records visited end at index 31.
  EXPECT_NE(log.find("Total Hub Num: 40\n"), std::string::npos);
  EXPECT_NE(log.find("Hub[31] "), std::string::npos);
  EXPECT_EQ(log.find("Hub[32] "), std::string::npos);
  EXPECT_NE(log.find("Module_4,"), std::string::npos);
  EXPECT_EQ(log.find("Module_5,"), std::string::npos);
}

// A module whose second hub is set but HubNum is 1 gives a one-node chain.
TEST_F(SettingsTest, SetHubSettingFromModuleChains) {
  struct Row {
    ModuleEntry module;
    int hubNumber;
    std::vector<Node> chain;
  };
  // HubNum sets the length of the chain. The first node takes Hub_FW at depth 0, the second takes
  // Hub2_FW at depth 1 with the module's port, and further nodes stay zeroed, as the row with
  // HubNum 4 shows.
  const Row rows[] = {
      {MakeModule(0, 1, 2, "A.BIN", 3), 0, {}},
      {MakeModule(1, 1, 2, "A.BIN", 3, 5, "B.BIN", 4), 1, {{0, 0, "A.BIN"}}},
      {MakeModule(2, 1, 2, "A.BIN", 3, 5, "B.BIN", 4), 2, {{0, 0, "A.BIN"}, {1, 5, "B.BIN"}}},
      {MakeModule(4, 1, 2, "A.BIN", 3, 5, "B.BIN", 4),
       4,
       {{0, 0, "A.BIN"}, {1, 5, "B.BIN"}, {0, 0, ""}, {0, 0, ""}}},
  };
  for (const Row& row : rows) {
    HubContext ctx{};
    // Starting from nine nodes proves that the old chain is replaced and not extended. The row
    // with HubNum 0 must even end with no chain, and the call still returns 1.
    ctx.AppSettings.HUBNumber = 9;
    ctx.AppSettings.HubChain = BuildHubChain(9);
    EXPECT_EQ(SetHubSettingFromModule(ctx, row.module), 1);
    EXPECT_EQ(ctx.AppSettings.HUBNumber, row.hubNumber);
    // HubNum is a byte, which a stream would print as a character; the conversion to int shows the
    // number.
    EXPECT_EQ(ChainOf(ctx.AppSettings), row.chain) << "HubNum " << int(row.module.HubNum);
  }
}

// Names fill their whole field without a terminator: the node copy stays bounded.
TEST_F(SettingsTest, SetHubSettingFromModuleUnterminatedName) {
  // HubNum 2 makes both names reach the chain. The memset calls then overwrite the terminators
  // too, so only the field size can stop a copy.
  ModuleEntry m = MakeModule(2, 1, 2, "", 3);
  std::memset(m.Hub_FW, 'A', sizeof m.Hub_FW);
  std::memset(m.Hub2_FW, 'B', sizeof m.Hub2_FW);
  HubContext ctx{};
  SetHubSettingFromModule(ctx, m);
  std::vector<Node> chain = ChainOf(ctx.AppSettings);
  // An assertion, because the next lines index both nodes and would read past a shorter vector.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].Name, std::string(sizeof m.Hub_FW, 'A'));
  EXPECT_EQ(chain[1].Name, std::string(sizeof m.Hub2_FW, 'B'));
}

} // namespace
} // namespace settingstest
