// Where the start-up and the enumerations colour their console text:
// standard output on a pseudo-terminal, where the console attributes and the
// cleared screen show as escape codes, each read back as a mark.
#include <gtest/gtest.h>

#include "tests/support/stage/Terminal.h"

#include <functional>
#include <string>

#include "HubFixture.h"
#include "app/App.h"
#include "hub/Hub.h"
#include "tests/support/ProgramText.h"

using hubtest::BenchHub;
using nlohmann::json;

namespace {

// One target entry and a hub number are enough for Initialization to get past the settings.
// Without the target section it stops there with result 1, as the settings failure case below
// shows.
const std::string Settings = "[TargetID_U2]\r\n5A3C0457=1234\r\n[HUBModule]\r\nHUBNumber=1\r\n";
// The line feeds stand before <07>, so the normal colour comes back after the blank line.
const std::string Failed = "<0C>Initialization() Failed\n\n<07>";

class Colours : public hubtest::HubStageTest {
protected:
  // The marked console text of stage on a terminal; empty when there is none.
  std::string OnTerminal(const std::function<void()>& stage) {
    std::string written;
    // Empty means no terminal, and the cases then skip, so a stage run through here has to print
    // something for its checks to count.
    if (!stagetest::ConsoleOnTerminal(stage, written)) return "";
    return written;
  }

  void InitializationOnTerminal() {
    console = OnTerminal([&] { result = Initialization(ctx); });
  }

  std::string console;
  // No case expects -1, so a stage that did not run cannot pass for one that returned 0, 1 or 2.
  int result = -1;
};

// GTEST_SKIP returns from the function it stands in, so this has to be expanded in the test body,
// after the stage ran and before the first check.
#define SKIP_WITHOUT_TERMINAL()                                                                    \
  if (console.empty()) GTEST_SKIP() << "no pseudo-terminal here"

TEST_F(Colours, SuccessIsInTheNormalColourAfterTheClearedScreen) {
  SetSettings(Settings);
  SetBench({{"hubs", {BenchHub("0x5A3C", "0x0601", "0x0102")}}});
  InitializationOnTerminal();
  SKIP_WITHOUT_TERMINAL();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(console, "<cls>" + programtext::StartBanner +
                         "1 device found:\n"
                         "(1)Device, Depth = 0, V/PID = 5A3C/0601, FW Version = 0102\n"
                         "Initialization() Success\n\n");
}

TEST_F(Colours, NoHubAndTheFailureAreLightRed) {
  SetSettings(Settings);
  SetBench({{"hubs", json::array()}});
  InitializationOnTerminal();
  SKIP_WITHOUT_TERMINAL();
  EXPECT_EQ(result, 2);
  EXPECT_EQ(console, "<cls>" + programtext::StartBanner + "<0C>!!!No device found!\n<07>" + Failed);
}

TEST_F(Colours, SettingsFailureLeavesTheScreenAndShowsNoBanner) {
  SetSettings("[HUBModule]\r\nHUBNumber=1\r\n");
  SetBench({{"hubs", {BenchHub("0x5A3C", "0x0601", "0x0102")}}});
  InitializationOnTerminal();
  SKIP_WITHOUT_TERMINAL();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(console, Failed);
}

TEST_F(Colours, FlashEnumerationWithoutHubIsLightRed) {
  SetBench({{"hubs", json::array()}});
  // Starts as true so that the false checked below comes from the stage.
  bool found = true;
  console = OnTerminal([&] { found = GetEnumDevices(ctx); });
  SKIP_WITHOUT_TERMINAL();
  EXPECT_FALSE(found);
  EXPECT_EQ(console, "<0C>!!!No device found!\n<07>");
}

TEST_F(Colours, CountAboveTheListIsLightRedBeforeTheCountLine) {
  // The bench reports 33 hubs but describes one. The notice carries the reported 33 and the count
  // line the cut 32; the listing follows, hence the comparison of the beginning alone.
  SetBench({{"hubCount", 33}, {"hubs", {BenchHub("0x5A3C", "0x0601", "0x0102")}}});
  console = OnTerminal([&] { EnumDevices(ctx); });
  SKIP_WITHOUT_TERMINAL();
  EXPECT_EQ(console.rfind("<0C>!!!Error 33 devices reported, only the first 32 are used!\n<07>"
                          "32 devices found:\n",
                          0),
            0u)
      << console;
}

} // namespace
