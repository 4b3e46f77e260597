// The Windows build's machine lock in the states a run meets only when
// something went wrong elsewhere: a mutex abandoned by an update that died
// holding it is taken, and the run goes on; a mutex that this account may
// not open belongs to another account's update, which holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/Station.h"
#include "tests/support/UpdateStations.h"

using station::RunResult;
using station::Station;

namespace {

std::string Target() {
  const char* target = std::getenv("HUBFW_TARGET");
  return target ? target : "";
}

// Runs the program (or HubFWCheck) with args while mutexstate keeps the
// mutex in state.
RunResult RunWithMutex(const Station& s, const char* state, const std::string& program,
                       const std::vector<std::string>& args) {
  std::vector<std::string> words{station::ToolsDir() + "/mutexstate.exe", state,
                                 station::ProgramPath(program)};
  words.insert(words.end(), args.begin(), args.end());
  return s.RunCommand(words, 60);
}

TEST(WindowsLock, AnAbandonedMutexIsTaken) {
  if (!station::UnderWine()) GTEST_SKIP() << "the machine lock is a mutex on Windows only";
  station::RegistryLease lease;
  Station s;
  updatestations::runcontrol::OneHubStation(s, "");
  RunResult r = RunWithMutex(s, "abandoned", Target(), {"/fwc"});
  ASSERT_NE(r.out.find("mutexstate: abandoned\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("An update is already running"), std::string::npos) << r.out;
  EXPECT_NE(s.ReadFile("Version_HubSPI.txt").find("return code=0\r\n"), std::string::npos);
}

TEST(WindowsLock, AMutexThisAccountMayNotOpenIsHeld) {
  if (!station::UnderWine()) GTEST_SKIP() << "the machine lock is a mutex on Windows only";
  station::RegistryLease lease;
  Station s;
  updatestations::runcontrol::OneHubStation(s, "");
  RunResult r = RunWithMutex(s, "denied", Target(), {"/fwc"});
  ASSERT_NE(r.out.find("mutexstate: denied\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.exitCode, 252) << r.out << r.err;
  EXPECT_NE(r.out.find("An update is already running on this machine: this run changed nothing\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(s.Exists("Version_HubSPI.txt"));

  // HubFWCheck says it too (Wine lets its test of the lock, an open for
  // waiting alone, open the mutex; Windows answers access denied).
  RunResult check = RunWithMutex(s, "denied", station::ToolsDir() + "/HubFWCheck.exe", {});
  EXPECT_NE(check.out.find("\nupdate running: an update is running on this machine: this plan may "
                           "be out of date\n"),
            std::string::npos)
      << check.out << check.err;
}

} // namespace
