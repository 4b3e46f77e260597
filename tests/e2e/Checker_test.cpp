// HubFWCheck against the update itself: on every station of the suite where
// /u runs, the plan made before the run says what /u then does to each hub
// (its console line and the library's writes), what its result file says and
// the status it returns; what it says /i and /fwb write and return is what
// they then do; its text names each write's share type as the library is
// given it; and the checker leaves the station as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/e2e/SchemaCheck.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace fs = std::filesystem;

using nlohmann::json;
using station::RunResult;
using station::Station;

namespace {

// What the checker planned, from its JSON document.
json Plan(const RunResult& r) {
  json doc = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
  return doc;
}

struct Write {
  int index;
  std::string path;
  int share;
  int result;
};

std::vector<Write> Writes(const std::vector<json>& journal, size_t from) {
  std::vector<Write> writes;
  for (size_t k = from; k < journal.size(); ++k) {
    const json& call = journal[k];
    if (call.value("call", "") != "QZ_UpdateISP") continue;
    writes.push_back({call.value("index", -1), call.value("path", ""), call.value("share", -1),
                      call.value("result", -1)});
  }
  return writes;
}

// What /u's console says of each hub: the outcome, and for a write its path.
struct Said {
  std::string outcome;
  std::string path;
};

std::map<int, Said> ConsoleOutcomes(const std::string& out) {
  static const std::regex line(
      R"(Device\((\d+)\)(?:(: Tool do not find match bin file\.)|( Skip to Update FW)|( Skip x\.bin to Update FW)|( firmware version is at the same level\.)|( firmware version is newer\.)| Update (.*) In Progress\.\.\.))");
  std::map<int, Said> said;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    int n = std::stoi(m[1]);
    const char* outcome = m[2].matched   ? "noImage"
                          : m[3].matched ? "shareSkip"
                          : m[4].matched ? "skipImage"
                          : m[5].matched ? "sameLevel"
                          : m[6].matched ? "newer"
                                         : "write";
    EXPECT_EQ(said.count(n), 0u) << "two outcomes for Device(" << n << ")\n" << out;
    said[n] = {outcome, m[7].matched ? m[7].str() : ""};
  }
  return said;
}

// The hub listing lines of /u's console, by hub number.
std::map<int, std::string> ListingLines(const std::string& out) {
  static const std::regex line(R"(\((\d+)\)Device, Depth = [^\n]*)");
  std::map<int, std::string> lines;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it)
    lines[std::stoi((*it)[1])] = (*it)[0];
  return lines;
}

// The result file's hub part (between "Update FW" and "return code=") cut
// into the text of each hub, and its return code.
struct ResultFile {
  std::map<int, std::string> hubs;
  bool hasStatus = false;
  long long status = 0;
};

ResultFile ReadResult(const std::string& crlf) {
  ResultFile file;
  std::string text = testfiles::Lf(crlf);
  size_t code = text.rfind("return code=");
  if (code != std::string::npos) {
    file.hasStatus = true;
    file.status = std::stoll(text.substr(code + 12));
  }
  std::string body = text.substr(0, code == std::string::npos ? text.size() : code);
  const std::string head = "[Result]\nUpdate FW\n";
  if (body.rfind(head, 0) != 0) return file;
  body = body.substr(head.size());
  static const std::regex start(R"(Hub_(\d+) )");
  std::vector<std::pair<int, size_t>> starts;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), start);
       it != std::sregex_iterator(); ++it)
    starts.push_back({std::stoi((*it)[1]), static_cast<size_t>(it->position())});
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1].second : body.size();
    file.hubs[starts[k].first] = body.substr(starts[k].second, end - starts[k].second);
  }
  return file;
}

uint32_t Bit(int n) { return 1u << (static_cast<unsigned>(n) % 32u); }

// One checker run and one /u run, compared hub by hub.
void CheckThenUpdate(const Station& s, const std::string& name) {
  SCOPED_TRACE(name);
  size_t before = s.Journal().size();
  RunResult check = schemacheck::RunCheck(s, {"--json"});
  json plan = Plan(check);
  ASSERT_TRUE(plan.is_object()) << check.out << check.err;
  EXPECT_EQ(check.exitCode, plan.value("exitStatus", -1)) << check.out;
  std::vector<json> journal = s.Journal();
  EXPECT_TRUE(Writes(journal, before).empty()) << "the checker wrote a hub";

  RunResult update = s.Run({"/u"});
  journal = s.Journal();
  std::vector<Write> writes = Writes(journal, before);
  std::map<int, Said> said = ConsoleOutcomes(update.out);
  std::map<int, std::string> listing = ListingLines(update.out);
  ResultFile result = ReadResult(s.ReadFile("UpdateFWResult.txt"));

  // The bits that failing writes set, as the update sets them.
  uint32_t failedBits = 0;
  for (const Write& w : writes)
    if (w.result != 0) failedBits |= Bit(w.index) | (w.share == 1 ? Bit(w.index + 1) : 0u);

  const json& hubs = plan["hubs"];
  EXPECT_EQ(hubs.size(), said.size()) << update.out << "\n" << check.out;
  size_t write = 0;
  for (const json& hub : hubs) {
    int n = hub.value("index", 0);
    SCOPED_TRACE("hub " + std::to_string(n));
    ASSERT_EQ(said.count(n), 1u) << update.out;
    EXPECT_EQ(hub.value("outcome", ""), said[n].outcome) << update.out;
    EXPECT_EQ(hub.value("listing", ""), listing[n]);
    if (said[n].outcome == "write") {
      EXPECT_EQ(hub["image"], said[n].path);
      ASSERT_LT(write, writes.size());
      EXPECT_EQ(writes[write].index, n - 1);
      EXPECT_EQ(writes[write].path, hub["image"]);
      EXPECT_EQ(writes[write].share, hub.value("share", false) ? 1 : 0);
      ++write;
    } else {
      EXPECT_TRUE(hub["image"].is_null()) << hub.dump();
    }
    // Where a write failed the hub's line says so; every other line is as planned.
    std::string expected = hub.value("resultLine", "");
    if ((failedBits & Bit(n - 1)) && !hub.value("failureBit", false) &&
        expected == "Hub_" + std::to_string(n) + " Update FW successfully\n")
      expected = "Hub_" + std::to_string(n) + " Update FW Failed\n";
    EXPECT_EQ(result.hubs[n], expected);
  }
  EXPECT_EQ(write, writes.size()) << "writes the plan did not foresee";

  ASSERT_TRUE(result.hasStatus) << s.ReadFile("UpdateFWResult.txt");
  uint32_t planned = static_cast<uint32_t>(plan.value("status", 0));
  EXPECT_EQ(static_cast<uint32_t>(result.status), planned | failedBits) << update.out;
  if (failedBits == 0) {
    EXPECT_EQ(result.status, plan.value("status", 0));
  }
}

class CheckerPlan : public testing::TestWithParam<updatestations::UpdateStation> {};

TEST_P(CheckerPlan, PredictsWhatTheUpdateDoes) {
  Station s;
  GetParam().prepare(s);
  for (int run = 1; run <= GetParam().runs; ++run)
    CheckThenUpdate(s, GetParam().name + " run " + std::to_string(run));
}

INSTANTIATE_TEST_SUITE_P(EveryUpdateStation, CheckerPlan, testing::ValuesIn(updatestations::All()),
                         [](const auto& tc) { return tc.param.name; });

// --- the filter driver: what /u's bracket will find ---

// The Driver folder of a station (below its folder start) as a prepared
// station holds it, the stand-in tool under the three names the bracket
// starts and both INF files, less without: "" nothing, "Driver" the whole
// folder, or one file's name.
void PutDriverFolder(const Station& s, const std::string& start, const std::string& without) {
  if (without == "Driver") return;
  std::string stub =
      station::ToolsDir() + (station::UnderWine() ? "/filterstub.exe" : "/filterstub");
  ASSERT_TRUE(fs::exists(stub)) << stub;
  std::string driver = start + "/Driver/";
  fs::create_directories(s.Path(driver));
  for (const char* name : {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"})
    if (name != without) fs::copy_file(stub, s.Path(driver + name));
  for (const char* name : {"hx457filter.inf", "hx457filterX86.inf"})
    if (name != without) s.WriteFile(driver + name, "; inf\r\n");
}

const std::string PolicyKey = "Software\\Policies\\Microsoft\\Windows\\AppCompat";

struct DriverCase {
  const char* name;
  const char* filters; // "registered", "missing", or "unreadable" (a value that cannot be read)
  const char* without; // what the Driver folder lacks (PutDriverFolder)
  size_t startLength;  // 0: /u and the checker run in the station folder; else in a start
                       // folder whose path has this length
  // The plan's filterDriver: state, outcome, paths and files (nullptr: null),
  // and whether the bracket starts its tools (null when registered).
  const char* state;
  const char* outcome;
  const char* paths;
  const char* files;
  bool toolsStart;
  const char* says;  // in its text
  bool fails;        // the plan's failure is the driver's: exit 2, status -3
  int updateExit;    // what /u then exits with
  const char* tools; // what each run of /u (and /i) starts, as the stand-in logs it
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

const char* const BothTools = "Rundll64.exe HX457FilterInst.exe";

// Windows 6.2 under WOW64 on both builds: the simulated machine's default,
// and what the suite's Wine prefix (Windows 10) reports to a program whose
// manifest names no supported versions.
const DriverCase DriverCases[] = {
    {"Registered", "registered", "Driver", 0, "registered", "nothingToDo", nullptr, nullptr, false,
     "the filter driver is registered: nothing is installed or removed", false, 0, ""},
    {"NoDriverFolder", "missing", "Driver", 0, "notRegistered", "minusThree", "fit",
     "noDriverFolder", false, "and there is no Driver folder", true, 253, ""},
    // The install tool starts and has nothing to install; the removal tool runs after it.
    {"NoInf", "missing", "hx457filter.inf", 0, "notRegistered", "minusThree", "fit", "noInf", true,
     "Driver\\hx457filter.inf, cannot be opened: the run starts \"Rundll64.exe SETUPAPI.DLL,", true,
     253, BothTools},
    // The install command starts as the system finds it: here nowhere.
    {"NoRundll64", "missing", "Rundll64.exe", 0, "notRegistered", "minusThree", "fit",
     "noInstallTool", true, "Driver\\Rundll64.exe, which the install command", true, 253,
     "HX457FilterInst.exe"},
    {"NoRemovalTool", "missing", "HX457FilterInst.exe", 0, "notRegistered", "minusThree", "fit",
     "noRemovalTool", false, "the filter would stay registered after the run", true, 253, ""},
    {"RemovalToolPathTooLong", "missing", "", 233, "notRegistered", "minusThree",
     "removalToolTooLong", nullptr, false, "HX457FilterInst.exe has 260 characters", true, 253, ""},
    {"InstalledForTheRun", "missing", "", 0, "notRegistered", "installForTheRun", "fit", "present",
     true, "the run installs it with \"Rundll64.exe SETUPAPI.DLL,InstallHinfSection", false, 0,
     BothTools},
    // Cannot tell: the program may read what the checker cannot, so the plan
    // does not fail; here the run cannot read it either, and ends with -3.
    {"UnreadableList", "unreadable", "Driver", 0, "cannotTell", "minusThree", "fit",
     "noDriverFolder", false, "the filter list cannot be read here", false, 253, ""},
};

// The tools a run started, as the stand-in logged them, separated by
// blanks; the log is gone after.
std::string ToolsStarted(const Station& s) {
  std::string tools;
  std::istringstream in(s.ReadFile("hubsim/tools.log"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    json run = json::parse(line, nullptr, false);
    // Appended piece by piece: a const char* + std::string here is one of
    // GCC 12's -Wrestrict false positives at -O3.
    if (!tools.empty()) tools += ' ';
    tools += run.is_object() ? run.value("tool", "?") : line;
  }
  fs::remove(s.Path("hubsim/tools.log"));
  return tools;
}

class CheckerDriver : public testing::TestWithParam<DriverCase> {};

// The plan asks what /u's bracket will find and writes nothing; where the
// bracket ends the run with -3, the plan fails with the driver's stage
// before any hub, as /u and /i then end; elsewhere the plan of the hubs
// holds against /u as on every station.
TEST_P(CheckerDriver, PlanSaysWhatTheBracketDoes) {
  const DriverCase& c = GetParam();
  if (std::string(c.filters) == "unreadable" && station::UnderWine())
    GTEST_SKIP() << "Wine's registry reads every value it holds: a value that cannot be read is "
                    "the simulated registry's (a pipe in its place)";
  station::RegistryLease lease;
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  std::string start = ".";
  if (c.startLength) {
    start = s.FolderOfLength(c.startLength);
    ASSERT_EQ(station::ProgramPath(s.Path(start)).size(), c.startLength);
    s.WriteFile(start + "/Setting.ini", s.ReadFile("Setting.ini"));
  }
  PutDriverFolder(s, start, c.without);
  std::string filters(c.filters);
  if (filters != "registered") {
    ASSERT_TRUE(s.RemoveRegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters"));
  }
  if (filters == "unreadable") {
    std::string value = s.Path("hubsim/registry/HKEY_LOCAL_MACHINE/" +
                               std::regex_replace(station::UsbClassKey, std::regex(R"(\\)"), "/") +
                               "/UpperFilters");
    fs::create_directories(fs::path(value).parent_path());
    ASSERT_EQ(mkfifo(value.c_str(), 0600), 0);
  }
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
    ASSERT_TRUE(s.RemoveRegistryValue(root, PolicyKey, "DisablePCA"));
  std::map<std::string, std::string> before = station::FilesOf(s);
  // The filter list as it is (a pipe in its place is never opened: it would wait for a writer).
  auto filterList = [&s, &filters]() {
    return filters == "unreadable"
               ? std::string("<pipe>")
               : s.RegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters");
  };
  std::string list = filterList();

  RunResult check = schemacheck::RunCheckIn(s, start, {"--json"});
  json plan = Plan(check);
  ASSERT_TRUE(plan.is_object()) << check.out << check.err;
  const json& driver = plan["filterDriver"];
  EXPECT_EQ(driver["windows"], json({{"major", 6}, {"minor", 2}, {"wow64", true}}));
  EXPECT_EQ(driver["state"], c.state);
  EXPECT_EQ(driver["outcome"], c.outcome);
  EXPECT_EQ(driver["paths"], c.paths ? json(c.paths) : json());
  EXPECT_EQ(driver["files"], c.files ? json(c.files) : json());
  EXPECT_EQ(driver["toolsStart"],
            std::string(c.state) == "registered" ? json() : json(c.toolsStart));
  std::string text = driver.value("text", "");
  EXPECT_NE(text.find(c.says), std::string::npos) << text;
  RunResult shown = schemacheck::RunCheckIn(s, start);
  if (c.fails) {
    EXPECT_EQ(check.exitCode, 2) << check.out;
    EXPECT_EQ(plan["failure"]["stage"], "filterDriver");
    EXPECT_EQ(plan["failure"].value("message", "").rfind(text, 0), 0u) << plan["failure"];
    EXPECT_EQ(plan["status"], -3);
    EXPECT_EQ(plan["hubs"], json::array());
    EXPECT_EQ(plan["checkFw"], json({{"status", -3}, {"lines", json::array()}}));
    EXPECT_NE(shown.out.find("\nno plan: " + text), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\n/i would return -3, writing no result line\n"), std::string::npos)
        << shown.out;
  } else {
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_TRUE(plan["failure"].is_null()) << plan["failure"];
    EXPECT_EQ(plan["hubs"].size(), 3u);
    EXPECT_NE(shown.out.find("\ndriver: " + text + "\n"), std::string::npos) << shown.out;
  }
  EXPECT_EQ(shown.exitCode, check.exitCode);
  EXPECT_NE(shown.out.find("\nwindows: 6.2, 64-bit (the program runs under WOW64)\n"),
            std::string::npos)
      << shown.out;
  // It only asked: no tool, no policy, the filter list and the station as they were.
  EXPECT_EQ(station::FilesOf(s), before);
  EXPECT_FALSE(s.Exists("hubsim/tools.log"));
  EXPECT_EQ(filterList(), list);
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
    EXPECT_EQ(s.RegistryValue(root, PolicyKey, "DisablePCA"), "") << root;

  // The bracket starts its tools exactly where the plan says it does; only
  // the installation the plan foresees registers the filter, and the
  // removal takes it out again.
  auto started = [&](const char* option) {
    std::string tools = ToolsStarted(s);
    EXPECT_EQ(tools, c.tools) << option;
    EXPECT_EQ(!tools.empty(), driver["toolsStart"] == true) << option;
    if (std::string(c.outcome) == "installForTheRun") {
      EXPECT_EQ(filterList().find(station::Utf16("hx457filter")), std::string::npos) << option;
    } else {
      EXPECT_EQ(filterList(), list) << option << ": the filter list as it was";
    }
  };
  if (c.updateExit == 0) {
    // The hubs' plan against /u, as on every station of the suite.
    CheckThenUpdate(s, c.name);
    started("/u");
  } else {
    for (const char* option : {"/i", "/u"}) {
      RunResult run = s.RunIn(start, {option});
      EXPECT_EQ(run.exitCode, c.updateExit) << option << "\n" << run.out;
      started(option);
    }
    for (const char* name : station::ResultFiles)
      EXPECT_FALSE(s.Exists(start + "/" + name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, CheckerDriver, testing::ValuesIn(DriverCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// --- the reports: what the plan says /i and /fwb write and return ---

struct ReportStation {
  const char* name;
  std::function<void(const Station&)> prepare;
  // /i's and /fwb's exits on the station, so that no row compares only zeros
  int checkFwStatus;
  int binFileStatus;
};

void PrintTo(const ReportStation& c, std::ostream* os) { *os << c.name; }

// A station of the update's table with one of its images taken away.
std::function<void(const Station&)> Without(void (*prepare)(const Station&), const char* image) {
  return [prepare, image](const Station& s) {
    prepare(s);
    s.Remove(std::string("Binfile/") + image);
  };
}

// Module mode, both hubs behind their module's versions.
void ModuleHubsBehind(const Station& s) {
  using namespace updatestations::hub;
  s.SetSettings(ModuleMisc + Targets + Modules("9014", "0ABD"));
  s.SetBench(TwoHubs());
}

using updatestations::firmware::ThreeHubsAtTheSameLevel;
constexpr auto TwoHubs = updatestations::firmware::FailingSecondHubAndWrittenFirstHub;
using updatestations::firmware::VersionStation;

// The stations where a run stops before its operation: the lines of the
// start-up's failure.
void NoHubAttached(const Station& s) {
  TwoHubs(s);
  s.SetBench({{"hubs", json::array()}});
}

void NoTargetTable(const Station& s) {
  TwoHubs(s);
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n[HUBModule]\r\nHUBNumber=1\r\n"
                "NO.1HUBWantUpdateBinFile=A.BIN\r\n");
}

void LibraryOfAnotherVersion(const Station& s) {
  TwoHubs(s);
  json bench = s.Bench();
  bench["apiVersion"] = 833;
  s.SetBench(bench);
}

const ReportStation ReportStations[] = {
    {"every_image_there", TwoHubs, 1, 0},
    {"first_image_missing", Without(TwoHubs, "A.BIN"), 1, 1},
    {"second_image_missing", Without(TwoHubs, "B.BIN"), 1, 2},
    // The report reads entry 3's header further in than these images hold it,
    // and B.BIN is gone: the bits of hubs 2 and 3.
    {"third_header_elsewhere_and_one_missing", Without(ThreeHubsAtTheSameLevel, "B.BIN"), 1, 6},
    // Hub 1's 0x0D12 image lacks the signature the report asks of that kind.
    {"unsigned_image_and_one_missing", Without(VersionStation, "B.BIN"), 1, 3},
    // Module mode without [HUBModule]: the report cannot load its chain.
    {"module_mode_hub_at_its_version", updatestations::hub::ModuleModeWithoutHubModule, 1, 255},
    {"module_mode_hubs_behind", ModuleHubsBehind, 0, 255},
    {"no_hub_attached", NoHubAttached, -1, 0},
    {"no_target_table", NoTargetTable, 255, 255},
    {"library_of_another_version", LibraryOfAnotherVersion, -2, -2},
};

// A result file's lines, CR LF cut.
std::vector<std::string> Lines(const std::string& crlf) {
  std::vector<std::string> lines;
  std::string text = testfiles::Lf(crlf);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class CheckerReports : public testing::TestWithParam<ReportStation> {};

TEST_P(CheckerReports, StatusAndLinesAreWhatTheReportGives) {
  Station s;
  GetParam().prepare(s);
  json plan = Plan(schemacheck::RunCheck(s, {"--json"}));
  ASSERT_TRUE(plan.is_object());
  struct Report {
    const char* option;
    const char* member;
    const char* file;
  };
  for (const Report& report : {Report{"/i", "checkFw", "FWVersionResult.txt"},
                               Report{"/fwb", "binFile", "Version_BinFile.txt"}}) {
    SCOPED_TRACE(report.option);
    RunResult r = s.Run({report.option});
    const json& planned = plan[report.member];
    // A process's status keeps 8 bits: -1 ends as 255.
    EXPECT_EQ(planned.value("status", -1) & 0xFF, r.exitCode) << r.out << planned.dump();
    EXPECT_EQ(planned["lines"], json(Lines(s.ReadFile(report.file))));
  }
  EXPECT_EQ(plan["checkFw"].value("status", -1), GetParam().checkFwStatus);
  EXPECT_EQ(plan["binFile"].value("status", -1), GetParam().binFileStatus);
}

INSTANTIATE_TEST_SUITE_P(Stations, CheckerReports, testing::ValuesIn(ReportStations),
                         [](const auto& tc) { return std::string(tc.param.name); });

// --- the text: each planned write with the share type the library is given ---

struct ShareStation {
  const char* name;
  void (*prepare)(const Station&);
  std::vector<int> shares; // of /u's writes, in order
};

void PrintTo(const ShareStation& c, std::ostream* os) { *os << c.name; }

const ShareStation ShareStations[] = {
    {"shared_flash", updatestations::firmware::SharedFlashWrittenHub, {1}},
    {"own_flash", updatestations::firmware::FailingSecondHubAndWrittenFirstHub, {0, 0}},
};

class CheckerText : public testing::TestWithParam<ShareStation> {};

TEST_P(CheckerText, EachWriteNamesItsImageAndShareType) {
  Station s;
  GetParam().prepare(s);
  RunResult check = schemacheck::RunCheck(s);
  ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
  static const std::regex outcome(R"(\n  outcome: +(write [^\n]*))");
  std::vector<std::string> planned;
  for (auto it = std::sregex_iterator(check.out.begin(), check.out.end(), outcome);
       it != std::sregex_iterator(); ++it)
    planned.push_back((*it)[1]);

  s.Run({"/u"});
  std::vector<std::string> done;
  std::vector<int> shares;
  for (const Write& w : Writes(s.Journal(), 0)) {
    done.push_back("write " + w.path + " (ShareSPIType " + std::to_string(w.share) + ")");
    shares.push_back(w.share);
  }
  EXPECT_EQ(shares, GetParam().shares);
  EXPECT_EQ(planned, done) << check.out;
}

INSTANTIATE_TEST_SUITE_P(Stations, CheckerText, testing::ValuesIn(ShareStations),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(CheckerWritesNothing, StationTreeIsUnchanged) {
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  // The outputs of an earlier update, which a writer's first message would
  // delete, and the debug log switched on.
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  ASSERT_TRUE(s.Exists("debug_UI.log"));
  ASSERT_TRUE(s.Exists("UpdateFWResult.txt"));
  s.WriteFile("FWVersionResult.txt", "stale\r\n");
  std::map<std::string, std::string> before = station::FilesOf(s);
  size_t calls = s.Journal().size();

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--json"}, {"--verify"}, {"--verify", "--json"}}) {
    RunResult r = schemacheck::RunCheck(s, args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(station::FilesOf(s), before);
  }
  // The library was asked only what the checker may ask.
  std::vector<json> journal = s.Journal();
  ASSERT_GT(journal.size(), calls);
  for (size_t k = calls; k < journal.size(); ++k) {
    std::string call = journal[k].value("call", "");
    EXPECT_TRUE(call == "QZ_GetAPIVersion" || call == "QZ_EnumHubInfo" ||
                call == "QZ_EnumHubFWInfo")
        << call;
  }
}

TEST(CheckerJson, ExampleStationGivesTheFields) {
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  RunResult r = schemacheck::RunCheck(s, {"--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  json plan = Plan(r);
  ASSERT_TRUE(plan.is_object());
  EXPECT_EQ(plan["status"], 0);
  EXPECT_EQ(plan["exitStatus"], 0);
  EXPECT_TRUE(plan["findings"].is_array());
  struct Expected {
    int index;
    const char* vidPid;
    const char* outcome;
    json image;
    const char* resultLine;
  };
  const Expected expected[] = {
      {4, "5A3C:0545", "sameLevel", nullptr,
       "Hub_4 firmware version is at the same level as this updater.\nUpdate is "
       "unnecessary.\n\n"},
      {3, "5A3C:0518", "write", ".\\Binfile\\\\DOCK_DATA.BIN", "Hub_3 Update FW successfully\n"},
      {2, "5A3C:0612", "write", ".\\Binfile\\\\DOCK_USB3.BIN", "Hub_2 Update FW successfully\n"},
      {1, "5A3C:0457", "newer", nullptr,
       "Hub_1 firmware version is the newer.\nUpdate is unnecessary.\n\n"},
  };
  ASSERT_EQ(plan["hubs"].size(), 4u) << r.out;
  for (size_t k = 0; k < 4; ++k) {
    const json& hub = plan["hubs"][k];
    SCOPED_TRACE(hub.dump());
    EXPECT_EQ(hub["index"], expected[k].index);
    EXPECT_EQ(hub["vidPid"], expected[k].vidPid);
    EXPECT_EQ(hub["outcome"], expected[k].outcome);
    EXPECT_EQ(hub["image"], expected[k].image);
    EXPECT_EQ(hub["resultLine"], expected[k].resultLine);
    ASSERT_TRUE(hub["reasons"].is_array());
    EXPECT_FALSE(hub["reasons"].empty());
  }
}

// The example run of docs/checker.md is what the checker prints on the demo station.
TEST(CheckerDocs, ExampleRunIsWhatItPrints) {
  std::string example;
  ASSERT_TRUE(updatestations::DocExample("docs/checker.md",
                                         "<!-- example-run -->\n```text\n$ HubFWCheck\n", example))
      << "docs/checker.md has no example run";
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  RunResult r = schemacheck::RunCheck(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, example);
}

// The example station's Setting.ini saved with CR-only line ends reads as
// one line: /fwb reports no hub and returns 0, as the plan says, and the
// plan's finding names the line ends.
TEST(CheckerFindings, CrOnlySettingsAsFwbReadsThem) {
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  std::string text;
  for (char c : s.ReadFile("Setting.ini"))
    if (c != '\n') text += c;
  s.SetSettings(text);
  json plan = Plan(schemacheck::RunCheck(s, {"--json"}));
  ASSERT_TRUE(plan.is_object());
  EXPECT_EQ(plan["binFile"]["status"], 0);
  EXPECT_EQ(plan["binFile"]["lines"],
            json::array({"[Result]", "Get FW Version of Bin File", "return code=0"}));
  ASSERT_TRUE(plan["findings"].is_array());
  ASSERT_FALSE(plan["findings"].empty());
  const json& f = plan["findings"][0];
  EXPECT_EQ(f["kind"], "crLineEnds");
  EXPECT_EQ(f["line"], 1);
  EXPECT_NE(f["message"].get<std::string>().find("the whole file reads as one line"),
            std::string::npos)
      << f.dump();

  RunResult r = s.Run({"/fwb"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(s.ReadFile("Version_BinFile.txt"),
            "[Result]\r\nGet FW Version of Bin File\r\nreturn code=0\r\n");
}

// 3,000 lines before the first section are one finding that counts the
// others, in the text and in JSON; the plan itself is the example's.
TEST(CheckerFindings, RepeatsAreGrouped) {
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  std::string notes;
  for (int i = 0; i < 3000; ++i)
    notes += "note " + std::to_string(i) + " of this station\r\n";
  s.SetSettings(notes + s.ReadFile("Setting.ini"));
  RunResult r = schemacheck::RunCheck(s, {"--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  json plan = Plan(r);
  ASSERT_TRUE(plan.is_object());
  EXPECT_EQ(plan["status"], 0);
  ASSERT_EQ(plan["findings"].size(), 1u) << plan["findings"].dump();
  const json& f = plan["findings"][0];
  EXPECT_EQ(f["kind"], "textBeforeFirstSection");
  EXPECT_EQ(f["line"], 1);
  EXPECT_EQ(f["more"], 2999);
  EXPECT_EQ(f["lastLine"], 3000);
  const std::string line = "Setting.ini:1: warning: text before the first section is never read "
                           "(and 2,999 more lines like it, to line 3000)";
  EXPECT_EQ(f["text"], line);
  EXPECT_NE(schemacheck::RunCheck(s).out.find(line + "\n"), std::string::npos);
}

// --bench: the hubs of a bench file in place of the library's.
TEST(CheckerBench, HubsFromABenchFileAsFromTheLibrary) {
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  json fromLibrary = Plan(schemacheck::RunCheck(s, {"--json"}));
  // The same hubs as a recording in the station; the machine itself has none.
  s.WriteFile("rehearsal.json", s.ReadFile("hubsim/bench.json"));
  s.SetBench({{"hubs", json::array()}});
  size_t calls = s.Journal().size();

  RunResult r = schemacheck::RunCheck(s, {"--json", "--bench", "rehearsal.json"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  json fromBench = Plan(r);
  EXPECT_EQ(fromLibrary["source"], "library");
  EXPECT_EQ(fromBench["source"], "bench");
  // This machine's filter driver says nothing of a bench's hubs.
  EXPECT_EQ(fromLibrary["filterDriver"]["state"], "registered");
  EXPECT_TRUE(fromBench["filterDriver"].is_null());
  // Documents are compared without the time and the station.
  for (json* doc : {&fromLibrary, &fromBench})
    for (const char* key : {"source", "time", "station", "filterDriver"})
      doc->erase(key);
  EXPECT_EQ(fromBench, fromLibrary);
  EXPECT_EQ(s.Journal().size(), calls) << "the library was called";
}

// A recording's bench says which flash versions no run read ("flashVer":
// null): the plan shows them as not recorded, never as the default the
// simulator would give (the running version).
TEST(CheckerBench, AFlashVersionNoRunReadIsNotRecorded) {
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  json bench = s.Bench();
  ASSERT_GE(bench["hubs"].size(), 2u);
  bench["hubs"][0]["flashVer"] = nullptr;
  bench["hubs"][1]["flashVer"] = "0x0321";
  s.WriteFile("rehearsal.json", bench.dump());
  json doc = Plan(schemacheck::RunCheck(s, {"--json", "--bench", "rehearsal.json"}));
  std::map<int, json> byIndex; // the plan lists the hubs in the update's order, last first
  for (const json& hub : doc["hubs"])
    byIndex[hub["index"].get<int>()] = hub;
  ASSERT_TRUE(byIndex.count(1) && byIndex.count(2)) << doc;
  EXPECT_TRUE(byIndex[1]["flashVer"].is_null()) << byIndex[1];
  EXPECT_EQ(byIndex[2]["flashVer"], "0321");
  RunResult text = schemacheck::RunCheck(s, {"--bench", "rehearsal.json"});
  EXPECT_EQ(testfiles::Count(text.out, "  flash version: not recorded\n"), 1u) << text.out;
  EXPECT_NE(text.out.find("  flash version: 0321\n"), std::string::npos) << text.out;
}

// A recording's bench keeps the first answer to each question at its top
// level: hub 2's running version from one run beside its flash version from
// another. The plan takes one run's hubs, the last run that read the running
// versions, and says which.
struct RunOfHubsCase {
  const char* name;
  std::vector<json> runFwVer;    // hub 2's running version in each run (null: not read)
  std::vector<json> runFlashVer; // and its flash version
  json benchRun;                 // the run the plan takes (null: the top level)
  json fwVer, flashVer;          // hub 2 in the plan
};

void PrintTo(const RunOfHubsCase& c, std::ostream* os) { *os << c.name; }

class CheckerBenchRuns : public testing::TestWithParam<RunOfHubsCase> {};

TEST_P(CheckerBenchRuns, TheHubsOfOneRun) {
  const RunOfHubsCase& c = GetParam();
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  json bench = s.Bench();
  ASSERT_GE(bench["hubs"].size(), 2u);
  // The top level as the recorder keeps it: the first running version and
  // the first flash version, whichever runs read them.
  bench["hubs"][1]["fwVer"] = "0x0120";
  bench["hubs"][1]["flashVer"] = "0x0121";
  json runs = json::array();
  for (size_t k = 0; k < c.runFwVer.size(); ++k) {
    json hubs = bench["hubs"];
    for (json& hub : hubs) {
      hub.erase("afterUpdate");
      hub["fwVer"] = c.runFwVer[k].is_null() ? json() : hub["fwVer"];
      hub["flashVer"] = c.runFlashVer[k].is_null() ? json() : hub["fwVer"];
    }
    hubs[1]["fwVer"] = c.runFwVer[k];
    hubs[1]["flashVer"] = c.runFlashVer[k];
    runs.push_back({{"apiVersion", 834}, {"hubs", hubs}});
  }
  if (!runs.empty()) bench["runs"] = runs;
  s.WriteFile("rehearsal.json", bench.dump());

  json doc = Plan(schemacheck::RunCheck(s, {"--json", "--bench", "rehearsal.json"}));
  EXPECT_EQ(doc["benchRun"], c.benchRun);
  json hub2;
  for (const json& hub : doc["hubs"])
    if (hub["index"] == 2) hub2 = hub;
  EXPECT_EQ(hub2["fwVer"], c.fwVer) << hub2;
  EXPECT_EQ(hub2["flashVer"], c.flashVer) << hub2;
  std::string from = schemacheck::RunCheck(s, {"--bench", "rehearsal.json"}).out;
  std::string line =
      c.benchRun.is_null()
          ? "hubs from: the bench file\n"
          : "hubs from: the bench file, as run " + std::to_string(c.benchRun.get<int>()) +
                " found them (the recording's last run that read the running versions)\n";
  EXPECT_NE(from.find(line), std::string::npos) << from;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CheckerBenchRuns,
    testing::Values(
        // /u (a write that failed), /u again (it took), /fwc, /i.
        RunOfHubsCase{"updateFwcThenCheck",
                      {"0x0120", "0x0120", nullptr, "0x0121"},
                      {nullptr, nullptr, "0x0121", nullptr},
                      4,
                      "0121",
                      nullptr},
        // /i, then /fwc: the last run that read the running versions is the first.
        RunOfHubsCase{"checkThenFwc", {"0x0120", nullptr}, {nullptr, "0x0121"}, 1, "0120", nullptr},
        // A run that read both.
        RunOfHubsCase{"bothInOneRun", {"0x0120"}, {"0x0120"}, 1, "0120", "0120"},
        // No runs: the top level, as a hand-written bench.
        RunOfHubsCase{"handWritten", {}, {}, nullptr, "0120", "0121"}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct CannotRunCase {
  const char* name;
  std::vector<std::string> args;
  const char* benchText; // rehearsal.json, or null
  int exitStatus;
  const char* says; // in the error, or in the failure message
};

void PrintTo(const CannotRunCase& c, std::ostream* os) { *os << c.name; }

class CheckerArguments : public testing::TestWithParam<CannotRunCase> {};

TEST_P(CheckerArguments, EndWithAStatusAndOnlyJson) {
  const CannotRunCase& c = GetParam();
  Station s;
  ASSERT_TRUE(updatestations::ExampleStation(s));
  if (c.benchText) s.WriteFile("rehearsal.json", c.benchText);
  RunResult r = schemacheck::RunCheck(s, c.args);
  EXPECT_EQ(r.exitCode, c.exitStatus) << r.out << r.err;
  json doc = Plan(r);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["exitStatus"], c.exitStatus);
  std::string text = doc.contains("error") ? doc.value("error", "") : doc["failure"].dump();
  EXPECT_NE(text.find(c.says), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckerArguments,
    testing::Values(
        CannotRunCase{"UnknownArgument", {"--json", "/u"}, nullptr, 4, "unknown argument \"/u\""},
        CannotRunCase{
            "BenchWithoutFile", {"--json", "--bench"}, nullptr, 4, "--bench needs a file"},
        CannotRunCase{
            "MissingBench", {"--json", "--bench", "none.json"}, nullptr, 4, "cannot be read"},
        CannotRunCase{"MalformedBench",
                      {"--bench", "rehearsal.json", "--json"},
                      "{\"hubs\": 3}",
                      3,
                      "malformed bench file"},
        CannotRunCase{
            "BenchWithoutHubs", {"--json", "--bench", "rehearsal.json"}, "{}", 2, "no hub found"},
        CannotRunCase{"BenchOfVersion833",
                      {"--json", "--bench", "rehearsal.json"},
                      "{\"apiVersion\": 833}",
                      3,
                      "833"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(CheckerArguments, TextModeErrorsGoToStandardError) {
  Station s;
  RunResult r = schemacheck::RunCheck(s, {"--nonsense"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("HubFWCheck: unknown argument \"--nonsense\""), std::string::npos) << r.err;
}

} // namespace
