// Settings and machine files that no one should write: binary, huge, endless
// lines, absurd numbers, printf directives in values. Every run must end with
// a status of its own, never a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Station.h"
#include "tests/support/UpdateStations.h"

using station::RunResult;
using station::Station;

namespace {

using namespace updatestations::badinput;

class BadSettingsFile : public testing::TestWithParam<BadSettings> {};

// Checks how each run ends rather than which status it gives, since the outcome may differ by mode
// and input.
TEST_P(BadSettingsFile, EveryModeEndsWithAStatus) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/i"}, {"/u"}, {"/fwb"}, {"/fwc"}, {"/x"}, {}}) {
    // A new station for each mode keeps files left by one run from influencing the next.
    Station s;
    BadSettingsStation(s, GetParam().text);

    RunResult r = s.Run(args, 120);

    std::string mode = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.signal, 0) << mode << "\n" << r.err;
    // A sanitizer can end the process with an ordinary exit code, so its report is also looked for
    // in the error output.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << mode << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << mode << "\n" << r.err;
    EXPECT_EQ(r.err.find("timed out"), std::string::npos) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFile, testing::ValuesIn(Cases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Used as a format string, the value would make printf read arguments that were never passed, and
// %n would write through one.
TEST(BadSettingsValue, PercentInAValueIsLoggedUnchanged) {
  Station s;
  s.SetSettings("[Misc]\r\nReturnLog=1\r\nWantUpdateHUBName=%d%s%n\r\n"
                "[TargetID_U2]\r\n5A3C0457=0D12\r\n[HUBModule]\r\nHUBNumber=1\r\n");
  s.SetBench({{"apiVersion", 834}});
  s.Run({"/fwb"});
  // Including the line end in the search proves that nothing was added after the value.
  EXPECT_NE(s.ReadFile("debug_UI.log").find("TargetHUBName: %d%s%n\r\n"), std::string::npos)
      << s.ReadFile("debug_UI.log");
}

TEST(BadMachine, BinaryBenchIsReportedAndReadsAsVersionZero) {
  Station s;
  BinaryBench(s);
  RunResult r = s.Run({"/u"});
  // The exit status keeps the low 8 bits of the return code: -2 becomes 256 - 2 = 254.
  EXPECT_EQ(r.exitCode, 254);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"),
            "APIVersion is not equal ToolVersion\r\nreturn code=-2\r\n");
}

} // namespace
