// The Windows prerequisites on the simulated machine: the version flags, the
// walk of the USB class's UpperFilters, the not-found messages, the command
// lines of the driver tools and the folder they run in, the long-path guard
// and the compatibility policy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "core/Writers.h"
#include "platform/Platform.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Written with forward slashes because RegistryFile uses the key as a relative path, one folder
// for each part.
const std::string UsbClassKey =
    "SYSTEM/CurrentControlSet/Control/Class/{36FC9E60-C465-11CF-8056-444553540000}";
const std::string PolicyKey = "Software/Policies/Microsoft/Windows/AppCompat";

using station::MultiString;
using station::Utf16;

using testfiles::ReadBytes;
using testfiles::WriteBytes;

// One simulated machine folder for the process (the platform layer resolves
// it once), emptied before each test; each test runs in its own work folder.
class Prerequisites : public testing::Test {
protected:
  // Holds the path for Root() and its exit handler. The static is constructed before the handler
  // is registered, so it is destroyed after the handler has run.
  static fs::path& RootStorage() {
    static fs::path root;
    return root;
  }
  // Makes the folder at the first call and returns the same one afterwards. SetUp gets here
  // through Machine() before its first platform call, so HUBSIM_DIR is set by then.
  static const fs::path& Root() {
    fs::path& root = RootStorage();
    if (root.empty()) {
      std::string made = testfiles::MakeTempDir("hubfw-prereq-");
      if (made.empty()) std::abort();
      // Symbolic links are resolved here because the tests compare these paths with what "pwd -P"
      // and the platform layer report.
      root = fs::canonical(made);
      setenv("HUBSIM_DIR", (root / "hubsim").c_str(), 1);
      (void)std::atexit([] { testfiles::RemoveTree(RootStorage().string()); });
    }
    return root;
  }
  static fs::path Machine() { return Root() / "hubsim"; }

  // Bench, registry and tool log all lie in the machine folder, so emptying it leaves nothing of
  // an earlier test. The work folder bears the test's name and is made anew as well.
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
    // Root() outlasts the test, so a repeated run of it can delete the work folder without
    // standing in it.
    platform::SetCurrentDir(Root().c_str());
  }

  // Replaces the whole bench file: (6, 1, true) gives
  // {"windows":{"major":6,"minor":1,"wow64":true}}. The version flags follow only when
  // CheckOsVersion is called afterwards.
  static void SetWindows(unsigned major, unsigned minor, bool wow64) {
    std::ostringstream json;
    json << "{\"windows\":{\"major\":" << major << ",\"minor\":" << minor
         << ",\"wow64\":" << (wow64 ? "true" : "false") << "}}";
    WriteBytes(Machine() / "bench.json", json.str());
  }

  // A value is a file named after it inside the folder of its key, for example
  // registry/HKEY_CURRENT_USER/Software/.../DisablePCA. Its type lies beside it in a file with
  // ".type" added.
  static fs::path RegistryFile(const std::string& root, const std::string& key,
                               const std::string& value) {
    return Machine() / "registry" / root / key / value;
  }

  // The bytes are stored as given, with no terminator added, so that malformed lists can be tested
  // too.
  static void SetFilters(const std::string& bytes, const std::string& type = "REG_MULTI_SZ") {
    fs::path file = RegistryFile("HKEY_LOCAL_MACHINE", UsbClassKey, "UpperFilters");
    WriteBytes(file, bytes);
    WriteBytes(file.string() + ".type", type);
  }

  // A tool that records its arguments and current directory, then exits with
  // the given code.
  static void PutTool(const fs::path& folder, const std::string& name, int exitCode) {
    fs::path tool = folder / name;
    // The script appends "name|arguments|directory" to the log: its own name without the folder,
    // the arguments joined by blanks and the physical current directory.
    WriteBytes(tool, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"${0##*/}\" \"$*\" \"$(pwd -P)\" >> \"" +
                         (Machine() / "tools.log").string() + "\"\nexit " +
                         std::to_string(exitCode) + "\n");
    // Without the execute permission the host would refuse to start the script.
    fs::permissions(tool, fs::perms::owner_all, fs::perm_options::add);
  }

  // The three tools share one exit code, so the name in the log is what tells which of them ran.
  static void PutAllTools(const fs::path& start, int exitCode = 0) {
    for (const char* name : {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"})
      PutTool(start / "Driver", name, exitCode);
  }

  static std::string ToolsLog() { return ReadBytes(Machine() / "tools.log"); }

  // A failure gives an empty string, which matches none of the folders that the tests expect.
  static std::string CurrentDir() {
    std::string dir;
    return platform::GetCurrentDir(dir) ? dir : std::string();
  }

  fs::path work_;
};

// --- CheckOsVersion ---

struct VersionCase {
  unsigned major, minor;
  bool win7, win8, win10;
};

// The two OrLater flags are expected within major 6 alone, from minor 1 and minor 2 on: 6.4 sets
// both, while 7.1 and 10.0 set neither. Win10 depends on the major number only, as 10.2 shows.
TEST_F(Prerequisites, CheckOsVersionSetsEachFlagFromMajorAndMinor) {
  // In an order that turns every flag on and off again, so a flag that is
  // only ever set (never cleared) shows.
  const VersionCase cases[] = {
      {6, 2, true, true, false},   {5, 1, false, false, false}, {6, 1, true, false, false},
      {10, 0, false, false, true}, {6, 3, true, true, false},   {6, 0, false, false, false},
      {10, 2, false, false, true}, {7, 1, false, false, false}, {6, 4, true, true, false},
  };
  for (const VersionCase& c : cases) {
    SetWindows(c.major, c.minor, true);
    CheckOsVersion();
    EXPECT_EQ(Win7OrLater, c.win7) << c.major << "." << c.minor;
    EXPECT_EQ(Win8OrLater, c.win8) << c.major << "." << c.minor;
    EXPECT_EQ(Win10, c.win10) << c.major << "." << c.minor;
  }
}

// --- IsDriverInstallNeeded: the walk of the filter list ---

struct FilterCase {
  // One raw registry value and the result expected for it; what names the case in a failure
  // message.
  const char* what;
  std::string bytes;
  bool found;
  const char* type;
};

// The name may stand anywhere inside a string but must match in case, and an empty string after
// the first ends the walk. The size cases sit on either side of a limit: the name takes 11 * 2 =
// 22 bytes, so 233 zero bytes make 255, which is found, and 234 make 256, which is not. In the
// last case 130 letters alone take 260 bytes, so the name is missed although it comes first.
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

// True from IsDriverInstallNeeded means that the filter was found in the list. The quiet argument
// keeps the not-found cases from printing.
TEST_F(Prerequisites, FilterListWalk) {
  SetWindows(6, 1, true);
  CheckOsVersion();
  for (const FilterCase& c : FilterCases()) {
    SetFilters(c.bytes, c.type);
    EXPECT_EQ(IsDriverInstallNeeded(true), c.found) << c.what;
  }
}

// The registry is built up in steps: first no key at all, then the key without the value, then the
// value under the wrong root.
TEST_F(Prerequisites, MissingKeyOrValueCountsAsMissing) {
  EXPECT_FALSE(IsDriverInstallNeeded(true));
  // The key exists, with another value only.
  WriteBytes(RegistryFile("HKEY_LOCAL_MACHINE", UsbClassKey, "LowerFilters"),
             MultiString({"hx457filter"}));
  EXPECT_FALSE(IsDriverInstallNeeded(true));
  // The same name under the current user does not count.
  WriteBytes(RegistryFile("HKEY_CURRENT_USER", UsbClassKey, "UpperFilters"),
             MultiString({"hx457filter"}));
  EXPECT_FALSE(IsDriverInstallNeeded(true));
}

// --- IsDriverInstallNeeded: output ---

const std::string Hyphens(73, '-');

// The exact standard output expected for a version, a loudness and a registered or missing filter.
struct OutputCase {
  unsigned major, minor;
  bool quiet;
  bool registered;
  std::string out;
};

// The administrator warning follows the not-found line at 6.2 and 6.3; at 6.0, 6.1 and 10.0 that
// line stands alone. A quiet check prints nothing, and neither does a loud one that finds the
// filter.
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
    SetWindows(c.major, c.minor, true);
    // The value exists in both cases, so what is tested is a missing name and not a missing value.
    SetFilters(MultiString({c.registered ? "hx457filter" : "other"}));
    CheckOsVersion();
    testing::internal::CaptureStdout();
    bool found = IsDriverInstallNeeded(c.quiet);
    (void)std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out)
        << c.major << "." << c.minor << " quiet " << c.quiet;
    // The result must not depend on whether the messages were printed.
    EXPECT_EQ(found, c.registered);
  }
}

// Runs the four combinations of found or missing and quiet or loud. The heading goes to the debug
// log and not to the console, so the quiet calls must write it too.
TEST_F(Prerequisites, EveryCheckWritesItsHeading) {
  PrintshowMsg = true;
  SetFilters(MultiString({"hx457filter"}));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(IsDriverInstallNeeded(true));
  EXPECT_TRUE(IsDriverInstallNeeded(false));
  SetFilters(MultiString({"none"}));
  EXPECT_FALSE(IsDriverInstallNeeded(true));
  EXPECT_FALSE(IsDriverInstallNeeded(false));
  // Ends the capture and drops its text, as the last loud call prints the not-found message.
  testing::internal::GetCapturedStdout();
  std::string heading = "1.1 IsDriverInstallNeeded()\r\n";
  EXPECT_EQ(ReadBytes(work_ / "debug_UI.log"), heading + heading + heading + heading);
}

// --- SetupFilterDriver ---

struct CommandCase {
  // The system to simulate, installation or removal, and the log line that the tool should leave.
  unsigned major, minor;
  bool wow64;
  bool install;
  std::string line; // tool|arguments with <D> for the Driver folder
};

// Replaces each <D> by the Driver folder. The search starts from the front again after every
// replacement, so the folder's path must not contain <D> itself or the loop would not end.
std::string Expand(std::string text, const std::string& driver) {
  for (size_t at; (at = text.find("<D>")) != std::string::npos;)
    text.replace(at, 3, driver);
  return text;
}

// Two choices are tested together. WOW64 picks hx457filter.inf, its absence the X86 name; the
// version picks the form of the call. Rundll64.exe is expected only under WOW64 at 6.1, 6.2 and
// 10.0. The removal has the same line at 6.2 and 5.1.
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
  // The command line carries the folder with a backslash, while the script reports the host's path
  // with a slash, so the expected line below needs both forms.
  std::string driver = start + "\\Driver";
  PutAllTools(work_, 0);
  for (const CommandCase& c : cases) {
    // Leaves just this case's run in the log, which is compared as a whole.
    fs::remove(Machine() / "tools.log");
    SetWindows(c.major, c.minor, c.wow64);
    CheckOsVersion();
    // The case before has left the process in the Driver folder.
    ASSERT_TRUE(platform::SetCurrentDir(start.c_str()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetupFilterDriver(start.c_str(), c.install), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Equality with a single line also proves that one tool ran, and that it ran once.
    EXPECT_EQ(ToolsLog(), Expand(c.line, driver) + "|" + (work_ / "Driver").string() + "\n")
        << c.major << "." << c.minor << " wow64 " << c.wow64;
    // The caller makes the start directory current again.
    EXPECT_EQ(CurrentDir(), (work_ / "Driver").string());
  }
}

// The code 7 differs from both the 0 of a success and the 1 that SetupFilterDriver gives when no
// tool starts, so it can only come from the tool.
TEST_F(Prerequisites, ReturnsTheToolsExitCode) {
  PutAllTools(work_, 7);
  SetWindows(6, 2, true);
  CheckOsVersion();
  EXPECT_EQ(SetupFilterDriver(work_.c_str(), true), 7u);
  EXPECT_EQ(SetupFilterDriver(work_.c_str(), false), 7u);
}

// Both ways to fail, installation and removal alike, must give the result 1 and one line on the
// console.
TEST_F(Prerequisites, ToolThatCannotStart) {
  SetWindows(6, 2, true);
  CheckOsVersion();
  // First no Driver folder at all, then one without the tools.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) fs::create_directories(work_ / "Driver");
    for (bool install : {true, false}) {
      // Each call starts from the work folder, whatever directory the call before has left
      // current.
      platform::SetCurrentDir(work_.c_str());
      testing::internal::CaptureStdout();
      EXPECT_EQ(SetupFilterDriver(work_.c_str(), install), 1u);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filter Driver Fail\n");
    }
  }
  EXPECT_EQ(ToolsLog(), "");
}

// --- paths near the Windows limit ---

// A folder of exactly the given length (for the host path), made below Root().
fs::path FolderOfLength(const fs::path& base, size_t length) {
  // Adds components of "p" until the length fits. From 60 to 236 characters the room is 175, so
  // 100 letters and a slash give 161, then 74 letters and a slash give 236. Taking 100 only when
  // more than 150 are left keeps at least 50 for the next component. A base that is already too
  // long comes back unchanged, which the caller's length check catches.
  fs::path p = base;
  while (p.string().size() < length) {
    size_t room = length - p.string().size() - 1;
    p /= std::string(room > 150 ? 100 : room, 'p');
  }
  fs::create_directories(p);
  return p;
}

// The length of the start directory, the system's kind and whether the tools are expected to run.
struct LengthCase {
  size_t startLength;
  bool wow64;
  bool runs;
};

TEST_F(Prerequisites, PathsBeyondTheLimitStartNoTool) {
  // "\Driver\hx457filter.inf" adds 23 characters, the X86 name 26; the limit
  // leaves 259 characters for a path.
  const LengthCase cases[] = {
      {236, true, true},  {237, true, false}, {236, false, false},
      {233, false, true}, {300, true, false},
  };
  // With the short name 236 + 23 = 259 still fits and 237 + 23 = 260 does not; with the X86 name
  // 233 + 26 = 259 fits and 236 + 26 = 262 does not.
  for (const LengthCase& c : cases) {
    fs::path start = FolderOfLength(work_ / "s", c.startLength);
    ASSERT_EQ(start.string().size(), c.startLength);
    PutAllTools(start, 0);
    fs::remove(Machine() / "tools.log");
    SetWindows(6, 1, c.wow64);
    CheckOsVersion();
    // The removal is held to the same limit, although its command line names no INF file.
    for (bool install : {true, false}) {
      // Gives a known starting point, so that the check after a refused run can tell that the
      // folder was not changed.
      ASSERT_TRUE(platform::SetCurrentDir(work_.c_str()));
      testing::internal::CaptureStdout();
      uint32_t rc = SetupFilterDriver(start.c_str(), install);
      std::string out = testing::internal::GetCapturedStdout();
      if (c.runs) {
        EXPECT_EQ(rc, 0u) << c.startLength;
        EXPECT_EQ(out, "");
      } else {
        EXPECT_EQ(rc, 1u) << c.startLength;
        EXPECT_EQ(out, "Filter Driver Fail\n");
        EXPECT_EQ(CurrentDir(), work_.string()) << "no folder change without a tool";
      }
    }
    // Each run logs one line, so an installation and a removal make two.
    size_t runs = 0;
    for (char ch : ToolsLog())
      runs += ch == '\n';
    EXPECT_EQ(runs, c.runs ? 2u : 0u) << c.startLength << " wow64 " << c.wow64;
    // Takes the tools away with the long folder, so that the next case begins without them.
    fs::remove_all(work_ / "s");
  }
}

TEST_F(Prerequisites, EmptyStartDirectoryStartsNoTool) {
  // Without a start directory the Driver folder would be looked for at the
  // root of the drive.
  PutAllTools(work_, 0);
  SetWindows(6, 2, true);
  CheckOsVersion();
  testing::internal::CaptureStdout();
  // The tools lie in the Driver folder below the current directory, so a lookup relative to it
  // would find them and show in the log.
  EXPECT_EQ(SetupFilterDriver("", true), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filter Driver Fail\n");
  EXPECT_EQ(CurrentDir(), work_.string());
  EXPECT_EQ(ToolsLog(), "");
}

// --- SetDisablePcaPolicy ---

const std::string DwordOne("\x01\x00\x00\x00", 4);

// The work folder has no tools here, so both calls fail to start one; the policy must be written
// all the same.
TEST_F(Prerequisites, PolicyWrittenUnderBothRootsByEveryToolRun) {
  SetWindows(6, 2, true);
  CheckOsVersion();
  // An existing 0 is overwritten.
  WriteBytes(RegistryFile("HKEY_LOCAL_MACHINE", PolicyKey, "DisablePCA"), std::string(4, '\0'));
  testing::internal::CaptureStdout();
  SetupFilterDriver(work_.c_str(), true); // the tool fails to start: the policy is still set
  testing::internal::GetCapturedStdout();
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
    // The data is the four bytes of a little-endian DWORD of 1. DwordOne is built with its length,
    // because its zero bytes would otherwise cut it short.
    EXPECT_EQ(ReadBytes(RegistryFile(root, PolicyKey, "DisablePCA")), DwordOne) << root;
    EXPECT_EQ(ReadBytes(RegistryFile(root, PolicyKey, "DisablePCA.type")), "REG_DWORD") << root;
  }
  // And again by the removal.
  fs::remove_all(Machine() / "registry");
  // The registry folder has just been deleted, so the values read below can only come from the
  // removal.
  testing::internal::CaptureStdout();
  SetupFilterDriver(work_.c_str(), false);
  testing::internal::GetCapturedStdout();
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
    EXPECT_EQ(ReadBytes(RegistryFile(root, PolicyKey, "DisablePCA")), DwordOne) << root;
}

// A file in the place of a folder keeps the key from being created under the current user, while
// the machine root stays writable.
TEST_F(Prerequisites, PolicyFailureUnderOneRootIsSilentAndSkipsOnlyThatRoot) {
  // A file where the current user's "Software" key would be.
  WriteBytes(Machine() / "registry" / "HKEY_CURRENT_USER" / "Software", "not a key");
  testing::internal::CaptureStdout();
  SetDisablePcaPolicy();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The blocking file must survive: the failed write may not replace it with a key.
  EXPECT_EQ(ReadBytes(Machine() / "registry" / "HKEY_CURRENT_USER" / "Software"), "not a key");
  // The failure under one root must not end the work before the other root is written.
  EXPECT_EQ(ReadBytes(RegistryFile("HKEY_LOCAL_MACHINE", PolicyKey, "DisablePCA")), DwordOne);
}

} // namespace
