// The [Misc] section: the run switches of LoadMsgSetting and the switches
// that LoadIniSetting reads.
#include <string>

#include "SettingsFixture.h"
#include "core/Writers.h"
#include "settings/Settings.h"

namespace settingstest {
namespace {

// The text is a whole settings file. Expected are the two globals that LoadMsgSetting sets, plus
// the log.
struct MsgCase {
  const char* name;
  std::string text;
  int32_t functionType;
  bool printshowMsg;
  std::string log; // lines that reach the log once the switch is on
};

void PrintTo(const MsgCase& c, std::ostream* os) { *os << c.name; }

// A key counts wherever it stands in the line, so ";ReturnLog=1" switches the log on and
// "ReturnLog_FunctionType=4" serves both keys. Numbers keep their low 32 bits: 4294967296 becomes
// 0 and leaves the log off, 4294967297 becomes 1, and 2147483648 turns into INT32_MIN. A value
// without digits leaves the working value alone, so "ReturnLog=abc" after 2 logs 2 again. The line
// that turns the log on leaves no entry itself, because the switch is still off when it is
// reported.
const MsgCase MsgCases[] = {
    {"LaterFunctionTypeWins", "[Misc]\nReturnLog=1\nFunctionType=3\nFunctionType=1\n", 1, true,
     "FunctionType: 3\nFunctionType: 1\n"},
    {"ReturnLogZeroLaterDoesNotSwitchOff", "[Misc]\nReturnLog=1\nReturnLog=0\n", 0, true,
     "PrintshowMsg: 0\n"},
    {"ReturnLogWithoutDigitsKeepsWorkingValue", "[Misc]\nReturnLog=2\nReturnLog=abc\n", 0, true,
     "PrintshowMsg: 2\n"},
    {"ReturnLogNotNumberStaysOff", "[Misc]\nReturnLog=abc\nFunctionType=2\n", 2, false, ""},
    {"CommentLookingReturnLogSwitchesOn", "[Misc]\n;ReturnLog=1\n", 0, true, ""},
    {"ReturnLog256IsNonzero", "[Misc]\nReturnLog=256\n", 0, true, ""},
    {"ReturnLogBeyond32BitsIsZero", "[Misc]\nReturnLog=4294967296\n", 0, false, ""},
    {"OneLineBothKeys", "[Misc]\nReturnLog_FunctionType=4\n", 4, true, "FunctionType: 4\n"},
    {"FunctionTypeNegative", "[Misc]\nReturnLog=1\nFunctionType=-2\n", -2, true,
     "FunctionType: -2\n"},
    {"FunctionTypeKeepsLow32Bits", "[Misc]\nReturnLog=1\nFunctionType=4294967297\n", 1, true,
     "FunctionType: 1\n"},
    {"FunctionTypeWraps", "[Misc]\nFunctionType=2147483648\n", INT32_MIN, false, ""},
    {"FunctionTypeWithoutDigits", "[Misc]\nFunctionType=x\n", 0, false, ""},
    {"HeaderWithRemark", "  [Misc]   ; run switches\nReturnLog=1\nFunctionType=3\n", 3, true,
     "FunctionType: 3\n"},
    {"HeaderOtherCase", "[misc]\nReturnLog=1\nFunctionType=3\n", 0, false, ""},
    {"SecondMiscIgnored", "[Misc]\nFunctionType=2\n[Other]\n[Misc]\nReturnLog=1\n", 2, false, ""},
    {"BracketEndsSection", "[Misc]\nWantUpdateHUBName=HUB[1]\nReturnLog=1\nFunctionType=3\n", 0,
     false, ""},
    {"NoMisc", "[HUBModule]\nReturnLog=1\nFunctionType=3\n", 0, false, ""},
    {"CrLfAndNoFinalLineFeed", "[Misc]\r\nReturnLog=1\r\nFunctionType=4", 4, true,
     "FunctionType: 4\n"},
};

class LoadMsgSettingTest : public SettingsTest, public testing::WithParamInterface<MsgCase> {};

// LoadMsgSetting reports through globals, so both are set to known values before the call and
// compared after it.
TEST_P(LoadMsgSettingTest, LoadsRunSwitches) {
  const MsgCase& c = GetParam();
  SetSettings(c.text);
  // With the switch off at the start, the entry "LoadMsgSetting()" is lost too, and the expected
  // log begins after the line that turns it on.
  PrintshowMsg = false;
  FunctionType = 9; // every call starts again from 0
  CaptureConsole();
  SettingsFile settings;
  LoadMsgSetting(settings);
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(FunctionType, c.functionType);
  EXPECT_EQ(PrintshowMsg, c.printshowMsg);
  EXPECT_EQ(Log(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Misc, LoadMsgSettingTest, testing::ValuesIn(MsgCases),
                         [](const testing::TestParamInfo<MsgCase>& tc) {
                           return std::string(tc.param.name);
                         });

// FunctionType falls from 3 to 0 although there is nothing to read: the reset does not depend on
// the file being there. The log switch stays as it was.
TEST_F(SettingsTest, LoadMsgSettingMissingFile) {
  RemoveSettings();
  PrintshowMsg = false;
  FunctionType = 3;
  CaptureConsole();
  SettingsFile settings;
  LoadMsgSetting(settings);
  EXPECT_EQ(Console(), "!!!Error Setting.ini not fopen!\n");
  EXPECT_EQ(FunctionType, 0);
  EXPECT_FALSE(PrintshowMsg);
}

// The switch is never cleared, and with the log already on every line shows.
TEST_F(SettingsTest, LoadMsgSettingLogAlreadyOn) {
  // ReturnLog=0 is the value that would clear the switch if the loader assigned it directly. No
  // switch is set here, so the test relies on the fixture starting with the log on.
  SetSettings("[Misc]\nReturnLog=0\nFunctionType=2\n");
  SettingsFile settings;
  LoadMsgSetting(settings);
  EXPECT_TRUE(PrintshowMsg);
  EXPECT_EQ(Log(), "LoadMsgSetting()\nPrintshowMsg: 0\nFunctionType: 2\n");
}

// A row holds only the body of [Misc]; the test adds the header before it and a target section
// after it.
struct IniMiscCase {
  const char* name;
  std::string misc; // the [Misc] section; a target section follows
  int fwCompare, spiShareType, moduleType, moduleTotalNumber;
  std::string hubName;
  std::string log; // after "1.2 LoadIniSetting()\n", before the target lines
  std::string console;
};

void PrintTo(const IniMiscCase& c, std::ostream* os) { *os << c.name; }

// The order of the module keys matters. A nonzero ModuleType sets the total to 1, and
// ModuleTotalNumber is taken only once the type is nonzero: type 1 then total 3 gives 3, while
// total 3 then type 1 gives 1 and logs no ModuleNumber. A total of 9 is logged as 9 but stored as
// 4. The other switches keep their low 8 bits, so 257 becomes 1 and -1 becomes 255. A '[' inside a
// hub name ends the section, which drops that line and those after it.
const IniMiscCase IniMiscCases[] = {
    {"TypeThenTotal", "ModuleType=1\nModuleTotalNumber=3\n", 0, 0, 1, 3, "",
     "ModuleType: 1\nModuleNumber: 3\n", ""},
    {"TotalThenType", "ModuleTotalNumber=3\nModuleType=1\n", 0, 0, 1, 1, "", "ModuleType: 1\n", ""},
    {"TypeAlone", "ModuleType=1\n", 0, 0, 1, 1, "", "ModuleType: 1\n", ""},
    {"TypeZero", "ModuleType=0\nModuleTotalNumber=3\n", 0, 0, 0, 0, "", "ModuleType: 0\n", ""},
    {"TotalZeroEndsModuleMode", "ModuleType=1\nModuleTotalNumber=0\n", 0, 0, 1, 0, "",
     "ModuleType: 1\nModuleNumber: 0\n", ""},
    {"TotalAboveFourCut", "ModuleType=2\nModuleTotalNumber=9\n", 0, 0, 2, 4, "",
     "ModuleType: 2\nModuleNumber: 9\n",
     "!!!Error ModuleTotalNumber 9 is above 4: only [Module_1] to [Module_4] are read\n"},
    {"TotalNoDigitsKeepsOne", "ModuleType=1\nModuleTotalNumber=n\n", 0, 0, 1, 1, "",
     "ModuleType: 1\nModuleNumber: 1\n", ""},
    {"OneLineTwoKeys", "FWCompare,SPIShareType=1\n", 1, 1, 0, 0, "",
     "FWCompare: 1\nSPIShareFlag: 1\n", ""},
    {"Dec8Cut", "FWCompare=257\nSPIShareType=-1\n", 1, 255, 0, 0, "",
     "FWCompare: 1\nSPIShareFlag: 255\n", ""},
    {"HubNameVerbatim", "WantUpdateHUBName= My Hub \t\n", 0, 0, 0, 0, " My Hub \t",
     "TargetHUBName:  My Hub \t\n", ""},
    {"HubNameCrLfRemoved", "WantUpdateHUBName=Hub A\r\nFWCompare=1\r\n", 1, 0, 0, 0, "Hub A",
     "TargetHUBName: Hub A\nFWCompare: 1\n", ""},
    {"HubNameLoneCrKept", "WantUpdateHUBName=A\rB\n", 0, 0, 0, 0, "A\rB", "TargetHUBName: A\rB\n",
     ""},
    {"HubNameAfterFirstEqual", "WantUpdateHUBName=a=b\n", 0, 0, 0, 0, "a=b", "TargetHUBName: a=b\n",
     ""},
    {"HubNameWithPercentLoggedAsIs", "WantUpdateHUBName=%d%s\n", 0, 0, 0, 0, "%d%s",
     "TargetHUBName: %d%s\n", ""},
    {"BracketInHubNameEndsMisc", "WantUpdateHUBName=HUB[1]\nFWCompare=1\n", 0, 0, 0, 0, "", "", ""},
    {"CommentLooking", ";FWCompare=1\n", 1, 0, 0, 0, "", "FWCompare: 1\n", ""},
    {"LaterLineWins", "FWCompare=1\nFWCompare=0\n", 0, 0, 0, 0, "", "FWCompare: 1\nFWCompare: 0\n",
     ""},
};

class LoadIniMiscTest : public SettingsTest, public testing::WithParamInterface<IniMiscCase> {};

// Runs one row through LoadIniSetting with the log on from the start, so every switch line that is
// applied shows up there in file order.
TEST_P(LoadIniMiscTest, ReadsSwitches) {
  const IniMiscCase& c = GetParam();
  // The header of the empty target section closes [Misc] and adds no target entries, so the log
  // can be compared to its end.
  SetSettings("[Misc]\n" + c.misc + "[TargetID_U2]\n");
  HubContext ctx{};
  // No row sets this version, so a nonzero start proves that the loader clears it.
  ctx.AppSettings.ModuleFWVer1 = 0x1234;
  CaptureConsole();
  EXPECT_EQ(LoadIniSetting(ctx), 1);
  EXPECT_EQ(Console(), c.console);
  const AppSettings& s = ctx.AppSettings;
  EXPECT_EQ(s.FWCompare, c.fwCompare);
  EXPECT_EQ(s.SPIShareType, c.spiShareType);
  EXPECT_EQ(s.ModuleType, c.moduleType);
  EXPECT_EQ(s.ModuleTotalNumber, c.moduleTotalNumber);
  EXPECT_EQ(s.ModuleFWVer1, 0);
  // The name is compared with its blanks, tab and lone CR, since only the CR LF at the end of a
  // line is removed.
  EXPECT_EQ(std::string(s.TargetHUBName), c.hubName);
  EXPECT_EQ(Log(), "1.2 LoadIniSetting()\n" + c.log);
}

INSTANTIATE_TEST_SUITE_P(Misc, LoadIniMiscTest, testing::ValuesIn(IniMiscCases),
                         [](const testing::TestParamInfo<IniMiscCase>& tc) {
                           return std::string(tc.param.name);
                         });

// The switches of an earlier load do not survive a file without [Misc].
TEST_F(SettingsTest, LoadIniSettingClearsSwitches) {
  // A target section alone is enough for the load to return 1, so the zeros below come from the
  // loader's own clearing and not from a failed load.
  SetSettings("[TargetID_U3]\n");
  HubContext ctx{};
  AppSettings& s = ctx.AppSettings;
  // The chained assignment gives all four switches the value 1, so a field left out of the
  // clearing would still hold it.
  s.FWCompare = s.SPIShareType = s.ModuleType = s.ModuleTotalNumber = 1;
  s.ModuleFWVer1 = 0x9013;
  EXPECT_EQ(LoadIniSetting(ctx), 1);
  EXPECT_EQ(s.FWCompare, 0);
  EXPECT_EQ(s.SPIShareType, 0);
  EXPECT_EQ(s.ModuleType, 0);
  EXPECT_EQ(s.ModuleTotalNumber, 0);
  EXPECT_EQ(s.ModuleFWVer1, 0);
}

} // namespace
} // namespace settingstest
