// The target table that LoadIniSetting builds from [TargetID_U2] and
// [TargetID_U3]: "%X=%X" lines, working numbers, load order and the limit
// of the table.
#include <cstdio>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "settings/Settings.h"

namespace settingstest {
namespace {

// One table entry as plain values. The defaulted equality lets a whole vector be compared at once,
// so count, order and content are checked together.
struct Target {
  uint32_t Id;
  uint16_t Header;
  int Section;
  bool operator==(const Target&) const = default;
};

// Prints a target in the shape of its log line, so a mismatch reads like the log: {0x5A3C0457,
// 0x12, 2} gives "5A3C0457=0012 2". The longest text, with an eleven character section number,
// still fits the 40 bytes.
std::ostream& operator<<(std::ostream& os, const Target& t) {
  char text[40];
  (void)std::snprintf(text, sizeof text, "%08X=%04X %d", static_cast<unsigned>(t.Id), t.Header,
                      t.Section);
  return os << text;
}

// Copies the entries below TargetIdCount and ignores whatever lies beyond it in the fixed array.
std::vector<Target> TargetsOf(const HubContext& ctx) {
  std::vector<Target> targets;
  for (int i = 0; i < ctx.TargetIdTable.TargetIdCount; ++i) {
    const TargetIdEntry& e = ctx.TargetIdTable.Entries[i];
    targets.push_back({e.TargetId, e.TarHeader, e.SectionU});
  }
  return targets;
}

// One settings text with what it must give. The expected result is 1 as soon as one of the two
// sections exists, even an empty one, and 0 when neither does.
struct TargetCase {
  const char* name;
  std::string text;
  int result;
  std::vector<Target> targets;
  std::string targetLog; // the log after the [Misc] part
};

// googletest finds this overload by argument lookup and prints the case name in place of a dump of
// the struct.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

// Id and header are working numbers: they start at zero, and a number that cannot be read leaves
// the previous value in place. After "5A3C0457=1234", the line "zz=5" reads nothing and repeats
// that target, while "11110000 =7" reads the id, stops at the space and keeps header 1234. The
// numbers also carry over from U2 into U3. A line without an equal sign adds no target.
const TargetCase TargetCases[] = {
    {"Plain", "[TargetID_U2]\n5A3C0457=1234\n", 1, {{0x5A3C0457, 0x1234, 2}}, "5A3C0457=1234 2\n"},
    {"LeadingSpaceLowerCasePrefix",
     "[TargetID_U2]\n 5a3c0457=0x12\n",
     1,
     {{0x5A3C0457, 0x12, 2}},
     "5A3C0457=0012 2\n"},
    {"WhiteSpaceBeforeEachNumber",
     "[TargetID_U3]\n\t0x5A3C0457=\t0X00ff\n",
     1,
     {{0x5A3C0457, 0xFF, 3}},
     "5A3C0457=00FF 3\n"},
    {"SpaceBeforeEqualStopsScan",
     "[TargetID_U2]\n5A3C0457 = 1234\n",
     1,
     {{0x5A3C0457, 0, 2}},
     "5A3C0457=0000 2\n"},
    {"OtherCharacterInsteadOfEqual",
     "[TargetID_U2]\n5A3C0457 12=5\n",
     1,
     {{0x5A3C0457, 0, 2}},
     "5A3C0457=0000 2\n"},
    {"PrefixWithoutDigitIsZero",
     "[TargetID_U2]\n5A3C0457=1234\n0x=5\n",
     1,
     {{0x5A3C0457, 0x1234, 2}, {0, 0x1234, 2}},
     "5A3C0457=1234 2\n00000000=1234 2\n"},
    {"HeaderCutTo16Bits",
     "[TargetID_U2]\n12345678=1ABCD\n",
     1,
     {{0x12345678, 0xABCD, 2}},
     "12345678=ABCD 2\n"},
    {"IdKeepsLow32Bits",
     "[TargetID_U2]\n123456789=1\n",
     1,
     {{0x23456789, 1, 2}},
     "23456789=0001 2\n"},
    {"UnreadNumbersKeepWorkingValues",
     "[TargetID_U2]\n5A3C0457=1234\nzz=5\n11110000 =7\n22220000=\n",
     1,
     {{0x5A3C0457, 0x1234, 2},
      {0x5A3C0457, 0x1234, 2},
      {0x11110000, 0x1234, 2},
      {0x22220000, 0x1234, 2}},
     "5A3C0457=1234 2\n5A3C0457=1234 2\n11110000=1234 2\n22220000=1234 2\n"},
    {"WorkingValuesCarryIntoU3",
     "[TargetID_U2]\n5A3C0457=1234\n[TargetID_U3]\n=9\n",
     1,
     {{0x5A3C0457, 0x1234, 2}, {0x5A3C0457, 0x1234, 3}},
     "5A3C0457=1234 2\n5A3C0457=1234 3\n"},
    {"FirstLineWithoutNumbersIsZero",
     "[TargetID_U2]\nnone=none\n",
     1,
     {{0, 0, 2}},
     "00000000=0000 2\n"},
    {"U2BeforeU3WhateverTheFileOrder",
     "[TargetID_U3]\n00030001=3\n[TargetID_U2]\n00020001=2\n00020002=2\n",
     1,
     {{0x00020001, 2, 2}, {0x00020002, 2, 2}, {0x00030001, 3, 3}},
     "00020001=0002 2\n00020002=0002 2\n00030001=0003 3\n"},
    {"LineWithoutEqualIgnored",
     "[TargetID_U2]\n5A3C0457\n00010002=3\n",
     1,
     {{0x00010002, 3, 2}},
     "00010002=0003 2\n"},
    {"BracketEndsSection",
     "[TargetID_U2]\n00010002=3\nnote [x]\n00030004=5\n",
     1,
     {{0x00010002, 3, 2}},
     "00010002=0003 2\n"},
    {"SecondSectionIgnored",
     "[TargetID_U2]\n00010002=3\n[X]\n[TargetID_U2]\n00030004=5\n",
     1,
     {{0x00010002, 3, 2}},
     "00010002=0003 2\n"},
    {"CrLf",
     "[TargetID_U2]\r\n5A3C0457=1234\r\n",
     1,
     {{0x5A3C0457, 0x1234, 2}},
     "5A3C0457=1234 2\n"},
    {"EmptyU3Alone", "[TargetID_U3]\n", 1, {}, ""},
    {"NeitherSection", "[TargetID_U4]\n5A3C0457=1234\n", 0, {}, ""},
};

class TargetTest : public SettingsTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTest, BuildsTable) {
  const TargetCase& c = GetParam();
  // The [Misc] part comes first so that each log starts with the same two lines and a case has to
  // give just its target lines.
  SetSettings("[Misc]\nFWCompare=1\n" + c.text);
  HubContext ctx{};
  EXPECT_EQ(LoadIniSetting(ctx), c.result);
  EXPECT_EQ(ctx.AppSettings.FWCompare, 1); // [Misc] is read whatever the targets
  EXPECT_EQ(TargetsOf(ctx), c.targets);
  EXPECT_EQ(Log(), "1.2 LoadIniSetting()\nFWCompare: 1\n" + c.targetLog);
}

INSTANTIATE_TEST_SUITE_P(Targets, TargetTest, testing::ValuesIn(TargetCases),
                         [](const testing::TestParamInfo<TargetCase>& tc) {
                           // The name becomes part of the test name, so names in the table must be
                           // unique and made of letters, digits or underscores.
                           return std::string(tc.param.name);
                         });

// Builds count lines numbered from first, with the number in both the id and the header: 60 gives
// "5A3C003C=003C". A kept or dropped line can thus be told from either value.
std::string TargetLines(int first, int count) {
  std::string text;
  char line[32];
  for (int i = first; i < first + count; ++i) {
    (void)std::snprintf(line, sizeof line, "%08X=%04X\n", 0x5A3C0000u + static_cast<unsigned>(i),
                        i);
    text += line;
  }
  return text;
}

// Only the first 100 lines fit the table; one console line says so.
TEST_F(SettingsTest, LoadIniSettingKeepsFirstHundredTargets) {
  // The 120 lines cross the limit inside U3: 60 come from U2, and 40 of the 60 in U3 still fit.
  // This shows that both sections share one limit.
  SetSettings("[TargetID_U2]\n" + TargetLines(0, 60) + "[TargetID_U3]\n" + TargetLines(60, 60));
  HubContext ctx{};
  ctx.HubInfoList.HubCount = 0x5C; // the record after the table stays as it was
  CaptureConsole();
  EXPECT_EQ(LoadIniSetting(ctx), 1);
  EXPECT_EQ(Console(), "!!!Error more than 100 target lines in [TargetID_U2] and [TargetID_U3]: "
                       "only the first 100 are used\n");
  std::vector<Target> targets = TargetsOf(ctx);
  ASSERT_EQ(targets.size(), 100u);
  // Index 59 is 0x3B, the last U2 line; index 60 is the first of U3; index 99 is 0x63, the last
  // one kept.
  EXPECT_EQ(targets[59], (Target{0x5A3C003B, 0x3B, 2}));
  EXPECT_EQ(targets[60], (Target{0x5A3C003C, 0x3C, 3}));
  EXPECT_EQ(targets[99], (Target{0x5A3C0063, 0x63, 3}));
  EXPECT_EQ(ctx.HubInfoList.HubCount, 0x5C);
  std::string log = Log();
  EXPECT_NE(log.find("5A3C0063=0063 3\n"), std::string::npos);
  EXPECT_EQ(log.find("5A3C0064="), std::string::npos);
}

TEST_F(SettingsTest, LoadIniSettingExactlyHundredTargetsIsQuiet) {
  SetSettings("[TargetID_U2]\n" + TargetLines(0, 100));
  HubContext ctx{};
  CaptureConsole();
  EXPECT_EQ(LoadIniSetting(ctx), 1);
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(ctx.TargetIdTable.TargetIdCount, 100);
}

// Without the file the load returns 0 and tells the console; the log holds just the heading, with
// no FWCompare line.
TEST_F(SettingsTest, LoadIniSettingMissingFile) {
  RemoveSettings();
  HubContext ctx{};
  CaptureConsole();
  EXPECT_EQ(LoadIniSetting(ctx), 0);
  EXPECT_EQ(Console(), "!!!Error Setting.ini not fopen!\n");
  EXPECT_EQ(Log(), "1.2 LoadIniSetting()\n");
}

} // namespace
} // namespace settingstest
