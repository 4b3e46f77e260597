// A simulated station for end-to-end tests: a temporary folder with
// Setting.ini, Binfile/, Driver/, hubsim/bench.json and the simulated
// registry, and a way to run the program there as a separate process
// (the POSIX binary, or the Windows executable under Wine).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace station {

struct RunResult {
  int exitCode = -1;  // process exit status (8 bits); 128 + signal when killed
  int signal = 0;     // the signal that ended the process, 0 when it exited
  std::string out;    // standard output, CR LF folded to LF, colour codes removed
  std::string rawOut; // standard output as the process wrote it
  std::string err;    // standard error
};

// The target is the program named by HUBFW_TARGET: the POSIX binary, or the
// Windows executable (a name ending in ".exe"), which runs under Wine.
bool UnderWine();
// The target's build folder, which also holds the test tools (filterstub).
std::string ToolsDir();
// The file name of a library of the target's kind: name.dll under Wine,
// libname.so on POSIX ("QZRHubAPI" gives the hub library's).
std::string LibraryFile(const std::string& name);
// An existing host path as the program under test sees it: symbolic links
// resolved, under Wine the Windows path through drive Z:.
std::string ProgramPath(const std::string& hostPath);
// A temporary folder outside every station (named prefix + six random
// characters), removed with its contents at the end of its scope.
class OutsideFolder {
public:
  explicit OutsideFolder(const std::string& prefix);
  ~OutsideFolder();
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;
  // The host path of a name in it.
  std::string Host(const std::string& name) const { return dir_ + "/" + name; }
  // The same as the program names it (the name need not exist yet).
  std::string Program(const std::string& name) const;

private:
  std::string dir_;
};
// The Wine prefix of the runs under Wine: WINEPREFIX when it is set, else the
// folder "wineprefix" beside the Windows build (scripts/wine-prefix.sh).
std::string WinePrefix();
// Under Wine: whether that prefix is a 32-bit one (WINEARCH=win32, the
// wine32. tests' build/wineprefix32), where the program runs without WOW64 as
// on a 32-bit Windows. False on POSIX.
bool Wine32BitPrefix();

// Under Wine the registry is the prefix's, and every wine test running at the
// same time shares it. Each read of the registry holds a shared lock on the
// file "<prefix>.lock", and each run of a program the exclusive lock: the
// program's machine lock is a Global mutex, which covers the whole prefix,
// so the runs of the wine tests take turns. A test that changes the registry
// holds a RegistryLease, the exclusive lock, from before its first change to
// the end of the test. On leaving, the lease puts back
// "hx457filter" as the prefix's only UpperFilters string (as prepared) and the
// DisablePCA values as it found them, then unlocks: declare it first in the
// test, so that a failing assertion restores too. On POSIX every station has
// a registry of its own: a lease does nothing and nothing is locked.
// Under Wine: the version that Wine reports to a 32-bit program and whether
// it runs under WOW64 (asked once per test process); false when that could
// not be had.
struct WindowsVersion {
  int major = 0;
  int minor = 0;
  bool wow64 = false;
};
bool WineWindows(WindowsVersion& version);

// The prefix reports Windows 10 by default (scripts/wine-prefix.sh), which a
// program without supportedOS entries in its manifest sees as 6.2, under
// WOW64 in a 64-bit prefix and without it in a 32-bit one. A lease can switch
// the version for its test (ReportWindows); on leaving it puts the default
// back.
class RegistryLease {
public:
  RegistryLease();
  ~RegistryLease();
  RegistryLease(const RegistryLease&) = delete;
  RegistryLease& operator=(const RegistryLease&) = delete;

  // Under Wine: makes the prefix report major.minor and the WOW64 answer to
  // the program for the rest of the lease, and checks that it does. skip is
  // set, and nothing changed, when this prefix cannot present that version:
  // 6.3 and 10.0 reach only programs that name them in supportedOS, and the
  // WOW64 answer is the prefix's bitness (Wine32BitPrefix). False when the
  // switch failed (the reason in skip). On POSIX nothing (the bench decides): true.
  bool ReportWindows(int major, int minor, bool wow64, std::string& skip);

private:
  std::vector<std::string> saved_; // DisablePCA under each root; "absent" when missing
  bool versionChanged_ = false;
};

// A run of the program started by Station::Start, going on beside the test.
class Running {
public:
  ~Running(); // waits for the run when it was not waited for
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // True once the run ended; never waits.
  bool Ended();
  // Waits for the end (killed at its time-out) and gives its result.
  RunResult Wait();

private:
  friend class Station;
  Running();
  struct State;
  std::unique_ptr<State> state_;
};

class Station {
public:
  // A fresh temporary folder whose hubsim/registry has the filter driver
  // registered ("hx457filter" in the USB class UpperFilters), as on a
  // prepared station; tests of the driver bracket overwrite or remove it.
  Station();
  ~Station(); // removes it (kept when HUBFW_KEEP_STATIONS is set)
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& rel) const; // host path of a station file

  // Files, by station-relative path with '/' separators. Parents are created;
  // a file that cannot be written whole ends the test program, since a test
  // on a station without it would check nothing.
  void WriteFile(const std::string& rel, const std::string& bytes) const;
  std::string ReadFile(const std::string& rel) const; // empty when missing
  bool Exists(const std::string& rel) const;
  void Remove(const std::string& rel) const;

  // Setting.ini as given, byte for byte (write "\r\n" yourself where wanted).
  void SetSettings(const std::string& text) const { WriteFile("Setting.ini", text); }
  // hubsim/bench.json, and the simulator's journal (one object per call).
  void SetBench(const nlohmann::json& bench) const;
  nlohmann::json Bench() const;
  std::vector<nlohmann::json> Journal() const;
  // The names of the journal's calls, in order.
  std::vector<std::string> Calls() const;

  // A registry value as the program under test sees it: on POSIX the
  // station's simulated registry (hubsim/registry/), under Wine the prefix's,
  // which only a test holding a RegistryLease may change. Type names as in
  // Windows ("REG_MULTI_SZ", "REG_DWORD", ...). False when it could not be
  // done (the reason on standard error).
  bool SetRegistryValue(const std::string& root, const std::string& key, const std::string& value,
                        const std::string& bytes, const std::string& type) const;
  bool RemoveRegistryValue(const std::string& root, const std::string& key,
                           const std::string& value) const;
  std::string RegistryValue(const std::string& root, const std::string& key,
                            const std::string& value) const; // empty when missing

  // The station folder as the program sees it: the host path with symbolic
  // links resolved, under Wine as the Windows path through drive Z:.
  std::string ProgramDir() const;

  // Runs the program in the station with standard input at end of file.
  RunResult Run(const std::vector<std::string>& args = {}, int timeoutSeconds = 120) const;
  // Runs it in the same way with the station's folder rel (which must exist)
  // as its current directory, so that its start directory is that folder.
  RunResult RunIn(const std::string& rel, const std::vector<std::string>& args = {},
                  int timeoutSeconds = 120) const;
  // Starts the program in the station as Run does, without waiting for it,
  // so that a second run can be made while it goes on. Under Wine hold a
  // RegistryLease first: the runs of other tests must wait meanwhile, and
  // without it the start fails (the result says so).
  std::unique_ptr<Running> Start(const std::vector<std::string>& args = {},
                                 int timeoutSeconds = 120) const;
  // Starts a command line of words as RunCommand runs it, without waiting.
  std::unique_ptr<Running> StartCommand(const std::vector<std::string>& words,
                                        int timeoutSeconds = 120) const;
  // Runs HubFWCheck of the same build (beside the program) in the same way.
  RunResult RunCheck(const std::vector<std::string>& args = {}, int timeoutSeconds = 120) const;
  // Runs it as RunIn runs the program: with the station's folder rel as its
  // current directory.
  RunResult RunCheckIn(const std::string& rel, const std::vector<std::string>& args = {},
                       int timeoutSeconds = 120) const;
  // A folder of the station whose path, as the program sees it, has exactly
  // length characters (made of components of at most 100), made now: its
  // station-relative path.
  std::string FolderOfLength(size_t length) const;

  // Runs program (a host path, such as a copy of the program under test) in
  // the station in the same way; an empty path runs nothing and says so.
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& args = {},
                       int timeoutSeconds = 120) const;

  // A copy of the program under test in the station folder itself, without
  // the hub library beside it (its own folder is then the station's); the
  // copy's host path. Run it with RunProgram.
  std::string CopyProgram() const;
  // Runs a command line of words in the station as Run does (HUBSIM_DIR set,
  // standard input at end of file); under Wine the words are run by wine
  // ({"cmd", "/c", "..."} or the program's host path).
  RunResult RunCommand(const std::vector<std::string>& words, int timeoutSeconds = 120) const;

private:
  RunResult RunCommandIn(const std::string& cwd, const std::vector<std::string>& words,
                         int timeoutSeconds) const;
  // HUBSIM_DIR of the runs: the station's hubsim, as the program sees it.
  std::string MachineDirForProgram() const;
  std::string dir_;
};

// Every file a run may leave in the station folder; of them, the result files.
inline constexpr const char* AllOutputs[] = {
    "debug_UI.log",        "debug.log",          "FWVersionResult.txt", "UpdateFWResult.txt",
    "Version_BinFile.txt", "Version_HubSPI.txt", "Result.txt"};
inline constexpr const char* ResultFiles[] = {"FWVersionResult.txt", "UpdateFWResult.txt",
                                              "Version_BinFile.txt", "Version_HubSPI.txt",
                                              "Result.txt"};

// Every file of the station with its bytes (folders as "<dir>"), keyed by
// its path below the station folder, the simulator's journal aside.
std::map<std::string, std::string> FilesOf(const Station& s);

constexpr const char* UsbClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

// "a\0b\0\0" as UTF-16LE bytes: a multi-string registry value.
std::string MultiString(const std::vector<std::string>& strings);
// ASCII text as UTF-16LE bytes, no terminator.
std::string Utf16(const std::string& text);

} // namespace station
