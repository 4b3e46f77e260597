// One row per kind of finding on Setting.ini (and on the images of Binfile):
// a settings text that shows it, and the line and words the checker gives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checker/Checker.h"
#include "core/Writers.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/stage/StageFixture.h"

using imagebuilder::Image;
using nlohmann::json;

namespace {

const std::string Targets = "[TargetID_U2]\r\n5A3C0601=0531\r\n";
const std::string OneHub = "[HUBModule]\r\nHUBNumber=1\r\n";

std::string ManyTargets(int count) {
  std::string text = "[TargetID_U2]\r\n";
  for (int i = 0; i < count; ++i)
    text += "5A3C" + std::to_string(1000 + i) + "=0531\r\n";
  return text;
}

struct FindingCase {
  const char* name;
  std::string settings;
  std::map<std::string, Image> images; // in Binfile
  std::string file;                    // of the finding
  int line;
  std::string says; // part of its message
};

void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

std::vector<FindingCase> Cases() {
  const Image kind0531 = Image(16).Header(0x0531);
  return {
      {"KeyNoLoaderAsksFor",
       "[Misc]\r\nFoo=1\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "Foo is never read: no loader asks for it in [Misc]"},
      {"KeyShadowedByAnEarlierName",
       "[Misc]\r\nModuleType=1\r\n" + Targets +
           "[Module_1]\r\nHubNum=1\r\nHub_FW=VID_A.BIN\r\nVID=5A3C\r\nPID=0601\r\nFW_Ver=0100\r\n",
       {},
       "Setting.ini",
       8,
       "VID is never read: line 7 holds the name VID first"},
      {"BracketEndsTheSectionEarly",
       "[Misc]\r\nWantUpdateHUBName=HUB[1]\r\nFWCompare=1\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "holds '[' and so ends [Misc] (line 1) early"},
      {"KeyAfterTheEarlyEnd",
       "[Misc]\r\nWantUpdateHUBName=HUB[1]\r\nFWCompare=1\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       3,
       "never read: line 2 ended [Misc] early"},
      {"SecondSectionOfTheSameName",
       "[Misc]\r\nFWCompare=1\r\n" + Targets + OneHub + "[Misc]\r\nSPIShareType=1\r\n",
       {},
       "Setting.ini",
       7,
       "a second [Misc] section: only the first, at line 1, is read"},
      {"KeyInTheSecondSection",
       "[Misc]\r\nFWCompare=1\r\n" + Targets + OneHub + "[Misc]\r\nSPIShareType=1\r\n",
       {},
       "Setting.ini",
       8,
       "never read: it is in the second [Misc] section (line 7)"},
      {"TextBeforeTheFirstSection",
       "FWCompare=1\r\n[Misc]\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       1,
       "text before the first section is never read"},
      {"SectionNoLoaderReads",
       Targets + OneHub + "[Notes]\r\nowner=me\r\n",
       {},
       "Setting.ini",
       6,
       "\"[Notes]\" (line 5) is no section the program reads"},
      {"ValueCutAt199",
       "[Misc]\r\nWantUpdateHUBName=" + std::string(250, 'n') + "\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "the value of WantUpdateHUBName is cut at 199 characters"},
      {"HeaderCutAt199",
       "[Misc]\r\n" + std::string(190, ' ') + "[HUBModule]\r\nHUBNumber=1\r\n" + Targets,
       {},
       "Setting.ini",
       2,
       "[HUBModule] lies across the cut of this line at 199 characters"},
      {"NumberBeyondItsField",
       "[Misc]\r\nFWCompare=300\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "FWCompare 300 is beyond its 8-bit field and reads as 44"},
      {"HexNumberBeyondItsField",
       "[Misc]\r\nModuleType=1\r\n" + Targets +
           "[Module_1]\r\nHubNum=1\r\nVID=5A3C\r\nPID=0601\r\nHub_FW=A.BIN\r\nFW_Ver=12345\r\n",
       {},
       "Setting.ini",
       10,
       "FW_Ver 12345 is beyond its 16-bit field and reads as 0x2345"},
      {"MoreThan100TargetLines",
       ManyTargets(101) + OneHub,
       {},
       "Setting.ini",
       102,
       "more than 100 target lines"},
      {"ModuleTotalNumberAbove4",
       "[Misc]\r\nModuleType=1\r\nModuleTotalNumber=5\r\n" + Targets,
       {},
       "Setting.ini",
       3,
       "ModuleTotalNumber 5 is above 4"},
      {"ModuleWithHubNumZero",
       "[Misc]\r\nModuleType=1\r\n" + Targets +
           "[Module_1]\r\nHubNum=0\r\nVID=5A3C\r\nPID=0601\r\nHub_FW=A.BIN\r\nFW_Ver=0100\r\n",
       {},
       "Setting.ini",
       6,
       "[Module_1] has HubNum 0: it can never match a hub"},
      {"ImageOfNoKind",
       "[Misc]\r\n" + Targets + OneHub,
       {{"X.BIN", Image(16).Header(0x1234)}},
       "Binfile\\X.BIN",
       0,
       "header word 1234 is of no image kind"},
      {"TwoImagesFitOneHub",
       "[Misc]\r\n" + Targets + OneHub,
       {{"A.BIN", kind0531}, {"B.BIN", kind0531}},
       "Binfile\\A.BIN",
       0,
       "hub 1 (5A3C:0601) fits this image and also B.BIN: the first in the listing order, A.BIN, "
       "is taken"},
  };
}

class CheckerFindings : public stagetest::StageTest,
                        public testing::WithParamInterface<FindingCase> {};

TEST_P(CheckerFindings, LineAndMessage) {
  const FindingCase& c = GetParam();
  WritersOff();
  SetSettings(c.settings);
  SetBench(
      {{"hubs", {{{"vid", "0x5A3C"}, {"pid", "0x0601"}, {"fwVer", "0x0100"}, {"hubType", 10}}}}});
  for (const auto& [name, image] : c.images)
    PutFile("Binfile/" + name, image.Str());

  checker::Plan plan;
  std::string error;
  ASSERT_TRUE(checker::BuildPlan({}, plan, error)) << error;
  std::string all;
  bool found = false;
  for (const checker::Finding& f : plan.Findings) {
    all += f.File + ":" + std::to_string(f.Line) + ": " + f.Message + "\n";
    found = found ||
            (f.File == c.file && f.Line == c.line && f.Message.find(c.says) != std::string::npos);
  }
  EXPECT_TRUE(found) << "wanted " << c.file << ":" << c.line << ": ..." << c.says << "\ngot:\n"
                     << all;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CheckerFindings, testing::ValuesIn(Cases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Every line read as written: nothing to say.
struct CleanCase {
  const char* name;
  std::string settings;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

std::string Module(int n, const char* pid) {
  std::string section = "[Module_" + std::to_string(n) + "]\r\n";
  return section + "HubNum=1\r\nVID=5A3C\r\nPID=" + pid + "\r\nHub_FW=A.BIN\r\nFW_Ver=0100\r\n";
}

std::vector<CleanCase> CleanCases() {
  return {
      {"HubChain", "[Misc]\r\nReturnLog=1\r\nFunctionType=0\r\nFWCompare=1\r\n" + Targets +
                       "[HUBModule]\r\nHUBNumber=2\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n"
                       "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\n"
                       "NO.2HUBWantUpdateBinFile=A.BIN\r\n"},
      // Four modules are as many as are read: ModuleTotalNumber 4 is not above.
      {"FourModules", "[Misc]\r\nModuleType=1\r\nModuleTotalNumber=4\r\n" + Targets +
                          Module(1, "0601") + Module(2, "0602") + Module(3, "0603") +
                          Module(4, "0604")},
  };
}

class CheckerNoFindings : public stagetest::StageTest,
                          public testing::WithParamInterface<CleanCase> {};

TEST_P(CheckerNoFindings, NothingToSay) {
  WritersOff();
  SetSettings(GetParam().settings);
  SetBench({{"hubs", {{{"vid", "0x5A3C"}, {"pid", "0x0601"}, {"hubType", 10}}}}});
  PutFile("Binfile/A.BIN", Image(16).Header(0x0531).Str());
  checker::Plan plan;
  std::string error;
  ASSERT_TRUE(checker::BuildPlan({}, plan, error)) << error;
  EXPECT_EQ(plan.Failure, "");
  for (const checker::Finding& f : plan.Findings)
    ADD_FAILURE() << f.File << ":" << f.Line << ": " << f.Message;
}

INSTANTIATE_TEST_SUITE_P(Settings, CheckerNoFindings, testing::ValuesIn(CleanCases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
