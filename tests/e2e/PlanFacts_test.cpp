// What HubFWCheck's plan says of the machine beside the hubs: that it read
// the hubs without the filter driver that the run will install for itself,
// and that an update took the machine lock while the plan was being made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/Station.h"
#include "tests/support/UpdateStations.h"

namespace fs = std::filesystem;

using nlohmann::json;
using station::RunResult;
using station::Station;

namespace {

std::string Tool(const char* name) {
  return station::ToolsDir() + "/" + name + (station::UnderWine() ? ".exe" : "");
}

// Without the filter and with the Driver folder whole, /u installs the
// filter for its run: the plan, which installs nothing, read the hubs as
// they answer without it.
TEST(PlanFacts, HubsReadWithoutTheFilterThatTheRunInstalls) {
  station::RegistryLease lease;
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  // The Driver folder of a prepared station: the stand-in under the three
  // names the bracket starts, both INF files.
  fs::create_directories(s.Path("Driver"));
  for (const char* name : {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"})
    fs::copy_file(Tool("filterstub"), s.Path(std::string("Driver/") + name));
  for (const char* name : {"hx457filter.inf", "hx457filterX86.inf"})
    s.WriteFile(std::string("Driver/") + name, "; inf\r\n");
  ASSERT_TRUE(s.RemoveRegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters"));

  RunResult r = s.RunCheck({"--json"});
  json plan = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(plan.is_object()) << r.out << r.err;
  const json& driver = plan["filterDriver"];
  EXPECT_EQ(driver["outcome"], "installForTheRun") << driver.dump(1);
  EXPECT_NE(
      driver.value("text", "")
          .find("; the plan reads the hubs without it, so their running versions may be missing"),
      std::string::npos)
      << driver.dump(1);
  RunResult text = s.RunCheck();
  EXPECT_NE(text.out.find("the plan reads the hubs without it"), std::string::npos) << text.out;
}

// The lock is tested before the plan and after it: an update that takes it
// in between is said. The simulator holds the checker's second library call
// (the enumeration) for seconds; the test takes the lock once the first call
// (the interface version, after the checker's first test of the lock) is in
// the journal.
TEST(PlanFacts, AnUpdateThatTakesTheLockWhileThePlanIsMadeIsSaid) {
  if (station::UnderWine()) GTEST_SKIP() << "the lock is held by a POSIX test tool";
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  nlohmann::json bench = s.Bench();
  bench["faults"] = {{{"call", 2}, {"kind", "slow"}, {"ms", 4000}}};
  s.SetBench(bench);

  auto check = s.StartCommand({Tool("HubFWCheck")}, 60);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (s.Calls().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(s.Calls().empty()) << "the checker never asked the library";
  // An update's lock, taken now and held until the plan is made (at most 30 s).
  auto holder = s.StartCommand({Tool("holdlock"), "/bin/sh", "-c",
                                ": >lock-taken; n=0; while [ ! -e plan-made ] && [ $n -lt 600 ]; "
                                "do sleep 0.05; n=$((n+1)); done"},
                               60);
  while (!s.Exists("lock-taken") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool taken = s.Exists("lock-taken");
  RunResult r = check->Wait();
  s.WriteFile("plan-made", "");
  RunResult held = holder->Wait();
  ASSERT_TRUE(taken) << held.out << held.err;
  // The lock was taken while the enumeration was held: after the first test.
  ASSERT_EQ(s.Calls().size() >= 2 ? s.Calls()[1] : "", "QZ_EnumHubInfo");

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::smatch pid;
  ASSERT_TRUE(std::regex_search(held.out, pid, std::regex(R"(holdlock: process (\d+))")))
      << held.out;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("\nupdate running: an update is running on this machine \\(process " +
                        pid[1].str() + ", since [^)]+\\): this plan may be out of date\n")))
      << r.out;
  EXPECT_NE(r.out.find("\nHub 1: "), std::string::npos) << r.out;
}

} // namespace
