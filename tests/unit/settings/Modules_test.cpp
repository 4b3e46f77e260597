// The module definitions [Module_n] that LoadModuleTypeIniSetting reads.
#include <cstring>
#include <string>

#include "SettingsFixture.h"
#include "settings/Settings.h"

namespace settingstest {
namespace {

// A comparable copy of ModuleEntry. The names become std::string, so bytes behind the terminator
// play no part in the comparison.
struct ModuleView {
  int HubNum, VID, PID;
  std::string HubFW;
  int FWVer, Hub2Port;
  std::string Hub2FW;
  int FW2Ver;
  bool operator==(const ModuleView&) const = default;
};

// The stream changes base on the way: HubNum and the port print in decimal, ids and versions in
// hex, so VID 0x5A3C shows as 5a3c. It returns to decimal at the end, or later numbers such as the
// slot index would print in hex.
std::ostream& operator<<(std::ostream& os, const ModuleView& m) {
  return os << "{" << m.HubNum << ", " << std::hex << m.VID << ", " << m.PID << ", " << m.HubFW
            << ", " << m.FWVer << ", " << std::dec << m.Hub2Port << ", " << m.Hub2FW << ", "
            << std::hex << m.FW2Ver << std::dec << "}";
}

// The names are read up to their terminator, so this is only for entries whose name fields contain
// one.
ModuleView ViewOf(const ModuleEntry& m) {
  return {m.HubNum, m.VID, m.PID, m.Hub_FW, m.FW_Ver, m.Hub2_PortIndex, m.Hub2_FW, m.FW2_Ver};
}

// The keys must end with a line feed, because sections are joined without a separator and the next
// header has to begin its own line.
std::string Module(int n, const std::string& keys) {
  return "[Module_" + std::to_string(n) + "]\n" + keys;
}

// These texts are used while ModuleCases is built and therefore have to be defined above it.
const std::string OneHub = "HubNum=1\nVID=5A3C\nPID=0457\nHub_FW=A.BIN\nFW_Ver=9013\n";
const std::string Hub2Keys = "Hub2_PortIndex=3\nHub2_FW=B.BIN\nFW2_Ver=9014\n";
// Single values are logged in lower-case hex without leading zeros, so PID 0457 appears as 457.
// The summary line of a module pads to four upper-case digits instead and shows 0457.
const std::string OneHubLog = "HubNum: 1\nVID: 5a3c\nPID: 457\nHub_FW: A.BIN\nFW_Ver: 9013\n";

// A row gives the module sections and the count to read, then the result, the slots and the log
// they must lead to.
struct ModuleCase {
  const char* name;
  std::string text;
  int total;
  int result;
  // Slots beyond this list are not compared, so a row with an empty list checks only result and
  // log.
  std::vector<ModuleView> modules; // slots expected, from slot 0
  std::string log;                 // after "1.5 LoadModuleTypeIniSetting()\n"
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

// HubNum decides what is read: with 0 or 1 the second hub's keys are ignored, with 2 or more they
// are required. The summary of the second hub is logged for exactly 2. The first missing key ends
// the whole load with 0, and what was read before it stays in the slot: Module_2 without PID keeps
// HubNum 1 and VID 0x5A3C, while its Hub_FW, present in the file, is never reached. A header must
// match in full, so [Module_10] does not serve as [Module_1].
const ModuleCase ModuleCases[] = {
    {"OneHubIgnoresSecondHubKeys",
     Module(1, OneHub + Hub2Keys),
     1,
     1,
     {{1, 0x5A3C, 0x457, "A.BIN", 0x9013, 0, "", 0}},
     "Total Module Number: 1\nSearch Module Setting: 1 - [Module_1]\n" + OneHubLog +
         "Module[1] - VID: 5A3C, PID: 0457, FWVer: 9013, FW_1: A.BIN\n"},
    {"TwoHubs",
     Module(1, "HubNum=2\nVID=5A3C\nPID=0458\nHub_FW=A.BIN\nFW_Ver=9013\n" + Hub2Keys),
     1,
     1,
     {{2, 0x5A3C, 0x458, "A.BIN", 0x9013, 3, "B.BIN", 0x9014}},
     "Total Module Number: 1\nSearch Module Setting: 1 - [Module_1]\n"
     "HubNum: 2\nVID: 5a3c\nPID: 458\nHub_FW: A.BIN\nFW_Ver: 9013\n"
     "Hub2_PortIndex: 3\nHub2_FW: B.BIN\nFW2_Ver: 9014\n"
     "Module[1] - VID: 5A3C, PID: 0458, FWVer: 9013, FW_1: A.BIN\n"
     "Hub2_PortIndex: 3 - FWVer: 9014, FW_2: B.BIN\n"},
    {"ThreeHubsNoSecondHubLine",
     Module(1, "HubNum=3\nVID=5A3C\nPID=0458\nHub_FW=A.BIN\nFW_Ver=9013\n" + Hub2Keys),
     1,
     1,
     {{3, 0x5A3C, 0x458, "A.BIN", 0x9013, 3, "B.BIN", 0x9014}},
     "Total Module Number: 1\nSearch Module Setting: 1 - [Module_1]\n"
     "HubNum: 3\nVID: 5a3c\nPID: 458\nHub_FW: A.BIN\nFW_Ver: 9013\n"
     "Hub2_PortIndex: 3\nHub2_FW: B.BIN\nFW2_Ver: 9014\n"
     "Module[1] - VID: 5A3C, PID: 0458, FWVer: 9013, FW_1: A.BIN\n"},
    {"SecondModuleWithoutPid",
     Module(1, OneHub) + Module(2, "HubNum=1\nVID=5A3C\nHub_FW=C.BIN\nFW_Ver=1\n"),
     2,
     0,
     {{1, 0x5A3C, 0x457, "A.BIN", 0x9013, 0, "", 0}, {1, 0x5A3C, 0, "", 0, 0, "", 0}},
     "Total Module Number: 2\nSearch Module Setting: 1 - [Module_1]\n" + OneHubLog +
         "Module[1] - VID: 5A3C, PID: 0457, FWVer: 9013, FW_1: A.BIN\n"
         "Search Module Setting: 2 - [Module_2]\nHubNum: 1\nVID: 5a3c\n"},
    {"SecondHubKeyMissing",
     Module(1, "HubNum=2\nVID=5A3C\nPID=0458\nHub_FW=A.BIN\nFW_Ver=9013\nHub2_PortIndex=1\n"),
     1,
     0,
     {{2, 0x5A3C, 0x458, "A.BIN", 0x9013, 1, "", 0}},
     "Total Module Number: 1\nSearch Module Setting: 1 - [Module_1]\n"
     "HubNum: 2\nVID: 5a3c\nPID: 458\nHub_FW: A.BIN\nFW_Ver: 9013\nHub2_PortIndex: 1\n"},
    {"SectionMissing",
     Module(2, OneHub),
     1,
     0,
     {},
     "Total Module Number: 1\nSearch Module Setting: 1 - [Module_1]\n"},
    {"SectionWithoutKeyLine",
     "[Module_1]\nnote\n" + Module(2, OneHub),
     1,
     0,
     {},
     "Total Module Number: 1\nSearch Module Setting: 1 - [Module_1]\n"},
    {"SectionEmptyAtEnd",
     "[Module_1]\n",
     1,
     0,
     {},
     "Total Module Number: 1\nSearch Module Setting: 1 - [Module_1]\n"},
    {"HubNumZeroStoredAndNextRead",
     Module(1, "HubNum=0\nVID=1\nPID=2\nHub_FW=Z.BIN\nFW_Ver=3\n") + Module(2, OneHub),
     2,
     1,
     {{0, 1, 2, "Z.BIN", 3, 0, "", 0}, {1, 0x5A3C, 0x457, "A.BIN", 0x9013, 0, "", 0}},
     "Total Module Number: 2\nSearch Module Setting: 1 - [Module_1]\n"
     "HubNum: 0\nVID: 1\nPID: 2\nHub_FW: Z.BIN\nFW_Ver: 3\n"
     "Module[1] - VID: 0001, PID: 0002, FWVer: 0003, FW_1: Z.BIN\n"
     "Search Module Setting: 2 - [Module_2]\n" +
         OneHubLog + "Module[2] - VID: 5A3C, PID: 0457, FWVer: 9013, FW_1: A.BIN\n"},
    {"NoModules", Module(1, OneHub), 0, 1, {}, "Total Module Number: 0\n"},
    {"ModuleTenIsNotModuleOne",
     Module(10, OneHub),
     1,
     0,
     {},
     "Total Module Number: 1\nSearch Module Setting: 1 - [Module_1]\n"},
};

class ModulesTest : public SettingsTest, public testing::WithParamInterface<ModuleCase> {};

// The number of sections read comes from the context and not from the text, so a row can ask for
// fewer modules than the file defines, or for more.
TEST_P(ModulesTest, ReadsModules) {
  const ModuleCase& c = GetParam();
  SetSettings("[Misc]\nModuleType=1\n" + c.text);
  HubContext ctx{};
  ctx.AppSettings.ModuleTotalNumber = static_cast<uint8_t>(c.total);
  // Slots are zero-filled before they are read: leftovers must vanish.
  for (ModuleEntry& m : ctx.AppSettings.ModuleList) {
    // The second hub's fields are chosen because a one-hub module never reads them; only the zero
    // fill can remove the 9 and OLD.BIN.
    m.Hub2_PortIndex = 9;
    std::strcpy(m.Hub2_FW, "OLD.BIN");
  }
  CaptureConsole();
  EXPECT_EQ(LoadModuleTypeIniSetting(ctx), c.result);
  EXPECT_EQ(Console(), "");
  for (size_t i = 0; i < c.modules.size(); ++i)
    EXPECT_EQ(ViewOf(ctx.AppSettings.ModuleList[i]), c.modules[i]) << "slot " << i;
  EXPECT_EQ(Log(), "1.5 LoadModuleTypeIniSetting()\n" + c.log);
}

INSTANTIATE_TEST_SUITE_P(Modules, ModulesTest, testing::ValuesIn(ModuleCases),
                         [](const testing::TestParamInfo<ModuleCase>& tc) {
                           return std::string(tc.param.name);
                         });

// A count above the list reads the four slots and never beyond them.
TEST_F(SettingsTest, LoadModuleTypeIniSettingStopsAtFourSlots) {
  // Six complete sections are present, so a loader that followed the count of 6 would find the
  // fifth and write past the list instead of stopping at a missing section.
  std::string text;
  for (int n = 1; n <= 6; ++n)
    text += Module(n, OneHub);
  SetSettings(text);
  HubContext ctx{};
  ctx.AppSettings.ModuleTotalNumber = 6;
  ctx.AppSettings.TargetHUBName[0] = 'T'; // the field after ModuleList
  EXPECT_EQ(LoadModuleTypeIniSetting(ctx), 1);
  EXPECT_EQ(ctx.AppSettings.TargetHUBName[0], 'T');
  // Slot 3 is the last one; its contents show that the cut does not come one module too early.
  EXPECT_EQ(ViewOf(ctx.AppSettings.ModuleList[3]),
            (ModuleView{1, 0x5A3C, 0x457, "A.BIN", 0x9013, 0, "", 0}));
  EXPECT_EQ(Log().find("[Module_5]"), std::string::npos);
}

// Through LoadIniSetting, as the run does it: the count is cut to four.
TEST_F(SettingsTest, ModuleTotalNumberAboveFourFromSettings) {
  std::string text = "[Misc]\nModuleType=1\nModuleTotalNumber=5\n[TargetID_U2]\n";
  for (int n = 1; n <= 5; ++n)
    text += Module(n, OneHub);
  SetSettings(text);
  // One context passes through both loaders: LoadIniSetting stores the cut count, and
  // LoadModuleTypeIniSetting then takes its number of sections from it.
  HubContext ctx{};
  CaptureConsole();
  EXPECT_EQ(LoadIniSetting(ctx), 1);
  EXPECT_EQ(Console(),
            "!!!Error ModuleTotalNumber 5 is above 4: only [Module_1] to [Module_4] are read\n");
  EXPECT_EQ(ctx.AppSettings.ModuleTotalNumber, 4);
  EXPECT_EQ(LoadModuleTypeIniSetting(ctx), 1);
}

// This loader reports a missing file as "not found", where LoadMsgSetting says "not fopen"; the
// two wordings must stay apart.
TEST_F(SettingsTest, LoadModuleTypeIniSettingMissingFile) {
  RemoveSettings();
  HubContext ctx{};
  ctx.AppSettings.ModuleTotalNumber = 1;
  CaptureConsole();
  EXPECT_EQ(LoadModuleTypeIniSetting(ctx), 0);
  EXPECT_EQ(Console(), "!!!Error Setting.ini not found!\n");
}

} // namespace
} // namespace settingstest
