// The simulated machine folder lives in this file on its own: a test
// program that uses only WorkFolderTest does not link it, and so neither
// makes the folder nor sets HUBSIM_DIR.
#include <stdlib.h>

#include <filesystem>

#include "StageFixture.h"
#include "core/HubLibrary.h"
#include "core/Writers.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace stagetest {

namespace {

// The filter driver registered in the simulated registry, as on a prepared
// station: "hx457filter" as the USB class's only UpperFilters string.
void RegisterFilter() {
  fs::path key = fs::path(SimDir()) / "registry" / "HKEY_LOCAL_MACHINE" / "SYSTEM" /
                 "CurrentControlSet" / "Control" / "Class" /
                 "{36FC9E60-C465-11CF-8056-444553540000}";
  std::string list;
  for (char c : std::string("hx457filter"))
    list += {c, '\0'};
  list.append(4, '\0');
  testfiles::WriteBytes((key / "UpperFilters").string(), list);
  testfiles::WriteBytes((key / "UpperFilters.type").string(), "REG_MULTI_SZ");
}

// Sets HUBSIM_DIR before any test runs, so that the simulator and the
// platform resolve the same folder at their first use.
class SimEnvironment : public testing::Environment {
public:
  void SetUp() override { (void)SimDir(); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(SimDir(), ec);
  }
};

[[maybe_unused]] testing::Environment* const simEnvironment =
    testing::AddGlobalTestEnvironment(new SimEnvironment);

} // namespace

const std::string& SimDir() {
  static const std::string dir = [] {
    std::string d = testfiles::MakeTempDir("hubfw_unit_sim_");
    setenv("HUBSIM_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

void StageTest::SetUp() {
  WorkFolderTest::SetUp();
  if (HasFatalFailure()) return;
  ResultFileEnabled = true;
  ResultFileName = "result.txt";
  SetBench(nlohmann::json::object());
  RegisterFilter();
  ctx.ConsoleHandle = platform::StdOutHandle();
  ctx.Api = LinkedHubApi();
}

void StageTest::SetBench(const nlohmann::json& bench) const {
  testfiles::WriteBytes((fs::path(SimDir()) / "bench.json").string(), bench.dump(2));
  std::error_code ec;
  fs::remove(fs::path(SimDir()) / "journal.jsonl", ec);
}

std::vector<nlohmann::json> StageTest::Journal() const {
  return testfiles::ReadJournal((fs::path(SimDir()) / "journal.jsonl").string());
}

} // namespace stagetest
