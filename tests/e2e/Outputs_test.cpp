// Outputs of an earlier run that resist deletion, and outputs of this run
// that cannot be made: a read-only old output goes; an old result file that
// stays ends the run with 255 before any hub or the registry is touched; an
// old log that stays is said and the run goes on. A result file or debug log
// that cannot be created is said once on standard error, and the run and its
// status go on as the hubs make them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace fs = std::filesystem;

using station::RunResult;
using station::Station;
using testfiles::Count;

namespace {

using station::AllOutputs;
using station::ResultFiles;

// One hub and no image for it: every mode has hubs' work to report, and the
// update ends in a failure that must stay one.
using updatestations::runcontrol::OneHubStation;

// The lines of text that start with start.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(start, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// --- a read-only old output ---

TEST(OldOutputs, ReadOnlyOnesAreDeletedToo) {
  Station s;
  OneHubStation(s, "ReturnLog=1\r\n");
  for (const char* name : AllOutputs) {
    s.WriteFile(name, "stale\r\n");
    // No write permission is the read-only attribute under Wine.
    fs::permissions(s.Path(name),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  RunResult r = s.Run({"/i"});

  for (const char* name : AllOutputs) {
    bool ours = name == std::string("debug_UI.log") || name == std::string("FWVersionResult.txt");
    EXPECT_EQ(s.Exists(name), ours) << name;
    if (ours) {
      EXPECT_NE(s.ReadFile(name), "stale\r\n") << name;
    }
  }
  EXPECT_NE(r.exitCode, 255) << r.out;
  EXPECT_EQ(r.out.find("cannot be deleted"), std::string::npos) << r.out;
}

// --- an old output held open without sharing (Windows only) ---

// Runs the program under test in the station while holdfile holds name open
// with no sharing. The program is named bare: CreateProcess looks in the
// tool's folder first, which is the program's build folder.
RunResult RunWhileHeld(const Station& s, const std::string& name,
                       const std::vector<std::string>& args) {
  std::vector<std::string> words{station::ToolsDir() + "/holdfile.exe", name, "HubFWUpdate.exe"};
  words.insert(words.end(), args.begin(), args.end());
  return s.RunCommand(words, 60);
}

class HeldOldResult : public testing::TestWithParam<const char*> {};

TEST_P(HeldOldResult, EndsWith255BeforeAnyHubOrTheRegistry) {
  if (!station::UnderWine()) GTEST_SKIP() << "files are held without sharing on Windows only";
  Station s;
  OneHubStation(s, "ReturnLog=1\r\n");
  for (const char* name : AllOutputs)
    s.WriteFile(name, "stale\r\n");

  RunResult r = RunWhileHeld(s, GetParam(), {"/i"});

  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  std::vector<std::string> lines =
      LinesStarting(r.out, std::string(GetParam()) + " of an earlier run cannot be deleted: ");
  EXPECT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "cannot be deleted"), 1u) << r.out;
  // Every other old output went; the held one is as it was; nothing new.
  for (const char* name : AllOutputs)
    EXPECT_EQ(s.Exists(name), name == std::string(GetParam())) << name;
  EXPECT_EQ(s.ReadFile(GetParam()), "stale\r\n");
  EXPECT_FALSE(s.Exists("hubsim/journal.jsonl")) << "no hub library call";
  EXPECT_FALSE(s.Exists("hubsim/tools.log")) << "no driver tool";
  EXPECT_EQ(r.out.find("Initializing"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(EveryResultFile, HeldOldResult, testing::ValuesIn(ResultFiles),
                         [](const auto& tc) {
                           std::string name = tc.param;
                           return name.substr(0, name.find('.'));
                         });

TEST(HeldOldLog, IsSaidOnceAndTheRunGoesOn) {
  if (!station::UnderWine()) GTEST_SKIP() << "files are held without sharing on Windows only";
  Station s;
  OneHubStation(s, "");
  s.WriteFile("debug.log", "stale\r\n");
  Station plain;
  OneHubStation(plain, "");
  RunResult expected = plain.Run({"/i"});

  RunResult r = RunWhileHeld(s, "debug.log", {"/i"});

  EXPECT_EQ(r.exitCode, expected.exitCode) << r.out;
  EXPECT_EQ(LinesStarting(r.out, "debug.log of an earlier run cannot be deleted: ").size(), 1u)
      << r.out;
  ASSERT_TRUE(plain.Exists("FWVersionResult.txt"));
  EXPECT_EQ(s.ReadFile("FWVersionResult.txt"), plain.ReadFile("FWVersionResult.txt"));
  EXPECT_FALSE(s.Journal().empty());
}

// --- outputs of this run that cannot be created ---

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  const char* resultFile;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase EveryResultMode[] = {
    {"check", {"/i"}, "FWVersionResult.txt"},
    {"update", {"/u"}, "UpdateFWResult.txt"},
    {"binfile", {"/fwb"}, "Version_BinFile.txt"},
    {"flash", {"/fwc"}, "Version_HubSPI.txt"},
};

// The case's mode run twice: on a station where name cannot be made, and on
// the same station untouched, whose run is what the blocked one must match.
class BlockedOutput : public testing::TestWithParam<ModeCase> {
protected:
  void RunBlocked(const std::string& name) {
    OneHubStation(plain, "ReturnLog=1\r\n");
    OneHubStation(s, "ReturnLog=1\r\n");
    // A folder of that name: no file can be made there, by any user.
    s.WriteFile(name + "/inside", "");
    expected = plain.Run(GetParam().args);
    r = s.Run(GetParam().args);
  }

  // The same status and console as the untouched run, and name said once on
  // standard error.
  void ExpectSameRunAndSaidOnce(const std::string& name) const {
    EXPECT_EQ(r.exitCode, expected.exitCode) << r.out;
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(LinesStarting(r.err, name + " cannot be created: ").size(), 1u) << r.err;
    EXPECT_EQ(Count(r.err, name), 1u) << r.err;
    EXPECT_TRUE(fs::is_directory(s.Path(name)));
  }

  Station plain, s;
  RunResult expected, r;
};

class ResultCannotBeCreated : public BlockedOutput {};

TEST_P(ResultCannotBeCreated, SaidOnceOnStandardErrorAndTheHubsStatusStays) {
  const char* resultFile = GetParam().resultFile;
  RunBlocked(resultFile);

  ASSERT_TRUE(plain.Exists(resultFile));
  ExpectSameRunAndSaidOnce(resultFile);
  // The debug log is whole, up to its final status line.
  ASSERT_TRUE(plain.Exists("debug_UI.log"));
  EXPECT_EQ(s.ReadFile("debug_UI.log"), plain.ReadFile("debug_UI.log"));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ResultCannotBeCreated, testing::ValuesIn(EveryResultMode),
                         [](const auto& tc) { return std::string(tc.param.name); });

class LogCannotBeCreated : public BlockedOutput {};

TEST_P(LogCannotBeCreated, SaidOnceOnStandardErrorAndTheRunIsTheSame) {
  const char* resultFile = GetParam().resultFile;
  RunBlocked("debug_UI.log");

  ExpectSameRunAndSaidOnce("debug_UI.log");
  ASSERT_TRUE(plain.Exists(resultFile));
  EXPECT_EQ(s.ReadFile(resultFile), plain.ReadFile(resultFile));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, LogCannotBeCreated, testing::ValuesIn(EveryResultMode),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
