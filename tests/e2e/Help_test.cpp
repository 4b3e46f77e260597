// The help forms of both programs: "/?", "-h", "--help" and "--version",
// exactly these, print their text and return 0 before anything else, with no
// other effect (no output deleted or written, no library call, no registry,
// no driver tool), also while an update holds the machine lock. Every other
// argument keeps its mode-0 run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/SchemaCheck.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UntouchedStation.h"
#include "tests/support/UpdateStations.h"

using station::RunResult;
using station::Station;

namespace {

const std::string Version = HUBFW_VERSION;

std::string VersionText(const std::string& program) {
  return program + " " + Version + "\nhub library interface version required: 834\n";
}

struct HelpCase {
  const char* label;
  std::vector<std::string> args;
  bool checker; // HubFWCheck, not the updater
  bool usage;   // the usage page, not the version
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.label; }

// What a usage page must name: the modes, the file each writes, the statuses
// and where the full page is.
void ExpectUsagePage(const HelpCase& c, const std::string& out) {
  std::vector<std::string> parts =
      c.checker ? std::vector<std::string>{"HubFWCheck " + Version + ": ",
                                           "--json",
                                           "--bench FILE",
                                           "--bundle FOLDER",
                                           "--no-images",
                                           "--help",
                                           "--version",
                                           "  3  the hub library's",
                                           "  4  the checker could not run",
                                           "docs/checker.md"}
                : std::vector<std::string>{"HubFWUpdate " + Version + ": ",
                                           "/u, /U",
                                           "UpdateFWResult.txt",
                                           "/i, /I",
                                           "FWVersionResult.txt",
                                           "/fwb, /FWB",
                                           "Version_BinFile.txt",
                                           "/fwc, /FWC",
                                           "Version_HubSPI.txt",
                                           "  -1    no hub found",
                                           "  -2 ",
                                           "  -3 ",
                                           "  -4    another update is running",
                                           "  255 ",
                                           "docs/usage.md"};
  EXPECT_EQ(out.rfind(parts[0], 0), 0u) << out;
  for (const std::string& part : parts)
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
}

class HelpForm : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpForm, PrintsItsTextAndTouchesNothing) {
  const HelpCase& c = GetParam();
  station::RegistryLease lease;
  Station s;
  ASSERT_TRUE(untouched::Prepare(s, "ReturnLog=1\r\n"));
  auto before = untouched::Snapshot(s);

  RunResult r = c.checker ? schemacheck::RunCheck(s, c.args) : s.Run(c.args);

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  if (c.usage)
    ExpectUsagePage(c, r.out);
  else
    EXPECT_EQ(r.out, VersionText(c.checker ? "HubFWCheck" : "HubFWUpdate"));
  // Nothing changed: no output deleted or written, no journal (no library
  // call), no lock file, no driver tool's log, the registry as it was.
  EXPECT_EQ(untouched::FirstDifference(before, untouched::Snapshot(s)), "");
}

INSTANTIATE_TEST_SUITE_P(Forms, HelpForm,
                         testing::Values(HelpCase{"slashQuestion", {"/?"}, false, true},
                                         HelpCase{"dashH", {"-h"}, false, true},
                                         HelpCase{"dashDashHelp", {"--help"}, false, true},
                                         HelpCase{"helpThenUpdate", {"--help", "/u"}, false, true},
                                         HelpCase{"version", {"--version"}, false, false},
                                         HelpCase{"checkerHelp", {"--help"}, true, true},
                                         HelpCase{"checkerDashH", {"-h"}, true, true},
                                         HelpCase{"checkerSlashQuestion", {"/?"}, true, true},
                                         HelpCase{
                                             "checkerJsonHelp", {"--json", "--help"}, true, true},
                                         HelpCase{"checkerVersion", {"--version"}, true, false}),
                         [](const auto& tc) { return std::string(tc.param.label); });

TEST(HelpForm, TheThreeUsageFormsPrintOnePage) {
  Station s;
  std::string page = s.Run({"/?"}).out;
  EXPECT_EQ(s.Run({"-h"}).out, page);
  EXPECT_EQ(s.Run({"--help"}).out, page);
}

// The checker takes the updater's three usage forms, and prints one page.
TEST(HelpForm, TheCheckersThreeUsageFormsPrintOnePage) {
  Station s;
  std::string page = schemacheck::RunCheck(s, {"--help"}).out;
  EXPECT_EQ(schemacheck::RunCheck(s, {"-h"}).out, page);
  EXPECT_EQ(schemacheck::RunCheck(s, {"/?"}).out, page);
}

TEST(HelpForm, AnswersWhileAnUpdateHoldsTheMachineLock) {
  Station s;
  std::string holdlock =
      station::ToolsDir() + (station::UnderWine() ? "/holdlock.exe" : "/holdlock");
  const char* target = std::getenv("HUBFW_TARGET");
  ASSERT_NE(target, nullptr);

  RunResult r = s.RunCommand({holdlock, station::ProgramPath(target), "--version"}, 60);

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Built in place: "\n" + std::string at -O3 is one of GCC 12's -Wrestrict
  // false positives.
  std::string versionLine(1, '\n');
  versionLine += VersionText("HubFWUpdate");
  EXPECT_TRUE(testfiles::EndsWith(r.out, versionLine)) << r.out;
}

// Near misses of the help forms are "anything else": the mode-0 run, start-up
// only, as a calling tool may rely on.
class NotAHelpForm : public testing::TestWithParam<std::string> {};

TEST_P(NotAHelpForm, KeepsItsModeZeroRun) {
  Station s;
  updatestations::runcontrol::OneHubStation(s, "ReturnLog=1\r\n");

  RunResult r = s.Run({GetParam()});

  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Initialization() Success"), std::string::npos) << r.out;
  EXPECT_NE(s.ReadFile("debug_UI.log").find("ToDoFunction: 0\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(NearMisses, NotAHelpForm,
                         testing::Values("/h", "/H", "-?", "/?x", "-H", "--HELP", "-help",
                                         "--version ", "--Version", "-v", "/help"),
                         [](const auto& tc) {
                           std::string name;
                           for (char ch : tc.param)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name + "_" + std::to_string(tc.index);
                         });

} // namespace
