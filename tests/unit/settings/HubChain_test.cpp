// The hub chain of [HUBModule] that LoadHubSetting builds.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "core/Writers.h"
#include "settings/Settings.h"

namespace settingstest {
namespace {

// Here 1 means loaded and 0 means failed, the reverse of GetIniKeyValue. A Node lists depth, port
// index and file name in that order, so {1, 2, "B.BIN"} is a hub with HUBDepth 1 and
// HUBConnectionPortIndex 2. The hubNumber column holds the count that was read, which stays set
// even when loading fails later.
struct ChainCase {
  const char* name;
  std::string text;
  int spiShareType;
  int result;
  int hubNumber;
  std::vector<Node> chain;
  std::string log; // after "1.4 LoadHubSetting()\n"
};

// Makes GoogleTest print the case name instead of the bytes of the structure.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Hub 1 has only a file name, so its depth and port index stay 0, and hubs 2 and 3 have three keys
// each: 1 + 2 * 3 = 7. The text ends with a line feed, so that cases can append further HUBNumber
// lines to the same section.
const std::string Three = "[HUBModule]\n"
                          "HUBNumber=3\n"
                          "NO.1HUBWantUpdateBinFile=A.BIN\n"
                          "NO.2HUBDepth=1\n"
                          "NO.2HUBConnectionPortIndex=2\n"
                          "NO.2HUBWantUpdateBinFile=B.BIN\n"
                          "NO.3HUBDepth=2\n"
                          "NO.3HUBConnectionPortIndex=4\n"
                          "NO.3HUBWantUpdateBinFile=C.BIN\n";

// A single hub needs its file name only when spiShareType is 1. With 0 the name is neither read
// nor logged, and its absence is no failure. For more hubs the keys are read in hub order, and the
// first missing one stops the load with result 0. The chain still has its full length then: in
// MissingFirstName two empty nodes remain, and NO.2HUBDepth is not read although it is there. A
// count that is absent, 0 or without digits gives an empty chain and result 1.
const ChainCase ChainCases[] = {
    {"OneHubNoShareReadsNoKey",
     "[HUBModule]\nHUBNumber=1\nNO.1HUBWantUpdateBinFile=A.BIN\n",
     0,
     1,
     1,
     {{0, 0, ""}},
     "HUBNumber: 1\n"},
    {"OneHubNoShareWithoutName",
     "[HUBModule]\nHUBNumber=1\n",
     0,
     1,
     1,
     {{0, 0, ""}},
     "HUBNumber: 1\n"},
    {"OneHubShareReadsName",
     "[HUBModule]\nHUBNumber=1\nNO.1HUBWantUpdateBinFile=A.BIN\n",
     1,
     1,
     1,
     {{0, 0, "A.BIN"}},
     "HUBNumber: 1\nNO.1HUBWantUpdateBinFile: A.BIN\n"},
    {"OneHubShareNameMissing",
     "[HUBModule]\nHUBNumber=1\n",
     1,
     0,
     1,
     {{0, 0, ""}},
     "HUBNumber: 1\n"},
    {"ThreeHubsReadSevenKeys",
     Three,
     0,
     1,
     3,
     {{0, 0, "A.BIN"}, {1, 2, "B.BIN"}, {2, 4, "C.BIN"}},
     "HUBNumber: 3\nNO.1HUBWantUpdateBinFile: A.BIN\nNO.2HUBDepth: 1\n"
     "NO.2HUBConnectionPortIndex: 2\nNO.2HUBWantUpdateBinFile: B.BIN\nNO.3HUBDepth: 2\n"
     "NO.3HUBConnectionPortIndex: 4\nNO.3HUBWantUpdateBinFile: C.BIN\n"},
    {"MissingPortKeepsValuesReadSoFar",
     "[HUBModule]\nHUBNumber=2\nNO.1HUBWantUpdateBinFile=A.BIN\nNO.2HUBDepth=1\n",
     0,
     0,
     2,
     {{0, 0, "A.BIN"}, {1, 0, ""}},
     "HUBNumber: 2\nNO.1HUBWantUpdateBinFile: A.BIN\nNO.2HUBDepth: 1\n"},
    {"MissingFirstName",
     "[HUBModule]\nHUBNumber=2\nNO.2HUBDepth=1\n",
     0,
     0,
     2,
     {{0, 0, ""}, {0, 0, ""}},
     "HUBNumber: 2\n"},
    {"NoHubNumber", "[HUBModule]\nNO.1HUBWantUpdateBinFile=A.BIN\n", 1, 1, 0, {}, ""},
    {"HubNumberZero", "[HUBModule]\nHUBNumber=0\n", 1, 1, 0, {}, "HUBNumber: 0\n"},
    {"HubNumberWithoutDigits", "[HUBModule]\nHUBNumber=two\n", 0, 1, 0, {}, "HUBNumber: 0\n"},
    {"LaterHubNumberRebuilds",
     Three + "HUBNumber=1\n",
     0,
     1,
     1,
     {{0, 0, ""}},
     "HUBNumber: 3\nNO.1HUBWantUpdateBinFile: A.BIN\nNO.2HUBDepth: 1\n"
     "NO.2HUBConnectionPortIndex: 2\nNO.2HUBWantUpdateBinFile: B.BIN\nNO.3HUBDepth: 2\n"
     "NO.3HUBConnectionPortIndex: 4\nNO.3HUBWantUpdateBinFile: C.BIN\nHUBNumber: 1\n"},
    // With the log on, a repeated count builds the chain again, each key logged again.
    {"RepeatedCountRereadsWithTheLogOn",
     Three + "HUBNumber=3\n",
     0,
     1,
     3,
     {{0, 0, "A.BIN"}, {1, 2, "B.BIN"}, {2, 4, "C.BIN"}},
     "HUBNumber: 3\nNO.1HUBWantUpdateBinFile: A.BIN\nNO.2HUBDepth: 1\n"
     "NO.2HUBConnectionPortIndex: 2\nNO.2HUBWantUpdateBinFile: B.BIN\nNO.3HUBDepth: 2\n"
     "NO.3HUBConnectionPortIndex: 4\nNO.3HUBWantUpdateBinFile: C.BIN\n"
     "HUBNumber: 3\nNO.1HUBWantUpdateBinFile: A.BIN\nNO.2HUBDepth: 1\n"
     "NO.2HUBConnectionPortIndex: 2\nNO.2HUBWantUpdateBinFile: B.BIN\nNO.3HUBDepth: 2\n"
     "NO.3HUBConnectionPortIndex: 4\nNO.3HUBWantUpdateBinFile: C.BIN\n"},
    {"KeysBeyondSectionNotRead",
     "[HUBModule]\nHUBNumber=2\nNO.1HUBWantUpdateBinFile=A.BIN\n[Misc]\nNO.2HUBDepth=1\n",
     0,
     0,
     2,
     {{0, 0, "A.BIN"}, {0, 0, ""}},
     "HUBNumber: 2\nNO.1HUBWantUpdateBinFile: A.BIN\n"},
    {"SpacesAndCrLf",
     "[HUBModule]\r\nHUBNumber = 2\r\nNO.1HUBWantUpdateBinFile = A.BIN\r\nNO.2HUBDepth = 1\r\n"
     "NO.2HUBConnectionPortIndex = 3\r\nNO.2HUBWantUpdateBinFile = B.BIN\r\n",
     0,
     1,
     2,
     {{0, 0, "A.BIN"}, {1, 3, "B.BIN"}},
     "HUBNumber: 2\nNO.1HUBWantUpdateBinFile: A.BIN\nNO.2HUBDepth: 1\n"
     "NO.2HUBConnectionPortIndex: 3\nNO.2HUBWantUpdateBinFile: B.BIN\n"},
};

// The values come from ChainCases, while the settings file, log and console helpers come from
// SettingsTest.
class HubChainTest : public SettingsTest, public testing::WithParamInterface<ChainCase> {};

TEST_P(HubChainTest, BuildsChain) {
  const ChainCase& c = GetParam();
  // A foreign section goes in front, so the loader has to pass over it and find [HUBModule]
  // further down.
  SetSettings("[Misc]\nFWCompare=1\n" + c.text);
  HubContext ctx{};
  // The share type has to be in place before the load, since it decides whether a single hub reads
  // its name.
  ctx.AppSettings.SPIShareType = static_cast<uint8_t>(c.spiShareType);
  CaptureConsole();
  EXPECT_EQ(LoadHubSetting(ctx), c.result);
  // A missing key leaves the console empty and shows only in the result, unlike a missing section
  // or file, which prints a message.
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(ctx.AppSettings.HUBNumber, c.hubNumber);
  // The list is compared as a whole, so a node too many or too few fails as well as a wrong value.
  EXPECT_EQ(ChainOf(ctx.AppSettings), c.chain);
  EXPECT_EQ(Log(), "1.4 LoadHubSetting()\n" + c.log);
}

INSTANTIATE_TEST_SUITE_P(Chain, HubChainTest, testing::ValuesIn(ChainCases),
                         [](const testing::TestParamInfo<ChainCase>& tc) {
                           // GoogleTest accepts only letters, digits and underscores here, and no
                           // name twice.
                           return std::string(tc.param.name);
                         });

// A new chain replaces the one that existed before the load.
// With the log off and no observer, a line that repeats the count of the
// chain built keeps that chain: the chain is what building it afresh gives,
// and a line of another count still builds its own.
struct QuietCase {
  const char* name;
  std::string text;
  int spiShareType;
  int result;
  // There is no column for the count or the log: the length of the chain shows the count, and the
  // log file must not exist at all.
  std::vector<Node> chain;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

// The last count line decides, as long as the loads before it succeed. In FewerThenBackAgain the
// counts run 3, 2, 2, 3, and the third node must come back with its values although the chain was
// shorter in between. The keys stand above the repeated count lines, so they are looked up in the
// whole section and not only below the count. In MissingKeysEndAtTheFirstLine hub 4 has no keys,
// so the load ends with four nodes, the last one empty, and the closing HUBNumber=3 has no effect.
const QuietCase QuietCases[] = {
    {"SameCountTwice",
     Three + "HUBNumber=3\n",
     0,
     1,
     {{0, 0, "A.BIN"}, {1, 2, "B.BIN"}, {2, 4, "C.BIN"}}},
    {"SameCountThenFewer",
     Three + "HUBNumber=3\nHUBNumber=2\n",
     0,
     1,
     {{0, 0, "A.BIN"}, {1, 2, "B.BIN"}}},
    {"FewerThenBackAgain",
     Three + "HUBNumber=2\nHUBNumber=2\nHUBNumber=3\n",
     0,
     1,
     {{0, 0, "A.BIN"}, {1, 2, "B.BIN"}, {2, 4, "C.BIN"}}},
    {"OneHubWithoutKeysRepeated", Three + "HUBNumber=1\nHUBNumber=1\n", 0, 1, {{0, 0, ""}}},
    {"OneHubWithItsNameRepeated", Three + "HUBNumber=1\nHUBNumber=1\n", 1, 1, {{0, 0, "A.BIN"}}},
    // A count whose keys are missing ends the loading at its first line.
    {"MissingKeysEndAtTheFirstLine",
     Three + "HUBNumber=4\nHUBNumber=4\nHUBNumber=3\n",
     0,
     0,
     {{0, 0, "A.BIN"}, {1, 2, "B.BIN"}, {2, 4, "C.BIN"}, {0, 0, ""}}},
};

class QuietChainTest : public SettingsTest, public testing::WithParamInterface<QuietCase> {};

TEST_P(QuietChainTest, BuildsTheChainOfTheLastLine) {
  const QuietCase& c = GetParam();
  SetSettings(c.text);
  // Must be switched off before the load. With the log on, a repeated count reads its keys again,
  // which is the other path, covered by ChainCases.
  PrintshowMsg = false;
  HubContext ctx{};
  ctx.AppSettings.SPIShareType = static_cast<uint8_t>(c.spiShareType);
  EXPECT_EQ(LoadHubSetting(ctx), c.result);
  EXPECT_EQ(ChainOf(ctx.AppSettings), c.chain);
  // Not even an empty log may be created while the switch is off.
  EXPECT_FALSE(LogExists());
}

INSTANTIATE_TEST_SUITE_P(Chain, QuietChainTest, testing::ValuesIn(QuietCases),
                         [](const testing::TestParamInfo<QuietCase>& tc) {
                           return std::string(tc.param.name);
                         });

// An observer is told every key of every line's chain, the log off or on:
// the checker's findings see each line's reads.
TEST_F(SettingsTest, ObserverSeesEveryRepeatedChain) {
  struct Counter : IniObserver {
    int depthReads = 0;
    void Consulted(const IniConsult& c) override {
      // The null check comes first because building a std::string from a null pointer is
      // undefined. NO.3HUBDepth is read once for each chain of three hubs, so the counter gives
      // the number of chains built.
      if (c.Key && std::string(c.Key) == "NO.3HUBDepth") ++depthReads;
    }
  };
  SetSettings(Three + "HUBNumber=3\nHUBNumber=3\n");
  PrintshowMsg = false;
  // Declared before ctx, so that it is destroyed after it: the SettingsFile held by ctx is given
  // the address of this object.
  Counter counter;
  HubContext ctx{};
  ctx.Settings = std::make_shared<SettingsFile>(SettingFileName, &counter);
  EXPECT_EQ(LoadHubSetting(ctx), 1);
  // Three already contains one HUBNumber=3 and two more are appended, so three chains are read.
  // Keeping the chain for a repeated count, as without an observer, would give 1.
  EXPECT_EQ(counter.depthReads, 3);
  EXPECT_EQ(ChainOf(ctx.AppSettings),
            (std::vector<Node>{{0, 0, "A.BIN"}, {1, 2, "B.BIN"}, {2, 4, "C.BIN"}}));
}

TEST_F(SettingsTest, LoadHubSettingReplacesChain) {
  SetSettings("[HUBModule]\nHUBNumber=1\n");
  HubContext ctx{};
  // Count and chain are set to match, as an earlier load would leave them. The depth of 7 in the
  // first node would show up in the result if that node were used again.
  ctx.AppSettings.HUBNumber = 3;
  ctx.AppSettings.HubChain = BuildHubChain(3);
  ctx.AppSettings.HubChain->HUBDepth = 7;
  EXPECT_EQ(LoadHubSetting(ctx), 1);
  EXPECT_EQ(ChainOf(ctx.AppSettings), (std::vector<Node>{{0, 0, ""}}));
}

// Key names carry the hub number in plain decimal (NO.10HUBDepth).
TEST_F(SettingsTest, LoadHubSettingTwoDigitHubNumbers) {
  std::string text = "[HUBModule]\nHUBNumber=10\n";
  char line[64];
  // Counting down writes the keys in reverse order, so the chain comes out right only if the keys
  // are found by name and not by position.
  for (int n = 10; n >= 1; --n) {
    // Hub 1 takes no depth or port index, so neither is written for it.
    if (n >= 2) {
      (void)std::snprintf(line, sizeof line, "NO.%dHUBDepth=%d\nNO.%dHUBConnectionPortIndex=%d\n",
                          n, n % 4, n, n);
      text += line;
    }
    (void)std::snprintf(line, sizeof line, "NO.%dHUBWantUpdateBinFile=H%d.BIN\n", n, n);
    text += line;
  }
  SetSettings(text);
  HubContext ctx{};
  EXPECT_EQ(LoadHubSetting(ctx), 1);
  std::vector<Node> chain = ChainOf(ctx.AppSettings);
  // ASSERT leaves the test here if the size is wrong. With EXPECT the lines below would index past
  // the end of the vector.
  ASSERT_EQ(chain.size(), 10u);
  EXPECT_EQ(chain[0], (Node{0, 0, "H1.BIN"}));
  EXPECT_EQ(chain[1], (Node{2, 2, "H2.BIN"}));
  // The depth was written as n % 4, so hub 10 has 10 % 4 = 2, and its port index 10 shows that
  // both digits of a value are read.
  EXPECT_EQ(chain[9], (Node{2, 10, "H10.BIN"}));
  EXPECT_NE(Log().find("NO.10HUBConnectionPortIndex: 10\n"), std::string::npos);
}

// Each case is a run of its own: a run reads Setting.ini once.
TEST_F(SettingsTest, LoadHubSettingMissingSectionOrFile) {
  HubContext first{};
  // The count stands under [Misc] on purpose: it must not be taken from another section, so
  // HUBNumber stays 0 and no chain is built.
  SetSettings("[Misc]\nHUBNumber=2\n");
  CaptureConsole();
  EXPECT_EQ(LoadHubSetting(first), 0);
  EXPECT_EQ(Console(), "!!!Error [HUBModule] not found!\n");
  EXPECT_EQ(first.AppSettings.HUBNumber, 0);
  EXPECT_EQ(first.AppSettings.HubChain, nullptr);
  RemoveSettings();
  // A fresh context is needed for the second half, since the first one has already done its load
  // from the old file.
  HubContext ctx{};
  CaptureConsole();
  EXPECT_EQ(LoadHubSetting(ctx), 0);
  // The text differs from the "not fopen!" message that GetIniKeyValue gives for a file it cannot
  // open, so the two must not be merged.
  EXPECT_EQ(Console(), "!!!Error Setting.ini not found!\n");
  EXPECT_EQ(ctx.AppSettings.HUBNumber, 0);
  EXPECT_EQ(ctx.AppSettings.HubChain, nullptr);
}

} // namespace
} // namespace settingstest
