// The recorder numbers each process's run under the recording's lock: runs
// that start while another holds the lock each get a number of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ProgramCopy.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

using nlohmann::json;
using station::RunResult;
using station::Station;

namespace {

// HubFWCheck with the recorder as its hub library and the simulator as the
// library the recorder forwards to.
using programcopy::ProgramCopy;

// The run numbers of the journal's start records, in the journal's order.
std::vector<int> StartedRuns(const std::string& journal) {
  std::vector<int> runs;
  std::istringstream in(testfiles::ReadBytes(journal));
  for (std::string line; std::getline(in, line);) {
    json record = json::parse(line, nullptr, false);
    if (record.is_object() && record.value("event", "") == "start")
      runs.push_back(record.value("run", 0));
  }
  return runs;
}

TEST(RecorderRuns, RunsStartedWhileTheLockIsHeldEachGetTheirOwnNumber) {
  if (station::UnderWine())
    GTEST_SKIP() << "the recorder's lock of the Windows build is no lock a POSIX test can hold";
  Station s;
  updatestations::runcontrol::OneHubStation(s, "");
  ProgramCopy copy;
  // Run 1 makes the recording and its lock file.
  RunResult first = s.RunProgram(copy.Checker());
  ASSERT_EQ(StartedRuns(s.Path("hubrec/journal.jsonl")), std::vector<int>{1});

  // The lock held here while four runs start: each reads the recording
  // only once it has the lock.
  int lock = open(s.Path("hubrec/lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  std::vector<std::unique_ptr<station::Running>> runs;
  runs.reserve(4);
  for (int k = 0; k < 4; ++k)
    runs.push_back(s.StartCommand({copy.Checker()}, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  close(lock);
  for (auto& run : runs)
    EXPECT_EQ(run->Wait().exitCode, first.exitCode);

  std::vector<int> started = StartedRuns(s.Path("hubrec/journal.jsonl"));
  EXPECT_EQ(std::set<int>(started.begin(), started.end()), (std::set<int>{1, 2, 3, 4, 5}))
      << testfiles::ReadBytes(s.Path("hubrec/journal.jsonl")).substr(0, 2000);
  EXPECT_EQ(started.size(), 5u);
}

} // namespace
