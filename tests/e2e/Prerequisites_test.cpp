// The Windows prerequisites on a simulated station: the filter driver found
// in the USB class's UpperFilters or installed for the run and removed again
// (the stand-in tools record each command line and folder in
// hubsim/tools.log), the three install commands, the filter still missing
// after the installation, a Driver folder that lacks a file, the start
// folder's length, the compatibility policy, and the runs that never look at
// any of it.
//
// Under Wine the registry, the version and WOW64 are Wine's: a case that sets
// registry values holds the prefix to itself (station::RegistryLease), and a
// case for a Windows version has the lease switch the prefix to it; a version
// the prefix cannot present is skipped there and runs on POSIX. WOW64 is the
// prefix's bitness: the file runs in a 64-bit prefix (wine.) and in a 32-bit
// one (wine32.), and a case whose outcome WOW64 does not decide takes the
// prefix's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

using station::MultiString;
using station::RunResult;
using station::Station;
using testfiles::Count;
using testfiles::EndsWith;

namespace {

const std::string UsbClassKey = station::UsbClassKey;
const std::string PolicyKey = "Software\\Policies\\Microsoft\\Windows\\AppCompat";
const std::string DwordOne("\x01\x00\x00\x00", 4);
const std::string Hyphens(73, '-');
const std::string NotFound = "!!!Error Filter Driver not found!!\n";
const std::string Warning = Hyphens +
                            "\nWarning! Windows 8 and 10 need to use Administrator to "
                            "execute this tool\n" +
                            Hyphens + "\n";
const std::string Heading = "1.1 IsDriverInstallNeeded()\r\n";

// One hub, a target entry for it and a one-node chain; the debug log on.
void OneHubStation(const Station& s, const nlohmann::json& windows) {
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n"
                "[TargetID_U2]\r\n5A3C0601=0531\r\n"
                "[HUBModule]\r\nHUBNumber=1\r\n");
  nlohmann::json bench = {
      {"hubs", {{{"vid", "0x5A3C"}, {"pid", "0x0601"}, {"fwVer", "0x0102"}, {"hubType", 10}}}}};
  if (!windows.is_null()) bench["windows"] = windows;
  s.SetBench(bench);
}

nlohmann::json Windows(int major, int minor, bool wow64) {
  return {{"major", major}, {"minor", minor}, {"wow64", wow64}};
}

// The WOW64 answer of a case that works either way: none in a 32-bit Wine
// prefix, else as on a 64-bit Windows.
bool Wow64() { return !station::Wine32BitPrefix(); }

// The stand-in tool under the names the system looks for, and the two INF
// files, in the Driver folder of the station (or of its folder start).
void InstallTools(const Station& s, const std::string& start = "") {
  std::string dir = station::ToolsDir();
  std::string stub = dir + (station::UnderWine() ? "/filterstub.exe" : "/filterstub");
  ASSERT_TRUE(fs::exists(stub)) << stub;
  std::string driver = start.empty() ? "Driver/" : start + "/Driver/";
  fs::create_directories(s.Path(driver));
  for (const char* name : {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"})
    fs::copy_file(stub, s.Path(driver + name), fs::copy_options::overwrite_existing);
  s.WriteFile(driver + "hx457filter.inf", "; 64-bit\r\n");
  s.WriteFile(driver + "hx457filterX86.inf", "; 32-bit\r\n");
}

// The registry changes below need a station::RegistryLease under Wine.
[[nodiscard]] bool SetFilters(const Station& s, const std::string& bytes) {
  return s.SetRegistryValue("HKEY_LOCAL_MACHINE", UsbClassKey, "UpperFilters", bytes,
                            "REG_MULTI_SZ");
}

// No UpperFilters value at all.
[[nodiscard]] bool NoFilters(const Station& s) {
  return s.RemoveRegistryValue("HKEY_LOCAL_MACHINE", UsbClassKey, "UpperFilters");
}

// No DisablePCA under either root, so that a run's writing shows (a station
// of its own has none; Wine's prefix keeps the values of earlier runs).
[[nodiscard]] bool NoPolicy(const Station& s) {
  return s.RemoveRegistryValue("HKEY_CURRENT_USER", PolicyKey, "DisablePCA") &&
         s.RemoveRegistryValue("HKEY_LOCAL_MACHINE", PolicyKey, "DisablePCA");
}

std::string Filters(const Station& s) {
  return s.RegistryValue("HKEY_LOCAL_MACHINE", UsbClassKey, "UpperFilters");
}

std::vector<nlohmann::json> ToolRuns(const Station& s) {
  std::vector<nlohmann::json> runs;
  std::istringstream in(s.ReadFile("hubsim/tools.log"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) runs.push_back(nlohmann::json::parse(line, nullptr, false));
  return runs;
}

// The prompt of the "PAUSE" command: Windows' own, or the wording of Wine's
// command interpreter.
std::string PausePrompt() {
  return station::UnderWine() ? "Press any key to continue... "
                              : "Press any key to continue . . . \n";
}

// The station folder as the program sees it (its current directory).
std::string StartDir(const Station& s) { return s.ProgramDir(); }

// The Driver folder as the tools see their current directory.
std::string DriverDir(const Station& s) {
  return StartDir(s) + (station::UnderWine() ? "\\Driver" : "/Driver");
}

// --- the filter driver registered: nothing is installed ---

struct FoundCase {
  const char* name;
  std::vector<std::string> filters;
};

void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class FilterRegistered : public testing::TestWithParam<FoundCase> {};

// Any version: the value decides before the version matters.
TEST_P(FilterRegistered, NothingIsInstalledOrRemoved) {
  station::RegistryLease lease;
  Station s;
  OneHubStation(s, Windows(6, 2, true));
  InstallTools(s);
  ASSERT_TRUE(SetFilters(s, MultiString(GetParam().filters)));
  ASSERT_TRUE(NoPolicy(s));

  RunResult r = s.Run({"/i"});

  EXPECT_TRUE(ToolRuns(s).empty()) << s.ReadFile("hubsim/tools.log");
  EXPECT_EQ(r.out.find("Filter Driver"), std::string::npos) << r.out;
  EXPECT_EQ(Count(s.ReadFile("debug_UI.log"), Heading), 1u);
  EXPECT_EQ(Filters(s), MultiString(GetParam().filters));
  // The policy is written only by the tool runs.
  EXPECT_EQ(s.RegistryValue("HKEY_LOCAL_MACHINE", PolicyKey, "DisablePCA"), "");
  EXPECT_EQ(s.RegistryValue("HKEY_CURRENT_USER", PolicyKey, "DisablePCA"), "");
  EXPECT_NE(r.exitCode, 253) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Values, FilterRegistered,
                         testing::Values(FoundCase{"SecondString", {"usbfilt", "hx457filter"}},
                                         FoundCase{"InsideALongerName", {"ahx457filterb"}},
                                         FoundCase{"AfterAnEmptyFirstString", {"", "hx457filter"}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Works on both targets: before the Wine suite the filter is registered in
// the prefix's UpperFilters; on POSIX the station's registry gets it here.
TEST(FilterRegisteredAlready, NoToolRunsAndOneCheck) {
  Station s;
  OneHubStation(s, nullptr);
  InstallTools(s);
  if (!station::UnderWine()) {
    ASSERT_TRUE(SetFilters(s, MultiString({"hx457filter"})));
  }

  RunResult r = s.Run({"/x"});

  EXPECT_TRUE(ToolRuns(s).empty()) << s.ReadFile("hubsim/tools.log");
  EXPECT_EQ(r.out.find("!!!Error Filter Driver not found!!"), std::string::npos) << r.out;
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_EQ(Count(log, Heading), 1u) << log;
  EXPECT_EQ(log.find("fffffffd"), std::string::npos) << log;
}

// --- the filter driver missing: installed for the run, removed at its end ---

struct CommandCase {
  const char* name;
  int major, minor;
  bool wow64;
  std::string install; // with <S> for the start directory
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class InstallForms : public testing::TestWithParam<CommandCase> {};

TEST_P(InstallForms, InstallsInDriverAndRemovesAtTheEnd) {
  const CommandCase& c = GetParam();
  station::RegistryLease lease;
  std::string skip;
  ASSERT_TRUE(lease.ReportWindows(c.major, c.minor, c.wow64, skip)) << skip;
  if (!skip.empty()) GTEST_SKIP() << skip;
  Station s;
  OneHubStation(s, Windows(c.major, c.minor, c.wow64));
  InstallTools(s);
  // The name in capitals only is not the filter.
  ASSERT_TRUE(SetFilters(s, MultiString({"usbfilt", "HX457FILTER"})));
  ASSERT_TRUE(NoPolicy(s));

  RunResult r = s.Run({"/x"});

  std::string start = StartDir(s);
  std::string install = c.install;
  install.replace(install.find("<S>"), 3, start);
  std::vector<nlohmann::json> runs = ToolRuns(s);
  ASSERT_EQ(runs.size(), 2u) << s.ReadFile("hubsim/tools.log");
  EXPECT_EQ(runs[0].value("command", ""), install);
  EXPECT_EQ(runs[0].value("cwd", ""), DriverDir(s));
  EXPECT_TRUE(runs[0].value("inf", false)) << "the INF path names a file in Driver";
  EXPECT_EQ(runs[1].value("command", ""), "HX457FilterInst.exe u");
  EXPECT_EQ(runs[1].value("cwd", ""), DriverDir(s));

  // Found on the re-check, so the run went on; removed again at the end.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("!!!Error Filter Driver not found!!"), std::string::npos) << r.out;
  EXPECT_EQ(Filters(s), MultiString({"usbfilt", "HX457FILTER"}));
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_EQ(Count(log, Heading), 2u) << log;
  EXPECT_TRUE(EndsWith(log, "\r\nFinal Status: 0\r\n")) << log;
  EXPECT_FALSE(s.Exists("Driver/debug_UI.log"));
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
    EXPECT_EQ(s.RegistryValue(root, PolicyKey, "DisablePCA"), DwordOne) << root;
}

const std::string Hinf = "InstallHinfSection DefaultInstall 132 <S>\\Driver\\";

INSTANTIATE_TEST_SUITE_P(
    Versions, InstallForms,
    testing::Values(CommandCase{"Win7Wow64", 6, 1, true,
                                "Rundll64.exe SETUPAPI.DLL," + Hinf + "hx457filter.inf"},
                    CommandCase{"Win8Wow64", 6, 2, true,
                                "Rundll64.exe SETUPAPI.DLL," + Hinf + "hx457filter.inf"},
                    CommandCase{"Win10Wow64", 10, 0, true,
                                "Rundll64.exe SETUPAPI.DLL," + Hinf + "hx457filter.inf"},
                    CommandCase{"Win7x86", 6, 1, false,
                                "Rundll32.exe SETUPAPI.DLL," + Hinf + "hx457filterX86.inf"},
                    CommandCase{"VistaWow64", 6, 0, true,
                                "rundll32.exe setupapi," + Hinf + "hx457filter.inf"},
                    CommandCase{"Vistax86", 6, 0, false,
                                "rundll32.exe setupapi," + Hinf + "hx457filterX86.inf"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(FilterMissing, RemovedAlsoWhenInitializationFails) {
  station::RegistryLease lease;
  std::string skip;
  ASSERT_TRUE(lease.ReportWindows(6, 1, Wow64(), skip)) << skip;
  if (!skip.empty()) GTEST_SKIP() << skip;
  Station s;
  OneHubStation(s, Windows(6, 1, Wow64()));
  s.SetBench({{"windows", Windows(6, 1, Wow64())}}); // no hub
  InstallTools(s);
  ASSERT_TRUE(NoFilters(s));

  RunResult r = s.Run({"/u"});

  EXPECT_EQ(r.exitCode, 255) << r.out;
  std::vector<nlohmann::json> runs = ToolRuns(s);
  ASSERT_EQ(runs.size(), 2u) << s.ReadFile("hubsim/tools.log");
  EXPECT_EQ(runs[0].value("tool", ""), Wow64() ? "Rundll64.exe" : "Rundll32.exe");
  EXPECT_EQ(runs[1].value("command", ""), "HX457FilterInst.exe u");
  EXPECT_EQ(runs[1].value("cwd", ""), DriverDir(s));
  EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"), "[Result]\r\nUpdate FW\r\nreturn code=-1\r\n");
  EXPECT_EQ(Filters(s), MultiString({}));
  EXPECT_TRUE(EndsWith(s.ReadFile("debug_UI.log"), "\r\nFinal Status: ffffffff\r\n"));
}

// --- still missing after the installation: -3 ---

struct StillMissingCase {
  const char* name;
  int minor;
  std::vector<std::string> args;
  std::string filters; // UpperFilters before the run; empty: none
  bool addNothing;     // the installer adds nothing
  std::string out;     // the prerequisites' console text
};

using station::ResultFiles;

void PrintTo(const StillMissingCase& c, std::ostream* os) { *os << c.name; }

class StillMissing : public testing::TestWithParam<StillMissingCase> {};

TEST_P(StillMissing, EndsWithMinusThreeAfterTheRemoval) {
  const StillMissingCase& c = GetParam();
  station::RegistryLease lease;
  std::string skip;
  ASSERT_TRUE(lease.ReportWindows(6, c.minor, Wow64(), skip)) << skip;
  if (!skip.empty()) GTEST_SKIP() << skip;
  Station s;
  OneHubStation(s, Windows(6, c.minor, Wow64()));
  InstallTools(s);
  if (c.filters.empty()) {
    ASSERT_TRUE(NoFilters(s));
  } else {
    ASSERT_TRUE(SetFilters(s, c.filters));
  }
  if (c.addNothing) s.WriteFile("hubsim/filterstub.addnothing", "");
  // Left by earlier runs: none may survive, and -3 writes no result line.
  for (const char* name : ResultFiles)
    s.WriteFile(name, "stale\r\n");

  RunResult r = s.Run(c.args);

  EXPECT_EQ(r.exitCode, 253) << r.out;
  EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, NotFound), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "Warning! Windows 8"), c.minor >= 2 ? 1u : 0u) << r.out;
  for (const char* name : ResultFiles)
    EXPECT_FALSE(s.Exists(name)) << name;
  std::vector<nlohmann::json> runs = ToolRuns(s);
  ASSERT_EQ(runs.size(), 2u) << s.ReadFile("hubsim/tools.log");
  EXPECT_EQ(runs[1].value("command", ""), "HX457FilterInst.exe u");
  // No hub was enumerated.
  EXPECT_EQ(s.Calls(), std::vector<std::string>{"QZ_GetAPIVersion"});
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_EQ(Count(log, Heading), 2u) << log;
  if (c.args.empty()) {
    EXPECT_TRUE(EndsWith(r.out, PausePrompt())) << r.out;
  } else {
    EXPECT_TRUE(EndsWith(log, "\r\nFinal Status: fffffffd\r\n")) << log;
  }
  EXPECT_FALSE(s.Exists("Driver/debug_UI.log"));
}

// Over 255 bytes the value counts as missing even with the name in it; the
// installer's addition cannot make it shorter.
const std::string LongFilters = MultiString({"hx457filter", std::string(130, 'f')});

INSTANTIATE_TEST_SUITE_P(
    Cases, StillMissing,
    testing::Values(StillMissingCase{"Win8", 2, {"/i"}, "", true, NotFound + Warning},
                    StillMissingCase{"Win81", 3, {"/u"}, "", true, NotFound + Warning},
                    StillMissingCase{"Win7", 1, {"/i"}, "", true, NotFound},
                    StillMissingCase{"Win7Interactive", 1, {}, "", true, NotFound},
                    StillMissingCase{"ValueOver255Bytes", 1, {"/u"}, LongFilters, false, NotFound}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --- a Driver folder that lacks a file ---

struct LacksCase {
  const char* name;
  std::vector<std::string> without; // taken out of the Driver folder; "Driver": the folder
  bool toolsStart;                  // the bracket starts its tools
};

void PrintTo(const LacksCase& c, std::ostream* os) { *os << c.name; }

bool Lacks(const LacksCase& c, const std::string& name) {
  return std::find(c.without.begin(), c.without.end(), name) != c.without.end();
}

class DriverFolderLacks : public testing::TestWithParam<LacksCase> {};

// The bracket starts no tool without the removal tool (it would leave the
// filter registered after the run); nor does a 32-bit Windows then start
// its own Rundll32.exe. Without the INF or the install tool in the Driver
// folder it starts both commands, the installation registers nothing, and
// the re-check ends the run with -3 after the removal. The filter list
// stays as it was either way.
TEST_P(DriverFolderLacks, ToolsStartOnlyWithTheRemovalTool) {
  const LacksCase& c = GetParam();
  station::RegistryLease lease;
  std::string skip;
  ASSERT_TRUE(lease.ReportWindows(6, 1, Wow64(), skip)) << skip;
  if (!skip.empty()) GTEST_SKIP() << skip;
  Station s;
  OneHubStation(s, Windows(6, 1, Wow64()));
  InstallTools(s);
  for (const std::string& name : c.without)
    fs::remove_all(s.Path(name == "Driver" ? name : "Driver/" + name));
  ASSERT_TRUE(NoFilters(s));
  ASSERT_TRUE(NoPolicy(s));

  RunResult r = s.Run({"/i"});

  EXPECT_EQ(r.exitCode, 253) << r.out;
  EXPECT_EQ(Count(r.out, NotFound), 1u) << r.out;
  std::string installTool = Wow64() ? "Rundll64.exe" : "Rundll32.exe";
  // The system's search finds a Rundll32.exe of a 32-bit Windows' own when
  // the Driver folder lacks it (it is not the stand-in: it logs nothing);
  // no system has a Rundll64.exe.
  bool installStarts = c.toolsStart && (!Lacks(c, installTool) || station::Wine32BitPrefix());
  std::vector<std::string> expected;
  if (c.toolsStart && !Lacks(c, installTool)) expected.push_back(installTool);
  if (c.toolsStart) expected.push_back("HX457FilterInst.exe");
  std::vector<nlohmann::json> runs = ToolRuns(s);
  std::vector<std::string> tools;
  for (const nlohmann::json& run : runs) {
    tools.push_back(run.value("tool", ""));
    EXPECT_EQ(run.value("cwd", ""), DriverDir(s)) << run;
  }
  EXPECT_EQ(tools, expected) << s.ReadFile("hubsim/tools.log");
  if (!runs.empty() && runs[0].contains("inf")) {
    EXPECT_EQ(runs[0].value("inf", true), !Lacks(c, "hx457filter.inf")) << runs[0];
  }
  EXPECT_EQ(Count(r.out, "Filter Driver Fail\n"), c.toolsStart ? (installStarts ? 0u : 1u) : 2u)
      << r.out;
  EXPECT_EQ(Filters(s), "") << "the filter list as it was";
  EXPECT_TRUE(EndsWith(s.ReadFile("debug_UI.log"), "\r\nFinal Status: fffffffd\r\n"));
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
    EXPECT_EQ(s.RegistryValue(root, PolicyKey, "DisablePCA"), DwordOne) << root;
}

const std::vector<std::string> BothInfs = {"hx457filter.inf", "hx457filterX86.inf"};
const std::vector<std::string> InstallTools64And32 = {"Rundll64.exe", "Rundll32.exe"};

INSTANTIATE_TEST_SUITE_P(
    Files, DriverFolderLacks,
    testing::Values(
        LacksCase{"NoDriverFolder", {"Driver"}, false},
        LacksCase{"OnlyTheInfs", {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"}, false},
        LacksCase{"NoRemovalTool", {"HX457FilterInst.exe"}, false},
        LacksCase{"NoRemovalToolNorInf",
                  {"HX457FilterInst.exe", "hx457filter.inf", "hx457filterX86.inf"},
                  false},
        LacksCase{"NoInf", BothInfs, true}, LacksCase{"NoInstallTool", InstallTools64And32, true}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Rundll64.exe is looked for as the system looks for any command (the
// program's folder, the current directory, the system folders, PATH): with
// one on the search path and none in the Driver folder, the filter is
// installed for the run and removed again.
TEST(DriverFolderLacks, InstallToolFoundOnTheSearchPath) {
  if (station::Wine32BitPrefix())
    GTEST_SKIP() << "a 32-bit Windows' command names its own Rundll32.exe, which the system finds "
                    "before PATH; the 64-bit prefix runs this case";
  station::RegistryLease lease;
  std::string skip;
  ASSERT_TRUE(lease.ReportWindows(6, 1, true, skip)) << skip;
  if (!skip.empty()) GTEST_SKIP() << skip;
  Station s;
  OneHubStation(s, Windows(6, 1, true));
  InstallTools(s);
  fs::create_directories(s.Path("elsewhere"));
  fs::rename(s.Path("Driver/Rundll64.exe"), s.Path("elsewhere/Rundll64.exe"));
  const char* path = std::getenv("PATH");
  // Wine adds WINEPATH's folders to the Windows PATH of the programs it starts.
  testfiles::ScopedEnv search(station::UnderWine() ? "WINEPATH" : "PATH",
                              station::UnderWine()
                                  ? station::ProgramPath(s.Path("elsewhere"))
                                  : s.Path("elsewhere") + ":" + (path ? path : ""));
  ASSERT_TRUE(SetFilters(s, MultiString({"usbfilt"})));

  RunResult r = s.Run({"/i"});

  std::vector<nlohmann::json> runs = ToolRuns(s);
  ASSERT_EQ(runs.size(), 2u) << s.ReadFile("hubsim/tools.log");
  EXPECT_EQ(runs[0].value("tool", ""), "Rundll64.exe");
  EXPECT_EQ(runs[0].value("cwd", ""), DriverDir(s));
  EXPECT_TRUE(runs[0].value("inf", false)) << runs[0];
  EXPECT_EQ(runs[1].value("command", ""), "HX457FilterInst.exe u");
  EXPECT_NE(r.exitCode, 253) << r.out;
  EXPECT_EQ(r.out.find("Filter Driver Fail"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(NotFound), std::string::npos) << r.out;
  EXPECT_EQ(Filters(s), MultiString({"usbfilt"})) << "removed again at the end";
}

// --- the bracket's paths near the Windows limit ---

struct StartLengthCase {
  const char* name;
  size_t length;
  bool wow64;
  bool registered; // the filter is registered before the run
  bool toolsRun;
};

void PrintTo(const StartLengthCase& c, std::ostream* os) { *os << c.name; }

class StartFolderLength : public testing::TestWithParam<StartLengthCase> {};

// The removal tool's path, <start>\Driver\HX457FilterInst.exe, is the start
// folder plus 27 characters, and must fit within 259 as the INF path must:
// past 232 characters the bracket starts no tool at all, rather than install
// a filter that it could not remove.
TEST_P(StartFolderLength, BothToolsOrNone) {
  const StartLengthCase& c = GetParam();
  station::RegistryLease lease;
  std::string skip;
  ASSERT_TRUE(lease.ReportWindows(6, 1, c.wow64, skip)) << skip;
  if (!skip.empty()) GTEST_SKIP() << skip;
  Station s;
  OneHubStation(s, Windows(6, 1, c.wow64));
  std::string start = s.FolderOfLength(c.length);
  ASSERT_EQ(station::ProgramPath(s.Path(start)).size(), c.length);
  s.WriteFile(start + "/Setting.ini", s.ReadFile("Setting.ini"));
  InstallTools(s, start);
  const std::string filters = MultiString({"usbfilt", c.registered ? "hx457filter" : "other"});
  ASSERT_TRUE(SetFilters(s, filters));
  ASSERT_TRUE(NoPolicy(s));

  RunResult r = s.RunIn(start, {"/u"});

  std::string startDir = station::ProgramPath(s.Path(start));
  std::vector<nlohmann::json> runs = ToolRuns(s);
  EXPECT_EQ(Filters(s), filters) << "the filter list as it was";
  std::string log = s.ReadFile(start + "/debug_UI.log");
  if (c.toolsRun) {
    ASSERT_EQ(runs.size(), 2u) << s.ReadFile("hubsim/tools.log");
    EXPECT_EQ(runs[0].value("command", ""),
              (c.wow64 ? "Rundll64.exe SETUPAPI.DLL," : "Rundll32.exe SETUPAPI.DLL,") +
                  Hinf.substr(0, Hinf.find("<S>")) + startDir +
                  (c.wow64 ? "\\Driver\\hx457filter.inf" : "\\Driver\\hx457filterX86.inf"));
    EXPECT_TRUE(runs[0].value("inf", false)) << "the INF path names a file in Driver";
    EXPECT_EQ(runs[1].value("command", ""), "HX457FilterInst.exe u");
    EXPECT_EQ(r.out.find("Filter Driver Fail"), std::string::npos) << r.out;
  } else {
    EXPECT_TRUE(runs.empty()) << s.ReadFile("hubsim/tools.log");
  }
  if (c.registered || c.toolsRun) {
    // The update ran: its one hub has no image.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out.find(NotFound), std::string::npos) << r.out;
    EXPECT_TRUE(EndsWith(log, "\r\nFinal Status: 1\r\n")) << log;
    return;
  }
  // No tool: the way of a path that does not fit, -3 and its lines.
  EXPECT_EQ(r.exitCode, 253) << r.out;
  EXPECT_EQ(Count(r.out, "Filter Driver Fail\n"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, NotFound), 1u) << r.out;
  EXPECT_EQ(s.Calls(), std::vector<std::string>{"QZ_GetAPIVersion"});
  EXPECT_FALSE(s.Exists(start + "/UpdateFWResult.txt"));
  EXPECT_EQ(Count(log, Heading), 2u) << log;
  EXPECT_TRUE(EndsWith(log, "\r\nFinal Status: fffffffd\r\n")) << log;
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
    EXPECT_EQ(s.RegistryValue(root, PolicyKey, "DisablePCA"), DwordOne) << root;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, StartFolderLength,
    testing::Values(StartLengthCase{"Fits232Wow64", 232, true, false, true},
                    StartLengthCase{"Fits232x86", 232, false, false, true},
                    StartLengthCase{"RemovalToolTooLong233Wow64", 233, true, false, false},
                    StartLengthCase{"RemovalToolTooLong233x86", 233, false, false, false},
                    StartLengthCase{"RemovalToolTooLong236Wow64", 236, true, false, false},
                    StartLengthCase{"InfTooLong236x86", 236, false, false, false},
                    StartLengthCase{"Longest258Wow64", 258, true, false, false},
                    StartLengthCase{"Longest258x86", 258, false, false, false},
                    StartLengthCase{"Registered258Wow64", 258, true, true, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --- runs that never look at the filter driver ---

struct UntouchedCase {
  const char* name;
  std::vector<std::string> args;
  int apiVersion;
  const char* report; // the report's result file, written although the driver is missing
};

void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

class NeverLooks : public testing::TestWithParam<UntouchedCase> {};

TEST_P(NeverLooks, NoCheckNoToolNoPolicy) {
  station::RegistryLease lease;
  Station s;
  OneHubStation(s, Windows(6, 2, true));
  nlohmann::json bench = s.Bench();
  bench["apiVersion"] = GetParam().apiVersion;
  s.SetBench(bench);
  InstallTools(s);
  // Missing: a run that looked would install it or end with -3.
  ASSERT_TRUE(SetFilters(s, MultiString({"other"})));
  ASSERT_TRUE(NoPolicy(s));

  RunResult r = s.Run(GetParam().args);

  EXPECT_TRUE(ToolRuns(s).empty()) << s.ReadFile("hubsim/tools.log");
  EXPECT_EQ(r.out.find("Filter Driver"), std::string::npos) << r.out;
  EXPECT_EQ(s.ReadFile("debug_UI.log").find(Heading), std::string::npos);
  if (GetParam().apiVersion != 834) {
    EXPECT_EQ(r.exitCode, 254) << r.out;
  }
  if (GetParam().report) {
    EXPECT_NE(r.exitCode, 253) << r.out;
    std::string result = s.ReadFile(GetParam().report);
    EXPECT_EQ(result.rfind("[Result]\r\n", 0), 0u) << result;
    EXPECT_TRUE(EndsWith(result, "return code=" + std::to_string(r.exitCode) + "\r\n")) << result;
  }
  EXPECT_EQ(s.RegistryValue("HKEY_LOCAL_MACHINE", PolicyKey, "DisablePCA"), "");
  EXPECT_EQ(s.RegistryValue("HKEY_CURRENT_USER", PolicyKey, "DisablePCA"), "");
  EXPECT_EQ(Filters(s), MultiString({"other"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NeverLooks,
    testing::Values(UntouchedCase{"BinFileReport", {"/fwb"}, 834, "Version_BinFile.txt"},
                    UntouchedCase{"FlashReport", {"/FWC"}, 834, "Version_HubSPI.txt"},
                    UntouchedCase{"MismatchCheck", {"/i"}, 833, nullptr},
                    UntouchedCase{"MismatchUpdate", {"/u"}, 833, nullptr},
                    UntouchedCase{"MismatchInteractive", {}, 833, nullptr}),
    [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
