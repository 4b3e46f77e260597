// One update at a time on a machine: a run that finds the machine lock held
// says so on one line, returns -4 and touches nothing, in every mode; two
// updates started one after the other write each hub once; the interactive
// flow lets go of the lock before its pause; HubFWCheck tells that an update
// is running; a machine folder that cannot hold the lock file is said once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/SchemaCheck.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UntouchedStation.h"
#include "tests/support/UpdateStations.h"

using nlohmann::json;
using station::RunResult;
using station::Station;
using testfiles::Count;
using testfiles::EndsWith;

namespace {

constexpr int LockedOutExit = 252; // -4 in 8 bits (Windows: 0xFFFFFFFC)

std::string Target() {
  const char* target = std::getenv("HUBFW_TARGET");
  return target ? target : "";
}

// Runs the program with args while the holdlock tool holds the machine lock.
RunResult RunWhileLockHeld(const Station& s, const std::vector<std::string>& args) {
  std::vector<std::string> words{station::ToolsDir() +
                                     (station::UnderWine() ? "/holdlock.exe" : "/holdlock"),
                                 station::ProgramPath(Target())};
  words.insert(words.end(), args.begin(), args.end());
  return s.RunCommand(words, 60);
}

// The line of a run locked out by the process pid (POSIX tells who and since
// when; a Windows mutex tells nothing).
std::regex LockedOutLine(const std::string& pid) {
  std::string who = station::UnderWine()
                        ? ""
                        : " \\(process " + pid + R"(, since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\))";
  return std::regex("An update is already running on this machine" + who +
                    ": this run changed nothing\n");
}

std::string PausePrompt() {
  return station::UnderWine() ? "Press any key to continue... "
                              : "Press any key to continue . . . \n";
}

struct LockedOutCase {
  const char* label;
  std::vector<std::string> args;
  const char* misc; // the [Misc] lines
  bool pauses;      // the interactive flow: the pause follows the line
};

void PrintTo(const LockedOutCase& c, std::ostream* os) { *os << c.label; }

class LockedOut : public testing::TestWithParam<LockedOutCase> {};

TEST_P(LockedOut, SaysSoReturnsMinusFourAndTouchesNothing) {
  station::RegistryLease lease;
  Station s;
  ASSERT_TRUE(untouched::Prepare(s, GetParam().misc));
  // POSIX: the lock file of earlier updates, which the holder fills while
  // it holds the lock and empties again.
  if (!station::UnderWine()) s.WriteFile("hubsim/HubFWUpdate.lock", "");
  auto before = untouched::Snapshot(s);

  RunResult r = RunWhileLockHeld(s, GetParam().args);

  EXPECT_EQ(r.exitCode, LockedOutExit) << r.out << r.err;
  std::smatch holder;
  ASSERT_TRUE(std::regex_search(r.out, holder, std::regex("^holdlock: process (\\d+)\n"))) << r.out;
  std::string said = r.out.substr(static_cast<size_t>(holder.length(0)));
  std::string line = GetParam().pauses && EndsWith(said, PausePrompt())
                         ? said.substr(0, said.size() - PausePrompt().size())
                         : said;
  EXPECT_TRUE(std::regex_match(line, LockedOutLine(holder[1]))) << said;
  EXPECT_EQ(EndsWith(said, PausePrompt()), GetParam().pauses) << said;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(untouched::FirstDifference(before, untouched::Snapshot(s)), "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, LockedOut,
    testing::Values(LockedOutCase{"update", {"/u"}, "ReturnLog=1\r\n", false},
                    LockedOutCase{"updateHmd", {"/U", "/HMD"}, "ReturnLog=1\r\n", false},
                    LockedOutCase{"versionCheck", {"/i"}, "ReturnLog=1\r\n", false},
                    LockedOutCase{"imageVersions", {"/fwb"}, "ReturnLog=1\r\n", false},
                    LockedOutCase{"flashVersions", {"/FWC"}, "ReturnLog=1\r\n", false},
                    LockedOutCase{"unknownOption", {"/x"}, "ReturnLog=1\r\n", false},
                    LockedOutCase{"interactive", {}, "ReturnLog=1\r\n", true},
                    LockedOutCase{"functionType", {}, "ReturnLog=1\r\nFunctionType=2\r\n", false}),
    [](const auto& tc) { return std::string(tc.param.label); });

// The interactive case without Setting.ini at all: the settings reader's
// "not fopen" line must not reach the console either.
TEST(LockedOut, WithoutSettingsTheInteractiveFlowSaysOnlyItsLine) {
  Station s;
  s.SetBench({{"hubs", json::array()}});

  RunResult r = RunWhileLockHeld(s, {});

  EXPECT_EQ(r.exitCode, LockedOutExit) << r.out << r.err;
  EXPECT_EQ(r.out.find("Setting.ini"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, PausePrompt())) << r.out;
  EXPECT_FALSE(s.Exists("debug_UI.log"));
}

// Three hubs, each write taking a while, every one written on each run.
void SlowThreeHubStation(const Station& s) {
  using namespace updatestations::firmware;
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets + ThreeHubChain);
  json hubs = json::array();
  for (auto [depth, port] : {std::pair{0, 0}, {1, 1}, {1, 2}}) {
    json hub = Hub("0x0601", "0x0100", 10, depth, port);
    hub["updateMs"] = 800;
    hubs.push_back(hub);
  }
  s.SetBench({{"hubs", hubs}});
  for (const char* name : {"A.BIN", "B.BIN", "C.BIN"})
    PutImage(s, name, Kind0531());
}

// Waits until the journal holds a call of that name; false after the time-out.
bool AwaitCall(const Station& s, const std::string& call, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : s.Calls())
      if (name == call) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(TwoUpdates, TheSecondIsLockedOutAndEachHubIsWrittenOnce) {
  station::RegistryLease lease; // under Wine: the prefix to this test, for two runs at once
  Station s;
  SlowThreeHubStation(s);

  auto first = s.Start({"/u"}, 120);
  ASSERT_TRUE(AwaitCall(s, "QZ_EnumHubInfo", std::chrono::seconds(60)));
  auto started = std::chrono::steady_clock::now();
  RunResult second = s.Run({"/u"}, 60);
  auto took = std::chrono::steady_clock::now() - started;
  bool firstStillRunning = !first->Ended();
  RunResult one = first->Wait();

  ASSERT_TRUE(firstStillRunning) << "the first update ended before the second was made";
  EXPECT_LT(took, std::chrono::seconds(station::UnderWine() ? 3 : 1));
  EXPECT_EQ(second.exitCode, LockedOutExit) << second.out << second.err;
  EXPECT_TRUE(std::regex_match(second.out, LockedOutLine("\\d+"))) << second.out;
  // The first run whole: its status, result file and debug log, no line of the second.
  EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
  EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"),
            "[Result]\r\nUpdate FW\r\nHub_3 Update FW successfully\r\n"
            "Hub_2 Update FW successfully\r\nHub_1 Update FW successfully\r\nreturn code=0\r\n");
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_EQ(Count(log, "ToDoFunction: 2\r\n"), 1u) << log;
  EXPECT_EQ(Count(log, "LoadMsgSetting"), 0u) << log; // the second never started a log
  EXPECT_TRUE(EndsWith(log, "\r\nFinal Status: 0\r\n")) << log;
  // The library saw one run: one version question, each hub written once.
  std::vector<int> written;
  int versionCalls = 0;
  for (const json& call : s.Journal()) {
    if (call.value("call", "") == "QZ_UpdateISP") written.push_back(call.value("index", -1));
    if (call.value("call", "") == "QZ_GetAPIVersion") ++versionCalls;
  }
  EXPECT_EQ(written, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(versionCalls, 1);
}

TEST(TwoUpdates, ALockFileLeftByARunThatDiedLocksNoOneOut) {
  if (station::UnderWine()) GTEST_SKIP() << "the Windows build has no lock file";
  Station s;
  SlowThreeHubStation(s);
  s.WriteFile("hubsim/HubFWUpdate.lock", "pid 999999\nsince 2025-01-31 08:15:02\n");

  RunResult r = s.Run({"/fwc"});

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(s.ReadFile("Version_HubSPI.txt").find("return code=0\r\n"), std::string::npos);
  EXPECT_EQ(s.ReadFile("hubsim/HubFWUpdate.lock"), ""); // emptied when it let go
}

TEST(InteractiveFlow, LetsGoOfTheLockBeforeItsPause) {
  if (station::UnderWine()) GTEST_SKIP() << "needs a POSIX shell to hold the pause open";
  Station s;
  SlowThreeHubStation(s);

  // The pause waits for standard input, which the shell keeps open for a while.
  auto interactive = s.StartCommand({"/bin/sh", "-c", "sleep 10 | \"$0\"", Target()}, 60);
  ASSERT_TRUE(AwaitCall(s, "QZ_UpdateISP", std::chrono::seconds(30)));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  RunResult other;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other = s.Run({"/fwc"});
  } while (other.exitCode == LockedOutExit && std::chrono::steady_clock::now() < deadline);
  bool stillPausing = !interactive->Ended();
  RunResult paused = interactive->Wait();

  ASSERT_TRUE(stillPausing) << "the interactive run ended before the other run got the lock";
  EXPECT_EQ(other.exitCode, 0) << other.out;
  EXPECT_TRUE(EndsWith(paused.out, PausePrompt())) << paused.out;
}

std::string CheckerPath() {
  return station::ToolsDir() + (station::UnderWine() ? "/HubFWCheck.exe" : "/HubFWCheck");
}

// HubFWCheck only tests the lock (that it never takes it shows in the
// checker's own test: the station, lock file included, stays as it was).
TEST(Checker, TellsInTextAndJsonThatAnUpdateIsRunning) {
  Station s;
  SlowThreeHubStation(s);
  std::string holdlock =
      station::ToolsDir() + (station::UnderWine() ? "/holdlock.exe" : "/holdlock");
  std::string checker = station::ProgramPath(CheckerPath());

  RunResult heldText = s.RunCommand({holdlock, checker}, 60);
  RunResult heldJson = s.RunCommand({holdlock, checker, "--json"}, 60);
  RunResult freeText = schemacheck::RunCheck(s);
  RunResult freeJson = schemacheck::RunCheck(s, {"--json"});

  for (const RunResult* r : {&heldText, &heldJson, &freeText, &freeJson})
    EXPECT_EQ(r->exitCode, 0) << r->out << r->err;
  std::string who = station::UnderWine() ? "" : " \\(process \\d+, since [^)]+\\)";
  EXPECT_TRUE(std::regex_search(
      heldText.out, std::regex("\nupdate running: an update is running on this machine" + who +
                               ": this plan may be out of date\n")))
      << heldText.out;
  EXPECT_EQ(freeText.out.find("update running"), std::string::npos) << freeText.out;
  size_t start = heldJson.out.find('{');
  ASSERT_NE(start, std::string::npos) << heldJson.out;
  json held = json::parse(heldJson.out.substr(start), nullptr, false);
  json free = json::parse(freeJson.out, nullptr, false);
  EXPECT_VALID_DOCUMENT(heldJson.out.substr(start));
  EXPECT_EQ(held.value("updateRunning", false), true) << heldJson.out;
  EXPECT_EQ(free.value("updateRunning", true), false) << freeJson.out;
  EXPECT_EQ(held["hubs"], free["hubs"]); // the plan itself is made all the same
}

TEST(MachineFolder, ThatCannotHoldTheLockFileIsSaidOnceAndTheRunGoesOn) {
  if (station::UnderWine()) GTEST_SKIP() << "the Windows build always has its mutex";
  Station s;
  updatestations::runcontrol::OneHubStation(s, "");
  s.WriteFile("hubsim/HubFWUpdate.lock/in-the-way", "");

  RunResult r = s.Run({"/fwc"});

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  EXPECT_NE(r.err.find("The machine lock cannot be held ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("HubFWUpdate.lock"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("): this run goes on unlocked\n"), std::string::npos) << r.err;
  EXPECT_NE(s.ReadFile("Version_HubSPI.txt").find("return code=0"), std::string::npos);
}

// A run in a folder that is no station (no simulated machine folder) makes
// none: the registry values it would write are not written, and it says the
// machine is missing, once; its console and status are what they were.
TEST(MachineFolder, ThatIsMissingIsNeverMade) {
  if (station::UnderWine()) GTEST_SKIP() << "the Windows build has a registry of its own";
  Station s;
  testfiles::RemoveTree(s.Path("hubsim"));

  RunResult r = s.Run({"/u"});

  EXPECT_EQ(r.exitCode, 253) << r.out << r.err;
  EXPECT_NE(r.out.find("Filter Driver Fail"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(s.Path("hubsim"))) << "the run made the machine folder";
  EXPECT_EQ(Count(r.err, "The simulated machine is missing: "), 1u) << r.err;
  EXPECT_NE(r.err.find("hubsim is no folder (HUBSIM_DIR, or hubsim in the start folder)"),
            std::string::npos)
      << r.err;
}

} // namespace
