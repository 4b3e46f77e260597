// The station's record as the updater writes it: three runs in a row each
// with their start and end and a writing and written per written hub (the
// image's digest sha256sum's); a record that cannot be written leaves the
// run as it is without the record; a run killed during a write ends its
// record with that hub's writing; the filter left by a killed run is
// removed by the next run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/Probe.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace fs = std::filesystem;
using nlohmann::json;
using station::RunResult;
using station::Station;

namespace {

constexpr const char* RecordName = "HubFWHistory.jsonl";

// The record's lines, parsed; a line that does not parse is discarded (no
// object).
std::vector<json> Record(const Station& s) { return testfiles::ReadJournal(s.Path(RecordName)); }

std::vector<json> OfRun(const std::vector<json>& lines, int run, const char* kind = nullptr) {
  std::vector<json> found;
  for (const json& line : lines)
    if (line.is_object() && line["run"] == run && (!kind || line["record"] == kind))
      found.push_back(line);
  return found;
}

using testfiles::Sha256Sum;

// The image file an image path of the record names (".\Binfile\\A.BIN").
std::string ImageHostPath(const Station& s, const std::string& path) {
  return s.Path("Binfile/" + path.substr(path.find_last_of('\\') + 1));
}

using probe::FirstWriteCall;

// The start, the written hubs' writing and written records and the end of
// one run checked against the result file the run left.
void ExpectRun(const Station& s, const std::vector<json>& lines, int run, const char* mode,
               const std::string& resultFile, int status) {
  SCOPED_TRACE("run " + std::to_string(run));
  std::vector<json> start = OfRun(lines, run, "start");
  std::vector<json> end = OfRun(lines, run, "end");
  ASSERT_EQ(start.size(), 1u);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(start[0]["mode"], mode);
  EXPECT_EQ(start[0]["program"], "HubFWUpdate");
  EXPECT_EQ(end[0]["status"], status);
  EXPECT_EQ(end[0]["libraryInterface"], 834);
  EXPECT_EQ(end[0]["resultFile"]["name"], resultFile);
  EXPECT_EQ(end[0]["resultFile"]["sha256"], Sha256Sum(s.Path(resultFile)));
  std::string result = testfiles::Lf(s.ReadFile(resultFile));
  std::vector<json> writing = OfRun(lines, run, "writing");
  std::vector<json> written = OfRun(lines, run, "written");
  ASSERT_EQ(writing.size(), written.size());
  for (size_t i = 0; i < writing.size(); ++i) {
    int hub = writing[i]["hub"];
    EXPECT_EQ(written[i]["hub"], hub);
    std::string path = writing[i]["image"]["path"];
    EXPECT_EQ(writing[i]["image"]["sha256"], Sha256Sum(ImageHostPath(s, path))) << path;
    std::string line =
        "Hub_" + std::to_string(hub) +
        (written[i]["success"] == true ? " Update FW successfully\n" : " Update FW Failed\n");
    EXPECT_NE(result.find(line), std::string::npos) << line << result;
  }
  // A hub record per hub looked at, a write per hub decided to be written.
  size_t writes = 0;
  for (const json& hub : OfRun(lines, run, "hub"))
    if (hub["decision"] == "write") ++writes;
  EXPECT_EQ(writes, writing.size());
}

TEST(History, AFailedUpdateTheMendedOneAndACheckAreThreeRuns) {
  Station s;
  updatestations::firmware::FailingSecondHubAndWrittenFirstHub(s);

  RunResult first = s.Run({"/u"});
  std::vector<json> afterFirst = Record(s);
  ASSERT_NE(first.exitCode, 0) << first.out;
  ExpectRun(s, afterFirst, 1, "update", "UpdateFWResult.txt", 2);
  ASSERT_EQ(OfRun(afterFirst, 1, "written").size(), 2u) << s.ReadFile(RecordName);

  json bench = s.Bench();
  bench["hubs"][1]["updateResult"] = 0;
  s.SetBench(bench);
  RunResult second = s.Run({"/u"});
  ASSERT_EQ(second.exitCode, 0) << second.out;
  std::vector<json> afterSecond = Record(s);
  std::string textAfterSecond = s.ReadFile(RecordName);
  ExpectRun(s, afterSecond, 2, "update", "UpdateFWResult.txt", 0);

  RunResult third = s.Run({"/i"});
  std::vector<json> lines = Record(s);
  ExpectRun(s, lines, 3, "check", "FWVersionResult.txt", third.exitCode);

  // Appended only: each run's lines stay as they were.
  EXPECT_EQ(s.ReadFile(RecordName).rfind(textAfterSecond, 0), 0u);
  for (const json& line : lines)
    ASSERT_TRUE(line.is_object());
  // The last listed hub is written first: hub 2 failed with the bench's
  // value, hub 1 took.
  std::vector<json> firstWrites = OfRun(lines, 1, "written");
  EXPECT_EQ(firstWrites[0]["hub"], 2);
  EXPECT_EQ(firstWrites[0]["success"], false);
  EXPECT_EQ(firstWrites[0]["result"], 0x12);
  EXPECT_EQ(firstWrites[1]["hub"], 1);
  EXPECT_EQ(firstWrites[1]["success"], true);
  EXPECT_EQ(OfRun(lines, 4).size(), 0u);
}

// The start record's mode: the option in either case, or without one the
// settings' FunctionType; any other word is no mode.
struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  const char* misc; // the [Misc] section of Setting.ini
  const char* mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class RecordedMode : public testing::TestWithParam<ModeCase> {};

TEST_P(RecordedMode, IsTheModeTheRunTook) {
  Station s;
  updatestations::runcontrol::OneHubStation(s, GetParam().misc);
  s.Run(GetParam().args);
  std::vector<json> start = OfRun(Record(s), 1, "start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0]["mode"], GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RecordedMode,
    testing::Values(ModeCase{"CheckLower", {"/i"}, "ReturnLog=1\r\n", "check"},
                    ModeCase{"UpdateUpper", {"/U"}, "ReturnLog=1\r\n", "update"},
                    ModeCase{"ImageVersions", {"/fwb"}, "ReturnLog=1\r\n", "imageVersions"},
                    ModeCase{"FlashVersionsUpper", {"/FWC"}, "ReturnLog=1\r\n", "flashVersions"},
                    ModeCase{"OtherWord", {"/x"}, "ReturnLog=1\r\n", "none"},
                    ModeCase{
                        "FunctionType3", {}, "ReturnLog=1\r\nFunctionType=3\r\n", "imageVersions"},
                    ModeCase{"FunctionType9", {}, "ReturnLog=1\r\nFunctionType=9\r\n", "none"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(History, TheHelpFormsWriteNoneAndTheInteractiveFlowEndsItsRun) {
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  for (const char* help : {"/?", "-h", "--help", "--version"}) {
    s.Run({help});
    EXPECT_FALSE(s.Exists(RecordName)) << help;
  }

  RunResult r = s.Run();
  std::vector<json> lines = Record(s);
  ASSERT_EQ(OfRun(lines, 1, "start").size(), 1u) << r.out;
  EXPECT_EQ(OfRun(lines, 1, "start")[0]["mode"], "interactive");
  EXPECT_EQ(OfRun(lines, 1, "start")[0]["arguments"], json::array());
  std::vector<json> end = OfRun(lines, 1, "end");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0]["status"], r.exitCode);
  EXPECT_TRUE(end[0]["resultFile"].is_null()) << "the interactive flow writes no result file";
  EXPECT_EQ(OfRun(lines, 1, "writing").size(), OfRun(lines, 1, "written").size());
  EXPECT_FALSE(OfRun(lines, 1, "writing").empty());
  EXPECT_EQ(lines.back()["record"], "end");
}

// --- the record never changes the run ---

struct BlockCase {
  const char* name;
  int how; // 0 the record as usual, 1 read-only, 2 a folder of its name
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class WithoutTheRecord : public testing::TestWithParam<BlockCase> {};

TEST_P(WithoutTheRecord, TheRunIsByteForByteTheSame) {
  Station off, s;
  updatestations::firmware::FailingSecondHubAndWrittenFirstHub(off);
  updatestations::firmware::FailingSecondHubAndWrittenFirstHub(s);
  std::string before = "{\"schema\":1,\"record\":\"end\",\"run\":1}\n";
  if (GetParam().how == 1) {
    s.WriteFile(RecordName, before);
    fs::permissions(s.Path(RecordName),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  } else if (GetParam().how == 2) {
    s.WriteFile(std::string(RecordName) + "/inside", "");
  }
  RunResult expected;
  {
    testfiles::ScopedEnv history("HUBFW_HISTORY", "0");
    expected = off.Run({"/u"});
  }
  RunResult r = s.Run({"/u"});

  EXPECT_FALSE(off.Exists(RecordName));
  EXPECT_EQ(r.exitCode, expected.exitCode);
  EXPECT_EQ(r.rawOut, expected.rawOut);
  for (const char* name : {"UpdateFWResult.txt", "debug_UI.log"}) {
    ASSERT_TRUE(off.Exists(name)) << name;
    EXPECT_EQ(s.ReadFile(name), off.ReadFile(name)) << name;
  }
  if (GetParam().how == 0) {
    EXPECT_EQ(r.err, expected.err);
    EXPECT_EQ(OfRun(Record(s), 1, "end").size(), 1u);
    return;
  }
  std::string extra = r.err;
  size_t at = extra.find(expected.err);
  if (at != std::string::npos) extra.erase(at, expected.err.size());
  EXPECT_EQ(testfiles::Count(extra, "\n"), 1u) << r.err;
  EXPECT_EQ(extra.rfind(std::string(RecordName) + " cannot be written", 0), 0u) << r.err;
  if (GetParam().how == 1) {
    EXPECT_EQ(s.ReadFile(RecordName), before);
  } else {
    EXPECT_TRUE(fs::is_directory(s.Path(RecordName)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutTheRecord,
                         testing::Values(BlockCase{"RecordOn", 0}, BlockCase{"ReadOnly", 1},
                                         BlockCase{"Folder", 2}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// --- a run killed during a write ---

using probe::KilledDuringWrite;

TEST(History, ARunKilledDuringAWriteEndsWithThatHubsWriting) {
  int call = FirstWriteCall(updatestations::firmware::EveryWriteTakes);
  ASSERT_GT(call, 0);
  station::RegistryLease lease;
  Station s;
  updatestations::firmware::EveryWriteTakes(s);

  RunResult killed = KilledDuringWrite(s, call);
  ASSERT_NE(killed.signal + (killed.exitCode != 0 ? 1 : 0), 0) << killed.out;
  std::vector<json> lines = Record(s);
  ASSERT_FALSE(lines.empty());
  const json& last = lines.back();
  EXPECT_EQ(last["record"], "writing") << s.ReadFile(RecordName);
  EXPECT_EQ(last["run"], 1);
  EXPECT_TRUE(OfRun(lines, 1, "written").empty());
  EXPECT_TRUE(OfRun(lines, 1, "end").empty());
  EXPECT_EQ(last["image"]["sha256"], Sha256Sum(ImageHostPath(s, last["image"]["path"])));

  RunResult next = s.Run({"/u"});
  EXPECT_EQ(next.exitCode, 0) << next.out;
  std::vector<json> after = Record(s);
  ASSERT_EQ(after.size(), lines.size() + OfRun(after, 2).size());
  ExpectRun(s, after, 2, "update", "UpdateFWResult.txt", 0);
  EXPECT_FALSE(OfRun(after, 2, "written").empty());
}

// --- the filter driver left by a killed run ---

void InstallTools(const Station& s) {
  std::string stub =
      station::ToolsDir() + (station::UnderWine() ? "/filterstub.exe" : "/filterstub");
  ASSERT_TRUE(fs::exists(stub)) << stub;
  fs::create_directories(s.Path("Driver"));
  for (const char* name : {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"})
    fs::copy_file(stub, s.Path(std::string("Driver/") + name),
                  fs::copy_options::overwrite_existing);
  s.WriteFile("Driver/hx457filter.inf", "; 64-bit\r\n");
  s.WriteFile("Driver/hx457filterX86.inf", "; 32-bit\r\n");
}

std::string Filters(const Station& s) {
  return s.RegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters");
}

TEST(History, TheFilterLeftByAKilledRunIsRemovedByTheNextRun) {
  int call = FirstWriteCall(updatestations::firmware::EveryWriteTakes);
  ASSERT_GT(call, 0);
  station::RegistryLease lease;
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  InstallTools(s);
  std::string before = station::MultiString({"usbfilt"});
  ASSERT_TRUE(s.SetRegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters", before,
                                 "REG_MULTI_SZ"));

  KilledDuringWrite(s, call);
  ASSERT_NE(Filters(s), before) << "the killed run installed the filter";
  std::vector<json> lines = Record(s);
  std::vector<json> driver = OfRun(lines, 1, "driver");
  ASSERT_EQ(driver.size(), 1u) << s.ReadFile(RecordName);
  EXPECT_EQ(driver[0]["action"], "installed");
  EXPECT_EQ(driver[0]["by"], "thisRun");
  EXPECT_EQ(driver[0]["registeredAfter"], true);

  RunResult next = s.Run({"/u"});
  EXPECT_EQ(Filters(s), before);
  // The removal tool ran, as after an installation of the run's own.
  std::string tools = s.ReadFile("hubsim/tools.log");
  EXPECT_EQ(testfiles::Count(tools, "\n"), 2u) << tools;
  std::vector<json> removed = OfRun(Record(s), 2, "driver");
  ASSERT_EQ(removed.size(), 1u) << s.ReadFile(RecordName);
  EXPECT_EQ(removed[0]["action"], "removed");
  EXPECT_EQ(removed[0]["by"], 1);
  EXPECT_EQ(removed[0]["registeredAfter"], false);

  // The filter is no longer ours: a third run leaves the list alone.
  ASSERT_TRUE(s.SetRegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters",
                                 station::MultiString({"hx457filter"}), "REG_MULTI_SZ"));
  s.Run({"/u"});
  EXPECT_EQ(Filters(s), station::MultiString({"hx457filter"}));
  EXPECT_TRUE(OfRun(Record(s), 3, "driver").empty());
}

} // namespace
