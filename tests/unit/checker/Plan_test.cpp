// The plan of an update on settings texts and benches made for the share
// rule, the skip name, a hub without a target and the comparison: the cases
// where what the update does and what its result file says part ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/Plan.h"
#include "core/Writers.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/stage/StageFixture.h"

using imagebuilder::Image;
using nlohmann::json;

namespace {

json Hub(const char* pid, int depth, int port, const char* fwVer = "0x0100", int type = 10) {
  return {{"vid", "0x5A3C"}, {"pid", pid},     {"fwVer", fwVer},
          {"hubType", type}, {"depth", depth}, {"port", port}};
}

const std::string Targets = "[TargetID_U2]\r\n5A3C0601=0531\r\n5A3C0457=0D12\r\n";

std::string Chain(int hubs) {
  std::string text =
      "[HUBModule]\r\nHUBNumber=" + std::to_string(hubs) + "\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n";
  for (int n = 2; n <= hubs; ++n)
    text += "NO." + std::to_string(n) + "HUBDepth=1\r\nNO." + std::to_string(n) +
            "HUBConnectionPortIndex=" + std::to_string(n - 1) + "\r\nNO." + std::to_string(n) +
            "HUBWantUpdateBinFile=" + (n == 3 ? "x.bin" : "B.BIN") + "\r\n";
  return text;
}

// What the plan says of one hub.
struct HubExpect {
  int index;
  const char* outcome;
  bool share;
  bool failureBit;
  const char* resultLine;
  std::vector<std::string> verdicts = {}; // of each image looked at; not checked when empty
};

struct PlanCase {
  const char* name;
  std::string settings;
  json hubs;
  int32_t status;
  int exitStatus;
  std::vector<HubExpect> expect; // last listed hub first
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

std::vector<PlanCase> Cases() {
  return {
      // The update leaves hub 2 to its neighbour; with three chain entries
      // the result pass does not, and chooses its image.
      {"ShareSkipButResultPassChooses",
       "[Misc]\r\nSPIShareType=1\r\n" + Targets + Chain(3),
       json::array({Hub("0x0601", 0, 0), Hub("0x0601", 1, 1)}),
       0,
       0,
       {{2, "shareSkip", false, false, "Hub_2 Update FW successfully\n"},
        {1, "write", true, false, "Hub_1 Update FW successfully\n"}}},
      // Chain and hubs agree: the result file skips hub 2 too.
      {"ShareSkipInBoth",
       "[Misc]\r\nSPIShareType=1\r\n" + Targets + Chain(2),
       json::array({Hub("0x0601", 0, 0), Hub("0x0601", 1, 1)}),
       0,
       0,
       {{2, "shareSkip", false, false, "Hub_2 Skip to Update FW\n"},
        {1, "write", true, false, "Hub_1 Update FW successfully\n"}}},
      // A hub without an image that shares its flash sets its neighbour's
      // bit too: the neighbour, written, is reported failed.
      {"ShareMarksTheNeighbour",
       "[Misc]\r\nSPIShareType=1\r\n" + Targets + Chain(3),
       json::array({Hub("0x0999", 0, 0), Hub("0x0601", 0, 0)}),
       3,
       1,
       {{2, "write", true, true, "Hub_2 Update FW Failed\n"},
        {1, "noImage", true, true, "Hub_1 Tool do not find match bin file.\n"}}},
      {"SkipNameAndNoTarget",
       "[Misc]\r\n" + Targets + Chain(3),
       json::array({Hub("0x0601", 0, 0), Hub("0x0777", 1, 1), Hub("0x0601", 1, 2)}),
       2,
       1,
       {{3, "skipImage", false, false, "Hub_3 Skip x.bin to Update FW\n"},
        {2, "noImage", false, true, "Hub_2 Tool do not find match bin file.\n"},
        {1, "write", false, false, "Hub_1 Update FW successfully\n"}}},
      // A type-1 hub is never written with FWCompare on.
      {"TypeOneHubIsNewer",
       "[Misc]\r\nFWCompare=1\r\n" + Targets + "[HUBModule]\r\nHUBNumber=1\r\n",
       json::array({Hub("0x0457", 0, 0, "0x9013", 1)}),
       0,
       0,
       {{1,
         "newer",
         false,
         false,
         "Hub_1 firmware version is the newer.\nUpdate is unnecessary.\n\n",
         {"notForTarget", "notForTarget", "taken"}}}},
  };
}

class CheckerPlanCases : public stagetest::StageTest,
                         public testing::WithParamInterface<PlanCase> {};

TEST_P(CheckerPlanCases, OutcomesResultLinesAndStatus) {
  const PlanCase& c = GetParam();
  WritersOff();
  SetSettings(c.settings);
  SetBench({{"hubs", c.hubs}});
  PutFile("Binfile/A.BIN", Image(16).Header(0x0531).Str());
  PutFile("Binfile/B.BIN", Image(16).Header(0x0531).Str());
  PutFile("Binfile/C.BIN", Image(16).Header(0x0D12).Str());

  checker::Plan plan;
  std::string error;
  ASSERT_TRUE(checker::BuildPlan({}, plan, error)) << error;
  EXPECT_EQ(plan.Failure, "");
  EXPECT_EQ(plan.Status, c.status);
  EXPECT_EQ(checker::ExitStatusFor(plan), c.exitStatus);
  ASSERT_EQ(plan.Hubs.size(), c.expect.size());
  for (size_t k = 0; k < c.expect.size(); ++k) {
    const checker::HubPlan& h = plan.Hubs[k];
    const HubExpect& e = c.expect[k];
    SCOPED_TRACE("hub " + std::to_string(e.index));
    EXPECT_EQ(h.Index, e.index);
    EXPECT_STREQ(checker::OutcomeName(h.Result), e.outcome);
    EXPECT_EQ(h.Share, e.share);
    EXPECT_EQ(h.FailureBit, e.failureBit);
    EXPECT_EQ(h.ResultLine, e.resultLine);
    EXPECT_EQ(h.Image.empty(), std::string(e.outcome) != "write");
    if (!e.verdicts.empty()) {
      std::vector<std::string> verdicts;
      for (const checker::ImageSeen& look : h.Images)
        verdicts.push_back(look.Verdict);
      EXPECT_EQ(verdicts, e.verdicts);
    }
  }
  // Nothing was written: no result file, no debug log.
  EXPECT_EQ(Result(), "");
  EXPECT_FALSE(DebugLogExists());
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckerPlanCases, testing::ValuesIn(Cases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
