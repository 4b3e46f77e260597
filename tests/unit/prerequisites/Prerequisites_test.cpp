// The Windows prerequisites on the simulated machine: the version flags, the
// walk of the USB class's UpperFilters and the filter's three states, the
// not-found messages, the command lines of the driver tools and the folder
// they run in, the path-length and Driver-folder guards, the outlook of a
// run's bracket (which writes nothing, and decides as the bracket does) and
// the compatibility policy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/Writers.h"
#include "platform/Platform.h"
#include "prerequisites/Prerequisites.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

using namespace prerequisites;

namespace {

// The keys as folders of the simulated registry.
const std::string UsbClassFolder =
    "SYSTEM/CurrentControlSet/Control/Class/{36FC9E60-C465-11CF-8056-444553540000}";
const std::string PolicyFolder = "Software/Policies/Microsoft/Windows/AppCompat";

using station::MultiString;
using station::Utf16;

using testfiles::ReadBytes;
using testfiles::WriteBytes;

// One simulated machine folder for the process (the platform layer resolves
// it once), emptied before each test; each test runs in its own work folder.
class Prerequisites : public testing::Test {
protected:
  static fs::path& RootStorage() {
    static fs::path root;
    return root;
  }
  static const fs::path& Root() {
    fs::path& root = RootStorage();
    if (root.empty()) {
      std::string made = testfiles::MakeTempDir("hubfw-prereq-");
      if (made.empty()) std::abort();
      root = fs::canonical(made);
      setenv("HUBSIM_DIR", (root / "hubsim").c_str(), 1);
      (void)std::atexit([] { testfiles::RemoveTree(RootStorage().string()); });
    }
    return root;
  }
  static fs::path Machine() { return Root() / "hubsim"; }

  void SetUp() override {
    fs::remove_all(Machine());
    fs::create_directories(Machine());
    work_ = Root() / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    fs::create_directories(work_);
    ASSERT_TRUE(platform::SetCurrentDir(work_.c_str()));
    ResetWriters();
  }

  void TearDown() override {
    ResetWriters();
    platform::SetCurrentDir(Root().c_str());
  }

  static void SetWindows(unsigned major, unsigned minor, bool wow64) {
    std::ostringstream json;
    json << "{\"windows\":{\"major\":" << major << ",\"minor\":" << minor
         << ",\"wow64\":" << (wow64 ? "true" : "false") << "}}";
    WriteBytes(Machine() / "bench.json", json.str());
  }

  static fs::path RegistryFile(const std::string& root, const std::string& key,
                               const std::string& value) {
    return Machine() / "registry" / root / key / value;
  }

  static void SetFilters(const std::string& bytes, const std::string& type = "REG_MULTI_SZ") {
    fs::path file = RegistryFile("HKEY_LOCAL_MACHINE", UsbClassFolder, "UpperFilters");
    WriteBytes(file, bytes);
    WriteBytes(file.string() + ".type", type);
  }

  // A tool that records its arguments and current directory, then exits with
  // the given code.
  static void PutTool(const fs::path& folder, const std::string& name, int exitCode) {
    fs::path tool = folder / name;
    WriteBytes(tool, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"${0##*/}\" \"$*\" \"$(pwd -P)\" >> \"" +
                         (Machine() / "tools.log").string() + "\"\nexit " +
                         std::to_string(exitCode) + "\n");
    fs::permissions(tool, fs::perms::owner_all, fs::perm_options::add);
  }

  // The Driver folder as a station holds it: the three tools and both INFs.
  static void PutAllTools(const fs::path& start, int exitCode = 0) {
    for (const char* name : {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"})
      PutTool(start / "Driver", name, exitCode);
    for (const char* name : {"hx457filter.inf", "hx457filterX86.inf"})
      WriteBytes(start / "Driver" / name, "; inf\r\n");
  }

  static std::string ToolsLog() { return ReadBytes(Machine() / "tools.log"); }

  static std::string CurrentDir() {
    std::string dir;
    return platform::GetCurrentDir(dir) ? dir : std::string();
  }

  fs::path work_;
};

// --- the version flags ---

struct VersionCase {
  unsigned major, minor;
  bool win7, win8, win10;
};

TEST_F(Prerequisites, FlagsFromMajorAndMinorAsTheBenchReportsThem) {
  const VersionCase cases[] = {
      {6, 2, true, true, false},   {5, 1, false, false, false}, {6, 1, true, false, false},
      {10, 0, false, false, true}, {6, 3, true, true, false},   {6, 0, false, false, false},
      {10, 2, false, false, true}, {7, 1, false, false, false}, {6, 4, true, true, false},
  };
  for (const VersionCase& c : cases) {
    SetWindows(c.major, c.minor, true);
    WindowsFlags flags = QueryWindowsFlags();
    EXPECT_EQ(flags.Win7OrLater, c.win7) << c.major << "." << c.minor;
    EXPECT_EQ(flags.Win8OrLater, c.win8) << c.major << "." << c.minor;
    EXPECT_EQ(flags.Win10, c.win10) << c.major << "." << c.minor;
  }
}

// --- the filter list: its walk and the filter's three states ---

struct FilterCase {
  const char* what;
  std::string bytes;
  bool found;
  const char* type;
};

std::vector<FilterCase> FilterCases() {
  return {
      {"only string", MultiString({"hx457filter"}), true, "REG_MULTI_SZ"},
      {"second string", MultiString({"usbfilt", "hx457filter"}), true, "REG_MULTI_SZ"},
      {"inside a longer name", MultiString({"other", "myhx457filter2x"}), true, "REG_MULTI_SZ"},
      {"capitals only", MultiString({"HX457FILTER", "Hx457Filter"}), false, "REG_MULTI_SZ"},
      {"part of the name only", MultiString({"hx457filte", "x457filter"}), false, "REG_MULTI_SZ"},
      {"after an empty string", Utf16("a") + std::string(4, '\0') + Utf16("hx457filter"), false,
       "REG_MULTI_SZ"},
      {"empty first string does not end the walk", MultiString({"", "hx457filter"}), true,
       "REG_MULTI_SZ"},
      {"no terminator at all", Utf16("xhx457filter"), true, "REG_MULTI_SZ"},
      {"cut inside the name", Utf16("abc") + std::string(2, '\0') + Utf16("hx457filt"), false,
       "REG_MULTI_SZ"},
      {"odd byte count", Utf16("hx457filter") + std::string(1, '\0'), true, "REG_MULTI_SZ"},
      {"empty value", "", false, "REG_MULTI_SZ"},
      {"type not examined", Utf16("hx457filter"), true, "REG_BINARY"},
      {"exactly 255 bytes", Utf16("hx457filter") + std::string(255 - 22, '\0'), true,
       "REG_MULTI_SZ"},
      {"256 bytes", Utf16("hx457filter") + std::string(256 - 22, '\0'), false, "REG_MULTI_SZ"},
      {"long value holding the name first", MultiString({"hx457filter", std::string(130, 'f')}),
       false, "REG_MULTI_SZ"},
  };
}

// The query and the bracket's check agree on every value.
TEST_F(Prerequisites, FilterListWalk) {
  WindowsFlags flags = FlagsForVersion(6, 1);
  for (const FilterCase& c : FilterCases()) {
    SetFilters(c.bytes, c.type);
    EXPECT_EQ(QueryFilterState(), c.found ? FilterState::Registered : FilterState::NotRegistered)
        << c.what;
    EXPECT_EQ(IsDriverInstallNeeded(flags, true), c.found) << c.what;
  }
}

TEST_F(Prerequisites, MissingKeyOrValueIsNotRegistered) {
  WindowsFlags flags = FlagsForVersion(6, 1);
  EXPECT_EQ(QueryFilterState(), FilterState::NotRegistered);
  EXPECT_FALSE(IsDriverInstallNeeded(flags, true));
  // The key exists, with another value only.
  WriteBytes(RegistryFile("HKEY_LOCAL_MACHINE", UsbClassFolder, "LowerFilters"),
             MultiString({"hx457filter"}));
  EXPECT_EQ(QueryFilterState(), FilterState::NotRegistered);
  // A subkey of that name is no value.
  fs::create_directories(RegistryFile("HKEY_LOCAL_MACHINE", UsbClassFolder, "UpperFilters"));
  EXPECT_EQ(QueryFilterState(), FilterState::NotRegistered);
  fs::remove(RegistryFile("HKEY_LOCAL_MACHINE", UsbClassFolder, "UpperFilters"));
  // The same name under the current user does not count.
  WriteBytes(RegistryFile("HKEY_CURRENT_USER", UsbClassFolder, "UpperFilters"),
             MultiString({"hx457filter"}));
  EXPECT_EQ(QueryFilterState(), FilterState::NotRegistered);
  EXPECT_FALSE(IsDriverInstallNeeded(flags, true));
}

// A value that is there but cannot be read (here a pipe in its place, which
// the simulated registry cannot read as data): the query cannot tell, and
// the bracket's check takes the filter as missing.
TEST_F(Prerequisites, UnreadableValueCannotTell) {
  fs::path value = RegistryFile("HKEY_LOCAL_MACHINE", UsbClassFolder, "UpperFilters");
  fs::create_directories(value.parent_path());
  ASSERT_EQ(mkfifo(value.c_str(), 0600), 0);
  EXPECT_EQ(QueryFilterState(), FilterState::CannotTell);
  EXPECT_STREQ(FilterStateName(QueryFilterState()), "cannotTell");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(IsDriverInstallNeeded(FlagsForVersion(6, 1), false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!!Error Filter Driver not found!!\n");
}

// --- IsDriverInstallNeeded: output ---

const std::string Hyphens(73, '-');

struct OutputCase {
  unsigned major, minor;
  bool quiet;
  bool registered;
  std::string out;
};

TEST_F(Prerequisites, NotFoundMessagesOnlyWhenLoud) {
  const std::string notFound = "!!!Error Filter Driver not found!!\n";
  const std::string warning =
      Hyphens + "\nWarning! Windows 8 and 10 need to use Administrator to execute this tool\n" +
      Hyphens + "\n";
  const OutputCase cases[] = {
      {6, 2, true, false, ""},
      {6, 1, false, false, notFound},
      {6, 0, false, false, notFound},
      {6, 2, false, false, notFound + warning},
      {6, 3, false, false, notFound + warning},
      {10, 0, false, false, notFound},
      {6, 2, false, true, ""},
  };
  for (const OutputCase& c : cases) {
    SetFilters(MultiString({c.registered ? "hx457filter" : "other"}));
    testing::internal::CaptureStdout();
    bool found = IsDriverInstallNeeded(FlagsForVersion(c.major, c.minor), c.quiet);
    (void)std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out)
        << c.major << "." << c.minor << " quiet " << c.quiet;
    EXPECT_EQ(found, c.registered);
  }
}

TEST_F(Prerequisites, EveryCheckWritesItsHeading) {
  PrintshowMsg = true;
  WindowsFlags flags = FlagsForVersion(6, 2);
  SetFilters(MultiString({"hx457filter"}));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(IsDriverInstallNeeded(flags, true));
  EXPECT_TRUE(IsDriverInstallNeeded(flags, false));
  SetFilters(MultiString({"none"}));
  EXPECT_FALSE(IsDriverInstallNeeded(flags, true));
  EXPECT_FALSE(IsDriverInstallNeeded(flags, false));
  testing::internal::GetCapturedStdout();
  std::string heading = "1.1 IsDriverInstallNeeded()\r\n";
  EXPECT_EQ(ReadBytes(work_ / "debug_UI.log"), heading + heading + heading + heading);
}

// --- SetupFilterDriver ---

struct CommandCase {
  unsigned major, minor;
  bool wow64;
  bool install;
  std::string line; // tool|arguments with <D> for the Driver folder
};

std::string Expand(std::string text, const std::string& driver) {
  for (size_t at; (at = text.find("<D>")) != std::string::npos;)
    text.replace(at, 3, driver);
  return text;
}

TEST_F(Prerequisites, ToolCommandLinesRunInTheDriverFolder) {
  const std::string args = "InstallHinfSection DefaultInstall 132 <D>\\";
  const CommandCase cases[] = {
      {6, 1, true, true, "Rundll64.exe|SETUPAPI.DLL," + args + "hx457filter.inf"},
      {6, 1, false, true, "Rundll32.exe|SETUPAPI.DLL," + args + "hx457filterX86.inf"},
      {6, 2, true, true, "Rundll64.exe|SETUPAPI.DLL," + args + "hx457filter.inf"},
      {10, 0, true, true, "Rundll64.exe|SETUPAPI.DLL," + args + "hx457filter.inf"},
      {10, 0, false, true, "Rundll32.exe|SETUPAPI.DLL," + args + "hx457filterX86.inf"},
      // Other versions: the lower-case form, found without regard to case.
      {6, 0, true, true, "Rundll32.exe|setupapi," + args + "hx457filter.inf"},
      {6, 0, false, true, "Rundll32.exe|setupapi," + args + "hx457filterX86.inf"},
      {5, 1, true, true, "Rundll32.exe|setupapi," + args + "hx457filter.inf"},
      {7, 0, false, true, "Rundll32.exe|setupapi," + args + "hx457filterX86.inf"},
      {6, 2, true, false, "HX457FilterInst.exe|u"},
      {5, 1, false, false, "HX457FilterInst.exe|u"},
  };
  std::string start = work_.string();
  std::string driver = start + "\\Driver";
  PutAllTools(work_, 0);
  for (const CommandCase& c : cases) {
    fs::remove(Machine() / "tools.log");
    SetWindows(c.major, c.minor, c.wow64);
    ASSERT_TRUE(platform::SetCurrentDir(start.c_str()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetupFilterDriver(start.c_str(), c.install, QueryWindowsFlags()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ToolsLog(), Expand(c.line, driver) + "|" + (work_ / "Driver").string() + "\n")
        << c.major << "." << c.minor << " wow64 " << c.wow64;
    // The caller makes the start directory current again.
    EXPECT_EQ(CurrentDir(), (work_ / "Driver").string());
  }
}

TEST_F(Prerequisites, ReturnsTheToolsExitCode) {
  PutAllTools(work_, 7);
  SetWindows(6, 2, true);
  WindowsFlags flags = QueryWindowsFlags();
  EXPECT_EQ(SetupFilterDriver(work_.c_str(), true, flags), 7u);
  EXPECT_EQ(SetupFilterDriver(work_.c_str(), false, flags), 7u);
}

TEST_F(Prerequisites, ToolThatCannotStart) {
  SetWindows(6, 2, true);
  WindowsFlags flags = QueryWindowsFlags();
  // First no Driver folder at all, then one without the tools.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) fs::create_directories(work_ / "Driver");
    for (bool install : {true, false}) {
      platform::SetCurrentDir(work_.c_str());
      testing::internal::CaptureStdout();
      EXPECT_EQ(SetupFilterDriver(work_.c_str(), install, flags), 1u);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filter Driver Fail\n");
    }
  }
  EXPECT_EQ(ToolsLog(), "");
}

// --- paths near the Windows limit ---

// A folder of exactly the given length (for the host path), made below Root().
fs::path FolderOfLength(const fs::path& base, size_t length) {
  fs::path p = base;
  while (p.string().size() < length) {
    size_t room = length - p.string().size() - 1;
    p /= std::string(room > 150 ? 100 : room, 'p');
  }
  fs::create_directories(p);
  return p;
}

struct LengthCase {
  size_t startLength;
  bool wow64;
  PathsFit fit;
};

TEST_F(Prerequisites, PathsBeyondTheLimitStartNoTool) {
  // "\Driver\hx457filter.inf" adds 23 characters, the X86 name 26 and
  // "\Driver\HX457FilterInst.exe" 27; the limit leaves 259 characters for
  // a path, so 232 is the longest start on either Windows.
  const LengthCase cases[] = {
      {232, true, PathsFit::Fit},
      {232, false, PathsFit::Fit},
      {233, true, PathsFit::RemovalToolTooLong},
      {233, false, PathsFit::RemovalToolTooLong},
      {236, true, PathsFit::RemovalToolTooLong},
      {236, false, PathsFit::InfTooLong},
      {237, true, PathsFit::InfTooLong},
      {258, false, PathsFit::InfTooLong},
      {300, true, PathsFit::InfTooLong},
  };
  for (const LengthCase& c : cases) {
    fs::path start = FolderOfLength(work_ / "s", c.startLength);
    ASSERT_EQ(start.string().size(), c.startLength);
    PutAllTools(start, 0);
    fs::remove(Machine() / "tools.log");
    SetWindows(6, 1, c.wow64);
    WindowsFlags flags = QueryWindowsFlags();
    bool runs = c.fit == PathsFit::Fit;
    EXPECT_EQ(CheckPaths(PathsFor(start.string(), flags, c.wow64)), c.fit)
        << c.startLength << " wow64 " << c.wow64;
    for (bool install : {true, false}) {
      ASSERT_TRUE(platform::SetCurrentDir(work_.c_str()));
      testing::internal::CaptureStdout();
      uint32_t rc = SetupFilterDriver(start.c_str(), install, flags);
      std::string out = testing::internal::GetCapturedStdout();
      if (runs) {
        EXPECT_EQ(rc, 0u) << c.startLength;
        EXPECT_EQ(out, "");
      } else {
        EXPECT_EQ(rc, 1u) << c.startLength;
        EXPECT_EQ(out, "Filter Driver Fail\n");
        EXPECT_EQ(CurrentDir(), work_.string()) << "no folder change without a tool";
      }
    }
    size_t toolRuns = 0;
    for (char ch : ToolsLog())
      toolRuns += ch == '\n';
    EXPECT_EQ(toolRuns, runs ? 2u : 0u) << c.startLength << " wow64 " << c.wow64;
    fs::remove_all(work_ / "s");
  }
}

TEST_F(Prerequisites, PathsForEachBitness) {
  const std::string start = "C:\\Station";
  DriverPaths wow64 = PathsFor(start, FlagsForVersion(10, 0), true);
  EXPECT_EQ(wow64.DriverFolder, "C:\\Station\\Driver");
  EXPECT_EQ(wow64.InfPath, "C:\\Station\\Driver\\hx457filter.inf");
  EXPECT_EQ(wow64.RemovalTool, "C:\\Station\\Driver\\HX457FilterInst.exe");
  // Only the 64-bit command names a tool that the Driver folder must hold.
  EXPECT_EQ(wow64.InstallTool, "C:\\Station\\Driver\\Rundll64.exe");
  EXPECT_EQ(PathsFor(start, FlagsForVersion(10, 0), false).InstallTool, "");
  EXPECT_EQ(PathsFor(start, FlagsForVersion(6, 0), true).InstallTool, "");
  EXPECT_EQ(wow64.InstallCommand, "Rundll64.exe SETUPAPI.DLL,InstallHinfSection DefaultInstall 132 "
                                  "C:\\Station\\Driver\\hx457filter.inf");
  DriverPaths x86 = PathsFor(start, FlagsForVersion(6, 0), false);
  EXPECT_EQ(x86.InfPath, "C:\\Station\\Driver\\hx457filterX86.inf");
  EXPECT_EQ(x86.InstallCommand, "rundll32.exe setupapi,InstallHinfSection DefaultInstall 132 "
                                "C:\\Station\\Driver\\hx457filterX86.inf");
  EXPECT_EQ(CheckPaths(PathsFor("", FlagsForVersion(10, 0), true)), PathsFit::NoStartDirectory);
}

// --- the outlook of a run's bracket, for HubFWCheck ---

struct OutlookCase {
  const char* what;
  std::string filters; // UpperFilters; empty: none
  bool fifo;           // a value that cannot be read
  size_t startLength;  // 0: the work folder
  bool wow64;
  const char* drop; // what the Driver folder lacks: "" nothing, "Driver" the folder, or files
                    // (their names separated by blanks)
  FilterState filter;
  PathsFit fit;
  DriverFiles files;
  DriverOutcome outcome;
  bool toolsStart;  // the bracket starts its tools
  bool installRuns; // and the install command finds its tool
  const char* text; // a part of the sentence
};

// The outlook on Windows 7 (6.1) for each state of the filter list, start
// length and Driver folder; and the bracket itself on the same machine,
// which starts its tools exactly when the outlook says it does.
TEST_F(Prerequisites, OutlookTellsWhetherTheDriverEndsTheRunWithMinusThree) {
  const std::string missing = MultiString({"other"});
  const OutlookCase cases[] = {
      {"registered, any length", MultiString({"hx457filter"}), false, 258, true, "Driver",
       FilterState::Registered, PathsFit::InfTooLong, DriverFiles::NotExamined,
       DriverOutcome::NothingToDo, false, false, "is registered: nothing is installed"},
      {"registered, no Driver folder", MultiString({"hx457filter"}), false, 0, true, "Driver",
       FilterState::Registered, PathsFit::Fit, DriverFiles::NotExamined, DriverOutcome::NothingToDo,
       false, false, "is registered: nothing is installed"},
      {"missing, paths fit", missing, false, 232, true, "", FilterState::NotRegistered,
       PathsFit::Fit, DriverFiles::Present, DriverOutcome::InstallForTheRun, true, true,
       "the run installs it with \"Rundll64.exe SETUPAPI.DLL,"},
      {"missing, removal tool too long", "", false, 233, true, "", FilterState::NotRegistered,
       PathsFit::RemovalToolTooLong, DriverFiles::NotExamined, DriverOutcome::MinusThree, false,
       false,
       "HX457FilterInst.exe has 260 characters, and a path must be shorter than 260: no tool is "
       "started, the run ends with -3"},
      {"missing, INF too long", "", false, 236, false, "", FilterState::NotRegistered,
       PathsFit::InfTooLong, DriverFiles::NotExamined, DriverOutcome::MinusThree, false, false,
       "hx457filterX86.inf has 262 characters"},
      {"unreadable list, paths fit", "", true, 0, false, "", FilterState::CannotTell, PathsFit::Fit,
       DriverFiles::Present, DriverOutcome::InstallForTheRun, true, true,
       "the filter list cannot be read here"},
      {"unreadable list, no Driver folder", "", true, 0, true, "Driver", FilterState::CannotTell,
       PathsFit::Fit, DriverFiles::NoDriverFolder, DriverOutcome::MinusThree, false, false,
       "the filter list cannot be read here"},
      {"missing, no Driver folder", missing, false, 0, true, "Driver", FilterState::NotRegistered,
       PathsFit::Fit, DriverFiles::NoDriverFolder, DriverOutcome::MinusThree, false, false,
       "there is no Driver folder"},
      // Without the INF the tools start; the install tool has nothing to install.
      {"missing, no 64-bit INF", missing, false, 0, true, "hx457filter.inf",
       FilterState::NotRegistered, PathsFit::Fit, DriverFiles::NoInf, DriverOutcome::MinusThree,
       true, true,
       "Driver\\hx457filter.inf, cannot be opened: the run starts \"Rundll64.exe SETUPAPI.DLL,"},
      {"missing, no 32-bit INF", missing, false, 0, false, "hx457filterX86.inf",
       FilterState::NotRegistered, PathsFit::Fit, DriverFiles::NoInf, DriverOutcome::MinusThree,
       true, true, "Driver\\hx457filterX86.inf, cannot be opened"},
      {"missing, 32-bit wants no 64-bit INF", missing, false, 0, false, "hx457filter.inf",
       FilterState::NotRegistered, PathsFit::Fit, DriverFiles::Present,
       DriverOutcome::InstallForTheRun, true, true, "the run installs it with \"Rundll32.exe"},
      // Without Rundll64.exe in Driver the command starts as the system
      // finds it: here nowhere, so only the removal tool runs.
      {"missing, no Rundll64.exe", missing, false, 0, true, "Rundll64.exe",
       FilterState::NotRegistered, PathsFit::Fit, DriverFiles::NoInstallTool,
       DriverOutcome::MinusThree, true, false, "Driver\\Rundll64.exe, which the install command"},
      {"missing, 32-bit needs no Rundll64.exe", missing, false, 0, false, "Rundll64.exe",
       FilterState::NotRegistered, PathsFit::Fit, DriverFiles::Present,
       DriverOutcome::InstallForTheRun, true, true, "the run installs it"},
      {"missing, no removal tool", missing, false, 0, false, "HX457FilterInst.exe",
       FilterState::NotRegistered, PathsFit::Fit, DriverFiles::NoRemovalTool,
       DriverOutcome::MinusThree, false, false, "the filter would stay registered after the run"},
      // The removal tool is told first: it alone stops the bracket.
      {"missing, no removal tool nor INF", missing, false, 0, true,
       "HX457FilterInst.exe hx457filter.inf", FilterState::NotRegistered, PathsFit::Fit,
       DriverFiles::NoRemovalTool, DriverOutcome::MinusThree, false, false,
       "HX457FilterInst.exe cannot be opened"},
      {"missing, no INF nor Rundll64.exe", missing, false, 0, true, "hx457filter.inf Rundll64.exe",
       FilterState::NotRegistered, PathsFit::Fit, DriverFiles::NoInf, DriverOutcome::MinusThree,
       true, false, "Driver\\hx457filter.inf, cannot be opened"},
  };
  for (const OutlookCase& c : cases) {
    fs::remove_all(Machine());
    SetWindows(6, 1, c.wow64);
    fs::path value = RegistryFile("HKEY_LOCAL_MACHINE", UsbClassFolder, "UpperFilters");
    if (!c.filters.empty()) SetFilters(c.filters);
    if (c.fifo) {
      fs::create_directories(value.parent_path());
      ASSERT_EQ(mkfifo(value.c_str(), 0600), 0);
    }
    fs::path start = c.startLength ? FolderOfLength(work_ / "s", c.startLength) : work_;
    PutAllTools(start, 0);
    std::istringstream drop(c.drop);
    for (std::string name; drop >> name;)
      fs::remove_all(name == "Driver" ? start / "Driver" : start / "Driver" / name);
    ASSERT_TRUE(platform::SetCurrentDir(start.c_str()));
    PrintshowMsg = true;

    testing::internal::CaptureStdout();
    DriverOutlook outlook = ForeseeDriver();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    EXPECT_EQ(outlook.Filter, c.filter) << c.what;
    EXPECT_EQ(outlook.Fit, c.fit) << c.what;
    EXPECT_EQ(outlook.Files, c.files) << c.what;
    EXPECT_EQ(outlook.Outcome, c.outcome) << c.what;
    EXPECT_EQ(outlook.ToolsStart, c.toolsStart) << c.what;
    EXPECT_EQ(outlook.Paths.StartDirectory, start.string()) << c.what;
    EXPECT_EQ(outlook.Wow64, c.wow64) << c.what;
    EXPECT_EQ(outlook.Version.Major, 6u) << c.what;
    EXPECT_EQ(outlook.Version.Minor, 1u) << c.what;
    EXPECT_TRUE(outlook.Flags.Win7OrLater && !outlook.Flags.Win8OrLater) << c.what;
    std::string text = OutlookText(outlook);
    EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;

    // It only read: no policy, no tool, no debug log, the list as it was.
    EXPECT_FALSE(fs::exists(RegistryFile("HKEY_CURRENT_USER", PolicyFolder, "DisablePCA")));
    EXPECT_FALSE(fs::exists(RegistryFile("HKEY_LOCAL_MACHINE", PolicyFolder, "DisablePCA")));
    EXPECT_EQ(ToolsLog(), "");
    EXPECT_FALSE(fs::exists(start / "debug_UI.log")) << c.what;
    if (!c.fifo) {
      EXPECT_EQ(ReadBytes(value), c.filters) << c.what;
    }
    EXPECT_EQ(CurrentDir(), start.string());

    // The bracket's own steps decide alike: they start the tools exactly
    // when the outlook says so (a registered filter starts the bracket's
    // steps not at all). A step that starts a command makes the Driver
    // folder current; one that may not start it leaves the folder alone.
    if (c.outcome != DriverOutcome::NothingToDo) {
      std::string driver = (start / "Driver").string();
      std::string installTool = c.wow64 ? "Rundll64.exe" : "Rundll32.exe";
      std::string log;
      if (c.installRuns) log += installTool + "|";
      for (bool install : {true, false}) {
        ASSERT_TRUE(platform::SetCurrentDir(start.c_str()));
        testing::internal::CaptureStdout();
        uint32_t rc = SetupFilterDriver(start.c_str(), install, outlook.Flags);
        std::string out = testing::internal::GetCapturedStdout();
        bool runs = c.toolsStart && (!install || c.installRuns);
        EXPECT_EQ(out, runs ? "" : "Filter Driver Fail\n") << c.what << " install " << install;
        EXPECT_EQ(rc, runs ? 0u : 1u) << c.what << " install " << install;
        EXPECT_EQ(CurrentDir(), c.toolsStart ? driver : start.string())
            << c.what << " install " << install;
      }
      std::string tools;
      std::istringstream lines(ToolsLog());
      for (std::string line; std::getline(lines, line);)
        tools += line.substr(0, line.find('|')) + "|";
      EXPECT_EQ(tools, c.toolsStart ? log + "HX457FilterInst.exe|" : "") << c.what;
    }
    PrintshowMsg = false;
    fs::remove(Machine() / "tools.log");
    ASSERT_TRUE(platform::SetCurrentDir(work_.c_str()));
    fs::remove_all(work_ / "s");
    fs::remove_all(work_ / "Driver");
  }
}

// Rundll64.exe is looked for as the system looks for any command (the
// program's folder, the current directory, the system folders, PATH): one
// on PATH installs although the Driver folder lacks it, where the outlook,
// which takes the Driver folder's as the station's, foretells -3.
TEST_F(Prerequisites, InstallToolFoundOnTheSearchPath) {
  SetWindows(6, 1, true);
  SetFilters(MultiString({"other"}));
  PutAllTools(work_, 0);
  fs::remove(work_ / "Driver" / "Rundll64.exe");
  PutTool(work_ / "elsewhere", "Rundll64.exe", 0);
  const char* path = std::getenv("PATH");
  testfiles::ScopedEnv search("PATH", (work_ / "elsewhere").string() + ":" + (path ? path : ""));

  DriverOutlook outlook = ForeseeDriver();
  EXPECT_EQ(outlook.Files, DriverFiles::NoInstallTool);
  EXPECT_TRUE(outlook.ToolsStart);
  EXPECT_EQ(outlook.Outcome, DriverOutcome::MinusThree);
  EXPECT_NE(OutlookText(outlook).find("may still find one elsewhere"), std::string::npos)
      << OutlookText(outlook);

  testing::internal::CaptureStdout();
  EXPECT_EQ(SetupFilterDriver(work_.c_str(), true, outlook.Flags), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ToolsLog(), "Rundll64.exe|SETUPAPI.DLL,InstallHinfSection DefaultInstall 132 " +
                            work_.string() + "\\Driver\\hx457filter.inf|" +
                            (work_ / "Driver").string() + "\n");
}

TEST_F(Prerequisites, EmptyStartDirectoryStartsNoTool) {
  // Without a start directory the Driver folder would be looked for at the
  // root of the drive.
  PutAllTools(work_, 0);
  SetWindows(6, 2, true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetupFilterDriver("", true, QueryWindowsFlags()), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filter Driver Fail\n");
  EXPECT_EQ(CurrentDir(), work_.string());
  EXPECT_EQ(ToolsLog(), "");
}

// --- SetDisablePcaPolicy ---

const std::string DwordOne("\x01\x00\x00\x00", 4);

TEST_F(Prerequisites, PolicyWrittenUnderBothRootsByEveryToolRun) {
  SetWindows(6, 2, true);
  WindowsFlags flags = QueryWindowsFlags();
  // An existing 0 is overwritten.
  WriteBytes(RegistryFile("HKEY_LOCAL_MACHINE", PolicyFolder, "DisablePCA"), std::string(4, '\0'));
  testing::internal::CaptureStdout();
  SetupFilterDriver(work_.c_str(), true, flags); // the tool fails to start: the policy is still set
  testing::internal::GetCapturedStdout();
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
    EXPECT_EQ(ReadBytes(RegistryFile(root, PolicyFolder, "DisablePCA")), DwordOne) << root;
    EXPECT_EQ(ReadBytes(RegistryFile(root, PolicyFolder, "DisablePCA.type")), "REG_DWORD") << root;
  }
  // And again by the removal.
  fs::remove_all(Machine() / "registry");
  testing::internal::CaptureStdout();
  SetupFilterDriver(work_.c_str(), false, flags);
  testing::internal::GetCapturedStdout();
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
    EXPECT_EQ(ReadBytes(RegistryFile(root, PolicyFolder, "DisablePCA")), DwordOne) << root;
}

TEST_F(Prerequisites, PolicyFailureUnderOneRootIsSilentAndSkipsOnlyThatRoot) {
  // A file where the current user's "Software" key would be.
  WriteBytes(Machine() / "registry" / "HKEY_CURRENT_USER" / "Software", "not a key");
  testing::internal::CaptureStdout();
  SetDisablePcaPolicy();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadBytes(Machine() / "registry" / "HKEY_CURRENT_USER" / "Software"), "not a key");
  EXPECT_EQ(ReadBytes(RegistryFile("HKEY_LOCAL_MACHINE", PolicyFolder, "DisablePCA")), DwordOne);
}

} // namespace
