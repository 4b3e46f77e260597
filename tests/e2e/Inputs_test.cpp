// Every file the programs and the simulator read is a plain disk file, read
// within a bound: a named pipe or a link to /dev/zero under an input's name
// ends the run at once, as the file missing would (the program's own
// message for a file it cannot open), never a wait or a read without end.
// Beside it: the POSIX machine lock's file that is a link, a pipe or another
// user's; JSON nested without bound; the update's return code read exactly;
// links in a support bundle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace fs = std::filesystem;

using nlohmann::json;
using station::RunResult;
using station::Station;
namespace fw = updatestations::firmware;

namespace {

constexpr int LockedOutExit = 252; // -4 in 8 bits
// The most a run on an input that is no disk file may take.
constexpr int EndsWithinSeconds = 5;

// What stands under the input's name.
enum class Standing { Pipe, LinkToDevZero };

const char* StandingName(Standing standing) {
  return standing == Standing::Pipe ? "Pipe" : "LinkToDevZero";
}

void MakeStanding(const Station& s, const std::string& rel, Standing standing) {
  s.Remove(rel);
  std::string path = s.Path(rel);
  if (standing == Standing::Pipe)
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
  else
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
}

enum class Program { Update, Check };

struct InputRow {
  const char* label;
  // The station, with the input in place as a station has it.
  std::function<void(const Station&)> prepare;
  const char* input; // station-relative
  Program program;
  std::vector<std::string> args;
};

RunResult RunOf(const Station& s, const InputRow& row, int timeout) {
  return row.program == Program::Update ? s.Run(row.args, timeout) : s.RunCheck(row.args, timeout);
}

// Every result file the run left, by name; none for a missing one. An
// input that stands under a result file's name is no file the run left.
std::map<std::string, std::string> ResultFilesOf(const Station& s) {
  std::map<std::string, std::string> files;
  for (const char* name : station::ResultFiles)
    if (fs::is_regular_file(fs::symlink_status(s.Path(name)))) files[name] = s.ReadFile(name);
  return files;
}

void Updated(const Station& s) {
  fw::EveryWriteTakes(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
}

void PlanSaved(const Station& s) {
  fw::EveryWriteTakes(s);
  RunResult plan = s.RunCheck({"--json"});
  ASSERT_EQ(plan.exitCode, 0) << plan.out;
  s.WriteFile("plan.json", plan.out);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
}

void BenchFileBeside(const Station& s) {
  fw::EveryWriteTakes(s);
  s.WriteFile("recorded.json", s.Bench().dump());
}

const InputRow InputRows[] = {
    {"settingsUpdate", fw::EveryWriteTakes, "Setting.ini", Program::Update, {"/u"}},
    {"settingsVersionCheck", fw::EveryWriteTakes, "Setting.ini", Program::Update, {"/i"}},
    {"settingsImageReport", fw::EveryWriteTakes, "Setting.ini", Program::Update, {"/fwb"}},
    {"settingsFlashReport", fw::EveryWriteTakes, "Setting.ini", Program::Update, {"/fwc"}},
    {"settingsChecker", fw::EveryWriteTakes, "Setting.ini", Program::Check, {"--json"}},
    {"resultFileVerify", Updated, "UpdateFWResult.txt", Program::Check, {"--verify"}},
    {"savedPlan", PlanSaved, "plan.json", Program::Check, {"--verify", "--plan", "plan.json"}},
    {"benchOption", BenchFileBeside, "recorded.json", Program::Check, {"--bench", "recorded.json"}},
    {"machineBenchUpdate", fw::EveryWriteTakes, "hubsim/bench.json", Program::Update, {"/u"}},
    {"machineBenchChecker", fw::EveryWriteTakes, "hubsim/bench.json", Program::Check, {"--json"}},
};

struct InputCase {
  InputRow row;
  Standing standing;
};

void PrintTo(const InputCase& c, std::ostream* os) {
  *os << c.row.label << StandingName(c.standing);
}

std::vector<InputCase> InputCases() {
  std::vector<InputCase> cases;
  for (const InputRow& row : InputRows)
    for (Standing standing : {Standing::Pipe, Standing::LinkToDevZero})
      cases.push_back({row, standing});
  return cases;
}

class NoDiskFile : public testing::TestWithParam<InputCase> {};

// A run's output with what differs from station to station and from second
// to second (the station's folder, the checker's time) made alike.
std::string Alike(const Station& s, const std::string& out) {
  std::string text =
      std::regex_replace(out, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"), "<time>");
  // As written, and as a JSON string holds it (a backslash doubled).
  std::string dir = s.ProgramDir(), escaped;
  for (char c : dir)
    escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  for (const std::string& form : {escaped, dir})
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at))
      text.replace(at, form.size(), "<station>");
  return text;
}

// The run on the input that is no disk file ends at once, and is the run on
// the station without the input: the same console, status and result files.
TEST_P(NoDiskFile, EndsAtOnceAsTheMissingFile) {
  const InputCase& c = GetParam();
  Station missing;
  c.row.prepare(missing);
  missing.Remove(c.row.input);
  RunResult expected = RunOf(missing, c.row, 120);
  Station s;
  c.row.prepare(s);
  MakeStanding(s, c.row.input, c.standing);
  // Under Wine a run first waits its turn for the prefix (the other wine
  // tests' runs): the bound is then the time-out alone, which a run that
  // hangs on its input still meets.
  int bound = station::UnderWine() ? 60 : EndsWithinSeconds;
  auto start = std::chrono::steady_clock::now();

  RunResult r = RunOf(s, c.row, bound);

  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(bound)) << r.err;
  EXPECT_EQ(r.err.find("timed out"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, expected.exitCode) << r.out << r.err;
  EXPECT_EQ(Alike(s, r.out), Alike(missing, expected.out));
  EXPECT_EQ(ResultFilesOf(s), ResultFilesOf(missing));
}

INSTANTIATE_TEST_SUITE_P(Inputs, NoDiskFile, testing::ValuesIn(InputCases()), [](const auto& tc) {
  return std::string(tc.param.row.label) + StandingName(tc.param.standing);
});

// The filter driver's removal tool as a pipe or a link to /dev/zero on a
// station whose filter is not registered: the bracket's check of the Driver
// folder waits on nothing, and the run goes as it goes without the tool
// (no tool started, -3).
class DriverToolNoDiskFile : public testing::TestWithParam<Standing> {};

void UnregisteredWithDriver(const Station& s) {
  fw::EveryWriteTakes(s);
  std::string stub = station::ToolsDir() + "/filterstub";
  ASSERT_TRUE(fs::exists(stub)) << stub;
  fs::create_directories(s.Path("Driver"));
  for (const char* name : {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"})
    fs::copy_file(stub, s.Path(std::string("Driver/") + name));
  for (const char* name : {"hx457filter.inf", "hx457filterX86.inf"})
    s.WriteFile(std::string("Driver/") + name, "; inf\r\n");
  ASSERT_TRUE(s.RemoveRegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters"));
}

TEST_P(DriverToolNoDiskFile, EndsAtOnceAsWithoutTheTool) {
  if (station::UnderWine()) GTEST_SKIP() << "a host pipe in a station folder is a POSIX thing";
  Station missing;
  UnregisteredWithDriver(missing);
  missing.Remove("Driver/HX457FilterInst.exe");
  RunResult expected = missing.Run({"/u"});
  Station s;
  UnregisteredWithDriver(s);
  MakeStanding(s, "Driver/HX457FilterInst.exe", GetParam());
  auto start = std::chrono::steady_clock::now();

  RunResult r = s.Run({"/u"}, EndsWithinSeconds);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(EndsWithinSeconds));
  EXPECT_EQ(r.err.find("timed out"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, expected.exitCode) << r.out << r.err;
  EXPECT_EQ(r.exitCode, 253) << r.out;
  EXPECT_EQ(Alike(s, r.out), Alike(missing, expected.out));
  EXPECT_FALSE(s.Exists("hubsim/tools.log")) << s.ReadFile("hubsim/tools.log");
}

INSTANTIATE_TEST_SUITE_P(Standings, DriverToolNoDiskFile,
                         testing::Values(Standing::Pipe, Standing::LinkToDevZero),
                         [](const auto& tc) { return std::string(StandingName(tc.param)); });

// The machine lock's file as a pipe or a link to /dev/zero: the update is
// locked out at once (-4, nothing written), HubFWCheck tells an update that
// holds it, and --bundle ends; none of them waits.
class LockFileNoDiskFile : public testing::TestWithParam<Standing> {};

TEST_P(LockFileNoDiskFile, LocksOutAtOnce) {
  if (station::UnderWine()) GTEST_SKIP() << "the Windows build's lock is a mutex";
  Station s;
  fw::EveryWriteTakes(s);
  MakeStanding(s, "hubsim/HubFWUpdate.lock", GetParam());
  auto start = std::chrono::steady_clock::now();

  RunResult update = s.Run({"/u"}, EndsWithinSeconds);
  RunResult check = s.RunCheck({"--json"}, EndsWithinSeconds);
  std::string bundle = testfiles::MakeTempDir("hubfw-inputs-");
  RunResult bundled = s.RunCheck({"--bundle", bundle + "/b"}, EndsWithinSeconds);
  testfiles::RemoveTree(bundle);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3 * EndsWithinSeconds));
  EXPECT_EQ(update.exitCode, LockedOutExit) << update.out << update.err;
  EXPECT_NE(update.out.find("An update is already running on this machine (the lock cannot be "
                            "had: "),
            std::string::npos)
      << update.out;
  EXPECT_EQ(ResultFilesOf(s), (std::map<std::string, std::string>{}));
  EXPECT_EQ(check.exitCode, 0) << check.err;
  json plan = json::parse(check.out, nullptr, false);
  EXPECT_EQ(plan.value("updateRunning", false), true) << check.out;
  EXPECT_EQ(bundled.exitCode, 0) << bundled.out << bundled.err;
}

INSTANTIATE_TEST_SUITE_P(Standings, LockFileNoDiskFile,
                         testing::Values(Standing::Pipe, Standing::LinkToDevZero),
                         [](const auto& tc) { return std::string(StandingName(tc.param)); });

// A lock file that is a link is never written through: its target, there or
// not, stays as it was, and the run is locked out.
TEST(LockFileLink, LeavesItsTargetAsItWas) {
  if (station::UnderWine()) GTEST_SKIP() << "the Windows build's lock is a mutex";
  Station s;
  fw::EveryWriteTakes(s);
  s.WriteFile("elsewhere/kept.txt", "someone's data\n");
  ASSERT_EQ(
      symlink(s.Path("elsewhere/kept.txt").c_str(), s.Path("hubsim/HubFWUpdate.lock").c_str()), 0);
  ASSERT_EQ(symlink(s.Path("elsewhere/none.txt").c_str(), s.Path("hubsim/dangling").c_str()), 0);

  RunResult linked = s.Run({"/u"});
  s.Remove("hubsim/HubFWUpdate.lock");
  ASSERT_EQ(rename(s.Path("hubsim/dangling").c_str(), s.Path("hubsim/HubFWUpdate.lock").c_str()),
            0);
  RunResult dangling = s.Run({"/u"});

  for (const RunResult* r : {&linked, &dangling}) {
    EXPECT_EQ(r->exitCode, LockedOutExit) << r->out << r->err;
    EXPECT_NE(r->out.find("it is a symbolic link"), std::string::npos) << r->out;
  }
  EXPECT_EQ(s.ReadFile("elsewhere/kept.txt"), "someone's data\n");
  EXPECT_FALSE(s.Exists("elsewhere/none.txt"));
  EXPECT_EQ(ResultFilesOf(s), (std::map<std::string, std::string>{}));
}

// Another user's lock file. The programs run as the user nobody (uid 65534)
// beside a lock file of root's: one it may read is locked read-only (the run
// goes on, the file untouched, and a second such holder is excluded); one
// it cannot open at all locks it out (-4, nothing written).
class OtherUsersLock : public testing::Test {
protected:
  void SetUp() override {
    if (station::UnderWine()) GTEST_SKIP() << "the Windows build's lock is a mutex";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv";
    fw::EveryWriteTakes(s_);
    s_.WriteFile("hubsim/HubFWUpdate.lock", "left by root\n");
    // The station open to the other user, the lock file aside.
    for (const auto& entry : fs::recursive_directory_iterator(s_.Dir()))
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(s_.Dir(), fs::perms::all, fs::perm_options::add);
  }

  std::vector<std::string> AsNobody(const std::vector<std::string>& words) const {
    std::vector<std::string> line{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                  "--clear-groups"};
    line.insert(line.end(), words.begin(), words.end());
    return line;
  }

  std::string Updater() const { return std::getenv("HUBFW_TARGET"); }
  void LockFileMode(fs::perms mode) const {
    fs::permissions(s_.Path("hubsim/HubFWUpdate.lock"), mode, fs::perm_options::replace);
  }

  Station s_;
};

TEST_F(OtherUsersLock, ThatCannotBeOpenedLocksOutAndTouchesNothing) {
  LockFileMode(fs::perms::owner_read | fs::perms::owner_write);

  RunResult r = s_.RunCommand(AsNobody({Updater(), "/u"}));

  EXPECT_EQ(r.exitCode, LockedOutExit) << r.out << r.err;
  EXPECT_NE(r.out.find("An update is already running on this machine (the lock cannot be had: "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ResultFilesOf(s_), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(s_.Exists("debug_UI.log"));
  EXPECT_EQ(s_.ReadFile("hubsim/HubFWUpdate.lock"), "left by root\n");
  EXPECT_TRUE(s_.Calls().empty());
}

TEST_F(OtherUsersLock, ThatCanBeReadIsLockedReadOnly) {
  LockFileMode(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
               fs::perms::others_read);
  std::string holdlock = station::ToolsDir() + "/holdlock";

  RunResult held = s_.RunCommand(AsNobody({holdlock, Updater(), "/fwc"}));
  RunResult free = s_.RunCommand(AsNobody({Updater(), "/fwc"}));

  // holdlock took it read-only; the run it started met it held.
  EXPECT_EQ(held.exitCode, LockedOutExit) << held.out << held.err;
  EXPECT_EQ(free.exitCode, 0) << free.out << free.err;
  EXPECT_NE(s_.ReadFile("Version_HubSPI.txt").find("return code=0\r\n"), std::string::npos);
  EXPECT_EQ(s_.ReadFile("hubsim/HubFWUpdate.lock"), "left by root\n");
}

// JSON nested 20,000 levels deep: refused before it is parsed, never a crash.
std::string Nested(size_t depth) {
  return "{\"program\": \"HubFWCheck\", \"schema\": 2, \"report\": \"plan\", \"note\": " +
         std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(DeepJson, ASavedPlanExitsFour) {
  Station s;
  PlanSaved(s);
  s.WriteFile("plan.json", Nested(20000));

  RunResult r = s.RunCheck({"--verify", "--plan", "plan.json", "--json"});

  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  json doc = json::parse(r.out, nullptr, false);
  EXPECT_NE(doc.value("error", "").find("the plan plan.json is no JSON document of HubFWCheck"),
            std::string::npos)
      << r.out;
}

TEST(DeepJson, ABenchIsMalformed) {
  Station s;
  fw::EveryWriteTakes(s);
  s.WriteFile("deep.json", Nested(20000));

  RunResult option = s.RunCheck({"--bench", "deep.json"});
  s.WriteFile("hubsim/bench.json", Nested(20000));
  RunResult update = s.Run({"/i"});

  // A malformed bench: interface version 0, so the plan ends as -2 would.
  EXPECT_EQ(option.signal, 0) << option.err;
  EXPECT_EQ(option.exitCode, 3) << option.out << option.err;
  EXPECT_NE(option.out.find("(malformed bench file: nested deeper than 32 levels)"),
            std::string::npos)
      << option.out;
  EXPECT_EQ(update.signal, 0) << update.err;
  EXPECT_EQ(update.exitCode, 254) << update.out;
}

// --verify reads the return code exactly as the update writes it ("%d" of
// an int32); any other text on that line does not match (exit 4).
struct ReturnCodeRow {
  const char* label;
  const char* code;
  bool matches;
};

const ReturnCodeRow ReturnCodeRows[] = {
    {"asWritten", "0", true},
    {"negativeHex", "-0x10", false},
    {"hex", "0x0", false},
    {"beyond64Bits", "99999999999999999999", false},
    {"beyondInt32", "2147483648", false},
    {"belowInt32", "-2147483649", false},
    {"plusSign", "+0", false},
    {"leadingZero", "00", false},
    {"minusZero", "-0", false},
    {"trailingText", "0 ok", false},
    {"blankBefore", " 0", false},
};

class VerifyReturnCode : public testing::TestWithParam<ReturnCodeRow> {};

TEST_P(VerifyReturnCode, MatchesOnlyWhatTheUpdateWrites) {
  const ReturnCodeRow& row = GetParam();
  Station s;
  Updated(s);
  std::string file = s.ReadFile("UpdateFWResult.txt");
  size_t at = file.find("return code=0\r\n");
  ASSERT_NE(at, std::string::npos) << file;
  s.WriteFile("UpdateFWResult.txt",
              file.substr(0, at) + "return code=" + row.code + "\r\n" + file.substr(at + 15));
  // Without the station's record the file is read as the update's own (with
  // it, a file the last update did not write is passed over for the record).
  s.Remove("HubFWHistory.jsonl");

  RunResult r = s.RunCheck({"--verify", "--json"});

  json doc = json::parse(r.out, nullptr, false);
  if (row.matches) {
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return;
  }
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_NE(doc.value("error", "")
                .find(std::string("a return code the update does not write: "
                                  "\"return code=") +
                      row.code + "\""),
            std::string::npos)
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Codes, VerifyReturnCode, testing::ValuesIn(ReturnCodeRows),
                         [](const auto& tc) { return std::string(tc.param.label); });

// --bundle and links: an image that is a link into the station is copied
// and marked with what it points to; one whose target lies outside the
// station is not copied, only listed with its target.
TEST(BundleLinks, MarkedAndNotFollowedOutOfTheStation) {
  if (station::UnderWine()) GTEST_SKIP() << "Wine shows a host's link as the file it names";
  Station s;
  Updated(s);
  std::string outside = testfiles::MakeTempDir("hubfw-inputs-");
  ASSERT_TRUE(testfiles::WriteBytes(outside + "/secret.bin", "not the station's\n"));
  s.WriteFile("spare/IN.BIN", s.ReadFile("Binfile/A.BIN"));
  ASSERT_EQ(symlink(s.Path("spare/IN.BIN").c_str(), s.Path("Binfile/INSIDE.BIN").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/secret.bin").c_str(), s.Path("Binfile/OUTSIDE.BIN").c_str()), 0);
  std::string out = testfiles::MakeTempDir("hubfw-inputs-");

  RunResult r = s.RunCheck({"--bundle", out + "/b"});

  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  json manifest = json::parse(testfiles::ReadBytes(out + "/b/manifest.json"), nullptr, false);
  std::map<std::string, json> images, passed;
  for (const json& i : manifest["images"])
    images[i.value("path", "")] = i;
  for (const json& p : manifest["passedOver"])
    passed[p.value("path", "")] = p;
  std::string inside = fs::canonical(s.Path("spare/IN.BIN")).string();
  std::string secret = fs::canonical(outside + "/secret.bin").string();
  EXPECT_EQ(images["Binfile/INSIDE.BIN"].value("linkTo", ""), inside) << manifest.dump(1);
  EXPECT_EQ(images["Binfile/INSIDE.BIN"].value("included", false), true);
  EXPECT_EQ(testfiles::ReadBytes(out + "/b/Binfile/INSIDE.BIN"), s.ReadFile("Binfile/A.BIN"));
  EXPECT_FALSE(images.count("Binfile/A.BIN") && images["Binfile/A.BIN"].contains("linkTo"));
  EXPECT_EQ(images.count("Binfile/OUTSIDE.BIN"), 0u);
  EXPECT_EQ(passed["Binfile/OUTSIDE.BIN"].value("linkTo", ""), secret) << manifest.dump(1);
  EXPECT_NE(passed["Binfile/OUTSIDE.BIN"].value("reason", "").find("outside the station"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(out + "/b/Binfile/OUTSIDE.BIN"));
  testfiles::RemoveTree(outside);
  testfiles::RemoveTree(out);
}

} // namespace
