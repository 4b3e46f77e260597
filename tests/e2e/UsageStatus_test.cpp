// The usage page's word for the exit status of a run locked out by another
// update is the status such a run exits with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/Station.h"
#include "tests/support/UpdateStations.h"

using station::RunResult;
using station::Station;

namespace {

TEST(UsageStatus, TheLockedOutStatusIsTheOneTheRunExitsWith) {
  station::RegistryLease lease;
  Station s;
  updatestations::runcontrol::OneHubStation(s, "");
  const char* target = std::getenv("HUBFW_TARGET");
  ASSERT_NE(target, nullptr);
  std::string holdlock =
      station::ToolsDir() + (station::UnderWine() ? "/holdlock.exe" : "/holdlock");
  RunResult locked = s.RunCommand({holdlock, station::ProgramPath(target), "/fwc"}, 60);
  ASSERT_NE(locked.out.find("An update is already running on this machine"), std::string::npos)
      << locked.out << locked.err;

  RunResult usage = s.Run({"/?"});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_NE(usage.out.find("  -4    another update is running on this machine"), std::string::npos)
      << usage.out;
  EXPECT_NE(usage.out.find("-4 exits " + std::to_string(locked.exitCode) + "."), std::string::npos)
      << "the run exited " << locked.exitCode << "; the page says:\n"
      << usage.out;
}

} // namespace
