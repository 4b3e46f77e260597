/*
 * Builds temporary station folders and runs the target in them as a child process, natively or
 * through Wine, for end-to-end tests. Waited runs come down to RunCommandIn, which locks the Wine
 * prefix, forks through Spawn and turns the caught output into a RunResult; StartCommand forks the
 * same way but hands the child to a Running, which reaps it later. Registry values are files below
 * the station on POSIX, while under Wine they live in a prefix shared between test processes.
 * There the process-wide leaseFd steers the locking: while a RegistryLease holds it, single reads
 * and runs take no lock of their own, and without it registry changes and StartCommand are
 * refused.
 */
#include "tests/support/Station.h"

#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace station {

namespace {

// An unset variable and one set to nothing look the same to the callers: both give an empty
// string.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Console text as a person reads it: colour and screen codes dropped, CR LF
// folded to LF.
std::string Readable(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Skips from ESC [ to the first letter, which ends the sequence: for "\x1b[31mOK" j stops at
    // the 'm' and only "OK" is kept. A sequence cut off before its letter drops the rest of the
    // text.
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      size_t j = i + 2;
      while (j < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[j])))
        ++j;
      i = j;
      continue;
    }
    // Only a CR directly before LF goes; a lone CR stays in the text.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

// The station folder as Wine's programs see it (drive Z: maps the host root).
std::string WinePath(const std::string& hostPath) {
  // "/tmp/a" becomes "Z:\tmp\a"; the path must be absolute, or the drive letter would be followed
  // by a relative path.
  std::string p = "Z:" + hostPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// What is known of a child after its end. The defaults stand for one that never started: exitCode
// stays -1 and both texts stay empty.
struct Spawned {
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
};

// A child started by StartSpawn, its output caught in capture's two files.
struct Child {
  pid_t pid = -1;
  std::string capture;
  std::chrono::steady_clock::time_point deadline;
};

// Starts words[0] (searched in PATH) with standard input at end of file and
// the two output streams caught in files named by capture. hubsim, when
// given, becomes HUBSIM_DIR; a "wine" run gets the suite's prefix and quiet
// Wine. pid -1 when it could not be started.
Child StartSpawn(const std::vector<std::string>& words, const std::string& cwd,
                 const std::string& hubsim, const std::string& capture, int timeoutSeconds) {
  Child child;
  child.capture = capture;
  // The time-out counts from before the fork, on the steady clock, so a change of the system time
  // neither shortens nor stretches it.
  child.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  std::string outPath = capture + ".stdout";
  std::string errPath = capture + ".stderr";
  // execvp wants writable char pointers, so argv points into this copy; copy must not change once
  // the pointers are taken.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (std::string& w : copy)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  bool wine = !words.empty() && words[0] == "wine";

  pid_t pid = fork();
  if (pid == 0) {
    // The child leads a process group of its own, so that FinishSpawn can kill it by -pid together
    // with the processes it started in that group, without hitting the test itself.
    setpgid(0, 0);
    // Exit status 126 means the child could not be prepared, 127 below that execvp failed. _exit
    // leaves without flushing the stdio buffers copied from the test process, whose text would
    // otherwise appear twice.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    // Opened after the chdir, so a relative capture would name another file here than the one
    // FinishSpawn reads in the parent.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The environment is changed after the fork and so only in the child; the test process keeps
    // its own.
    if (!hubsim.empty()) setenv("HUBSIM_DIR", hubsim.c_str(), 1);
    // A WINEDEBUG set by the caller wins, so Wine's messages can still be switched on for a
    // failing test.
    if (wine && Env("WINEDEBUG").empty()) setenv("WINEDEBUG", "-all", 1);
    if (wine) setenv("WINEPREFIX", WinePrefix().c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  child.pid = pid;
  return child;
}

// True once the child ended (or was killed at its deadline); result then
// holds its status and output. With wait false it only looks.
bool FinishSpawn(const Child& child, bool wait, Spawned& result) {
  // Nothing was started, so there is nothing to reap: the run counts as ended and result keeps its
  // defaults.
  if (child.pid < 0) return true;
  int status = 0;
  for (;;) {
    // Polls instead of blocking, because a blocking waitpid could not notice the deadline.
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (std::chrono::steady_clock::now() > child.deadline) {
      // The negative pid addresses the whole process group. The waitpid after it may block, as
      // SIGKILL cannot be caught, and it reaps the child so that no zombie stays behind.
      kill(-child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      result.timedOut = true;
      break;
    }
    // Comes after the deadline check, so an overdue run is killed even when the caller only looks.
    if (!wait) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Follows the shell's convention: a child killed by SIGKILL (9) gives 128 + 9 = 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + result.signal;
  std::string outPath = child.capture + ".stdout";
  std::string errPath = child.capture + ".stderr";
  // Read only now that the child has ended, then removed, so the output can be fetched once; later
  // callers need the copy in result.
  result.out = testfiles::ReadBytes(outPath);
  result.err = testfiles::ReadBytes(errPath);
  (void)std::remove(outPath.c_str());
  (void)std::remove(errPath.c_str());
  return true;
}

// Runs words as StartSpawn starts them and waits for the end.
Spawned Spawn(const std::vector<std::string>& words, const std::string& cwd,
              const std::string& hubsim, const std::string& capture, int timeoutSeconds) {
  Spawned result;
  FinishSpawn(StartSpawn(words, cwd, hubsim, capture, timeoutSeconds), true, result);
  return result;
}

// --- the prefix's lock (under Wine only) ---

// The exclusive lock of this test process's RegistryLease; -1 when none.
int leaseFd = -1;

// Opens and locks "<prefix>.lock" (LOCK_SH or LOCK_EX), waiting as long as
// it takes; -1 when the file cannot be had. Close-on-exec: a wineserver
// started by one of our runs outlives it and must not keep the lock.
int LockPrefix(int how) {
  std::string path = WinePrefix() + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    (void)std::fprintf(stderr, "station: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  // A signal can interrupt the wait for another test's lock; that is no failure, so the wait
  // starts again.
  while (flock(fd, how) != 0) {
    if (errno == EINTR) continue;
    (void)std::fprintf(stderr, "station: cannot lock %s: %s\n", path.c_str(), std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// Held under Wine around each registry read (shared) and each run of a
// program (exclusive: a run takes the program's machine lock, a Global mutex
// that covers the whole prefix, so two runs at once would shut each other
// out), unless this process holds the lease (then it already has the prefix
// to itself).
class PrefixLock {
public:
  // With the lease held a second lock must not be tried: flock treats a newly opened descriptor as
  // another owner, so this process would wait for itself for ever.
  explicit PrefixLock(int how) : fd_(UnderWine() && leaseFd < 0 ? LockPrefix(how) : -1) {}
  ~PrefixLock() {
    // Closing the descriptor releases the flock; no separate unlock is needed.
    if (fd_ >= 0) close(fd_);
  }
  PrefixLock(const PrefixLock&) = delete;
  PrefixLock& operator=(const PrefixLock&) = delete;

private:
  int fd_;
};

// A unique name for caught output in the temporary folder.
std::string CaptureName() {
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string tmpl = base + "/hubfw-wine-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkstemp creates the file, which reserves the name while the run writes to name.stdout and
  // name.stderr. FinishSpawn removes those two; the reserved file itself is left to the caller.
  int fd = mkstemp(buf.data());
  if (fd >= 0) close(fd);
  return buf.data();
}

// One call of the registry mode of the Windows filterstub under Wine (the
// same 32-bit view of the registry as the program's); its output lines.
bool PrefixRegistry(const std::vector<std::string>& operations, std::vector<std::string>* lines) {
  // Takes no lock itself: RegistryValue holds a PrefixLock around it, and the calls that change a
  // value rely on the lease.
  std::vector<std::string> words = {"wine", ToolsDir() + "/filterstub.exe", "--registry"};
  words.insert(words.end(), operations.begin(), operations.end());
  std::string capture = CaptureName();
  Spawned r = Spawn(words, "", "", capture, 60);
  (void)std::remove(capture.c_str());
  if (r.exitCode != 0 || r.timedOut) {
    (void)std::fprintf(stderr, "station: filterstub --registry failed (%d): %s\n", r.exitCode,
                       r.err.c_str());
    return false;
  }
  if (lines) {
    lines->clear();
    std::string line;
    for (char c : r.out) {
      // "01000000\r\nabsent\r\n" gives the two entries "01000000" and "absent". Text after the
      // last LF is not counted as a line.
      if (c == '\r') continue;
      if (c != '\n') {
        line += c;
        continue;
      }
      lines->push_back(line);
      line.clear();
    }
  }
  return true;
}

// An empty value is written "-", so that it still fills its place among filterstub's arguments;
// PrefixValue turns "-" back into no bytes.
std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  return testfiles::Hex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Takes two digits at a time: "4100" gives the bytes 0x41 and 0x00. An odd last digit is ignored,
// and a pair that starts with no hexadecimal digit makes stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The Windows type constants as text, the form in which they go on filterstub's command line.
// nullptr marks a type not handled here, which SetRegistryValue reports and refuses.
const char* TypeNumber(const std::string& type) {
  if (type == "REG_SZ") return "1";
  if (type == "REG_BINARY") return "3";
  if (type == "REG_DWORD") return "4";
  if (type == "REG_MULTI_SZ") return "7";
  return nullptr;
}

// Guards the changes to the prefix: without the lease's exclusive lock another test process could
// read or run in the middle of one. It only checks and reports, and never takes the lock itself.
bool LeaseHeld(const char* what) {
  if (leaseFd >= 0) return true;
  (void)std::fprintf(stderr, "station: %s changes the shared Wine prefix: hold a RegistryLease\n",
                     what);
  return false;
}

// The value under Wine: its bytes, or "absent".
bool PrefixValue(const std::string& root, const std::string& key, const std::string& value,
                 std::string& bytes) {
  std::vector<std::string> lines;
  if (!PrefixRegistry({"get", root, key, value}, &lines) || lines.size() != 1) return false;
  // Three answers are told apart: "absent" is passed on as it is, "-" is an existing empty value,
  // anything else is hexadecimal. A caller has to compare with "absent" before using the bytes.
  bytes = lines[0] == "absent" ? lines[0] : lines[0] == "-" ? "" : Unhex(lines[0]);
  return true;
}

bool RemovePrefixValue(const std::string& root, const std::string& key, const std::string& value) {
  // Goes through Wine's own reg command; "/reg:32" picks the 32-bit view, the same one that
  // PrefixRegistry reads and writes.
  std::string capture = CaptureName();
  Spawned r = Spawn({"wine", "reg", "delete", root + "\\" + key, "/v", value, "/f", "/reg:32"}, "",
                    "", capture, 60);
  (void)std::remove(capture.c_str());
  if (r.exitCode == 0) return true;
  // Not there to begin with: as good as removed.
  std::string bytes;
  return PrefixValue(root, key, value, bytes) && bytes == "absent";
}

constexpr const char* PolicyKey = "Software\\Policies\\Microsoft\\Windows\\AppCompat";
// The order matters: RegistryLease saves one answer per root, and saved_[i] belongs to
// PolicyRoots[i].
const char* const PolicyRoots[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// A simulated registry value's folder, station-relative.
std::string SimulatedKeyDir(const std::string& root, const std::string& key) {
  // Each level of the key becomes a folder: "A\B" under HKEY_CURRENT_USER gives
  // "hubsim/registry/HKEY_CURRENT_USER/A/B/". The final '/' lets callers append the value's name
  // directly.
  std::string k = key;
  for (char& c : k)
    if (c == '\\') c = '/';
  return "hubsim/registry/" + root + "/" + k + "/";
}

} // namespace

// Judged by the name alone: something must stand before ".exe", and an unset HUBFW_TARGET counts
// as POSIX.
bool UnderWine() {
  std::string target = Env("HUBFW_TARGET");
  return target.size() > 4 && target.compare(target.size() - 4, 4, ".exe") == 0;
}

// "out/prog.exe" gives "out"; a target without a slash gives ".", the current directory.
std::string ToolsDir() {
  std::string target = Env("HUBFW_TARGET");
  size_t slash = target.rfind('/');
  return slash == std::string::npos ? std::string(".") : target.substr(0, slash);
}

OutsideFolder::OutsideFolder(const std::string& prefix) : dir_(testfiles::MakeTempDir(prefix)) {
  if (dir_.empty()) std::abort();
}

OutsideFolder::~OutsideFolder() { testfiles::RemoveTree(dir_); }

// Only the folder goes through ProgramPath, which needs an existing path; the name is appended
// afterwards and so may still be missing.
std::string OutsideFolder::Program(const std::string& name) const {
  return ProgramPath(dir_) + (UnderWine() ? "\\" : "/") + name;
}

std::string WinePrefix() {
  std::string prefix = Env("WINEPREFIX");
  if (prefix.empty()) prefix = ToolsDir() + "/../wineprefix";
  // LockPrefix appends ".lock" to this path. With a slash left at the end the lock file would land
  // inside the prefix, and runs that spell the prefix differently would not lock each other out.
  while (prefix.size() > 1 && prefix.back() == '/')
    prefix.pop_back();
  return prefix;
}

bool Wine32BitPrefix() {
  static int known = -1; // -1 not read yet, 0 no, 1 yes
  if (known < 0) {
    // Wine writes the bitness near the top of the prefix's system.reg.
    std::string reg = testfiles::ReadBytes(WinePrefix() + "/system.reg").substr(0, 512);
    // The leading "\n" makes the match start a line. A system.reg that is missing or lacks this
    // line counts as 64-bit, and the answer is kept for the life of the process.
    known = reg.find("\n#arch=win32") != std::string::npos ? 1 : 0;
  }
  return UnderWine() && known == 1;
}

namespace {

// The version Wine reports now to a 32-bit program without supportedOS
// entries (the Windows filterstub asks as the program does).
bool AskWineWindows(WindowsVersion& version) {
  std::string capture = CaptureName();
  Spawned r = Spawn({"wine", ToolsDir() + "/filterstub.exe", "--windows"}, "", "", capture, 60);
  (void)std::remove(capture.c_str());
  int wow64 = 0;
  // The output has to hold three numbers: "6 2 1" is read as version 6.2 under WOW64. Fewer than
  // three count as a failure.
  bool known = r.exitCode == 0 &&
               std::sscanf(r.out.c_str(), "%d %d %d", &version.major, &version.minor, &wow64) == 3;
  version.wow64 = wow64 != 0;
  return known;
}

// Wine's names of the versions (HKCU\Software\Wine, value Version) that a
// program without supportedOS entries sees as major.minor; the default first.
struct WineVersionName {
  int major, minor;
  const char* name;
};
constexpr WineVersionName WineVersions[] = {{6, 2, "win10"}, {6, 1, "win7"}, {6, 0, "vista"}};

// Sets the prefix's Windows version by Wine's name for it.
bool SetWineVersion(const char* name) {
  // Utf16 adds no terminator, so the two zero bytes that end a REG_SZ string are appended here.
  return PrefixRegistry({"set", "HKEY_CURRENT_USER", "Software\\Wine", "Version",
                         TypeNumber("REG_SZ"), Hex(Utf16(name) + std::string(2, '\0'))},
                        nullptr);
}

} // namespace

bool WineWindows(WindowsVersion& version) {
  static int known = -1; // -1 not asked yet, 0 failed, 1 known
  static WindowsVersion answer;
  // The first answer, a failure included, is kept for the whole process. ReportWindows therefore
  // calls AskWineWindows directly, to see the state after its switch.
  if (known < 0) known = AskWineWindows(answer) ? 1 : 0;
  version = answer;
  return known == 1;
}

// There are three outcomes: true with skip empty means the version is in place, true with skip
// filled means this prefix cannot run the case, false means the switch failed. A caller has to
// look at both the result and skip.
bool RegistryLease::ReportWindows(int major, int minor, bool wow64, std::string& skip) {
  skip.clear();
  if (!UnderWine()) return true;
  const WineVersionName* found = nullptr;
  for (const WineVersionName& v : WineVersions)
    if (v.major == major && v.minor == minor) found = &v;
  if (!found) {
    skip = "no Wine prefix can present Windows " + std::to_string(major) + "." +
           std::to_string(minor) + " to this program (no supportedOS entries in its manifest)";
    return true;
  }
  // Equal values are the contradiction: WOW64 wanted (true) in a 32-bit prefix (true), or not
  // wanted (false) in a 64-bit one (false). The bitness of a prefix is fixed, so no switch could
  // help.
  if (wow64 == Wine32BitPrefix()) {
    skip = wow64 ? "this 32-bit Wine prefix has no WOW64; the 64-bit prefix runs this case"
                 : "this 64-bit Wine prefix runs the program under WOW64; the 32-bit prefix "
                   "(the wine32. tests) runs this case";
    return true;
  }
  // Set before the attempt, so that the destructor puts the default back even when the switch
  // fails halfway.
  versionChanged_ = true;
  WindowsVersion now;
  if (!SetWineVersion(found->name) || !AskWineWindows(now)) {
    skip = "the prefix's Windows version could not be set";
    return false;
  }
  // Asks Wine again instead of relying on the written value, so a test never goes on under another
  // version than it named.
  if (now.major != major || now.minor != minor || now.wow64 != wow64) {
    skip = "Wine reports " + std::to_string(now.major) + "." + std::to_string(now.minor) +
           " after switching to " + found->name;
    return false;
  }
  return true;
}

RegistryLease::RegistryLease() {
  if (!UnderWine()) return;
  // Taking the lock again would block for ever on this process's own lock, so the mistake ends the
  // test at once.
  if (leaseFd >= 0) {
    (void)std::fprintf(stderr, "station: a second RegistryLease in one test\n");
    std::abort();
  }
  // The lock comes before the values are saved; otherwise another test's temporary change could be
  // taken for the state to restore.
  leaseFd = LockPrefix(LOCK_EX);
  if (leaseFd < 0) std::abort();
  std::vector<std::string> ops;
  for (const char* root : PolicyRoots)
    ops.insert(ops.end(), {"get", root, PolicyKey, "DisablePCA"});
  // Without exactly one answer per root the pairing with PolicyRoots is lost. An empty saved_
  // makes the destructor leave DisablePCA alone.
  if (!PrefixRegistry(ops, &saved_) || saved_.size() != 2) saved_.clear();
}

RegistryLease::~RegistryLease() {
  if (!UnderWine()) return;
  // UpperFilters is written back whether or not the test changed it, so this needs no record of
  // the changes.
  std::vector<std::string> ops = {
      "set",          "HKEY_LOCAL_MACHINE",       UsbClassKey,
      "UpperFilters", TypeNumber("REG_MULTI_SZ"), Hex(MultiString({"hx457filter"}))};
  std::vector<const char*> absent;
  // An absent value cannot be set back, only deleted, so its root is kept for RemovePrefixValue. A
  // saved one is already in filterstub's hexadecimal form and goes back unchanged.
  for (size_t i = 0; i < saved_.size(); ++i) {
    if (saved_[i] == "absent")
      absent.push_back(PolicyRoots[i]);
    else
      ops.insert(ops.end(), {"set", PolicyRoots[i], PolicyKey, "DisablePCA",
                             TypeNumber("REG_DWORD"), saved_[i]});
  }
  bool ok = PrefixRegistry(ops, nullptr);
  // The call stands before "&& ok" here and in the loop below, so each step still runs after an
  // earlier one has failed.
  if (versionChanged_) ok = SetWineVersion(WineVersions[0].name) && ok;
  for (const char* root : absent)
    ok = RemovePrefixValue(root, PolicyKey, "DisablePCA") && ok;
  if (!ok) (void)std::fprintf(stderr, "station: the Wine prefix's registry was NOT restored\n");
  // Unlocks last: another test may enter the prefix from here on and must find it restored.
  close(leaseFd);
  leaseFd = -1;
}

Station::Station() {
  dir_ = testfiles::MakeTempDir("hubfw-station-");
  if (dir_.empty()) std::abort();
  fs::create_directories(dir_ + "/hubsim");
  // The simulated registry only: under Wine the prefix has it already.
  std::string dir = SimulatedKeyDir("HKEY_LOCAL_MACHINE", UsbClassKey);
  WriteFile(dir + "UpperFilters", MultiString({"hx457filter"}));
  WriteFile(dir + "UpperFilters.type", "REG_MULTI_SZ");
}

Station::~Station() {
  // The variable keeps the folder for a look at what a failed run left there.
  if (!Env("HUBFW_KEEP_STATIONS").empty()) return;
  testfiles::RemoveTree(dir_);
}

std::string Station::Path(const std::string& rel) const { return dir_ + "/" + rel; }

void Station::WriteFile(const std::string& rel, const std::string& bytes) const {
  if (testfiles::WriteBytes(Path(rel), bytes)) return;
  (void)std::fprintf(stderr, "station: cannot write %s\n", Path(rel).c_str());
  std::abort();
}

std::string Station::ReadFile(const std::string& rel) const {
  return testfiles::ReadBytes(Path(rel));
}

bool Station::Exists(const std::string& rel) const { return fs::exists(Path(rel)); }

void Station::Remove(const std::string& rel) const {
  // Errors are swallowed and a missing path is fine; RemoveRegistryValue therefore checks with
  // Exists afterwards. A folder goes with its contents.
  std::error_code ec;
  fs::remove_all(Path(rel), ec);
}

void Station::SetBench(const nlohmann::json& bench) const {
  WriteFile("hubsim/bench.json", bench.dump(2) + "\n");
}

nlohmann::json Station::Bench() const {
  // Exceptions are switched off: a missing or malformed file gives a discarded value, which the
  // caller can test with is_discarded().
  return nlohmann::json::parse(ReadFile("hubsim/bench.json"), nullptr, false);
}

std::vector<nlohmann::json> Station::Journal() const {
  return testfiles::ReadJournal(Path("hubsim/journal.jsonl"));
}

std::vector<std::string> Station::Calls() const {
  std::vector<std::string> calls;
  // An entry without "call" adds an empty string, so the positions match those of Journal().
  for (const nlohmann::json& call : Journal())
    calls.push_back(call.value("call", ""));
  return calls;
}

bool Station::SetRegistryValue(const std::string& root, const std::string& key,
                               const std::string& value, const std::string& bytes,
                               const std::string& type) const {
  if (UnderWine()) {
    const char* number = TypeNumber(type);
    if (!number) {
      (void)std::fprintf(stderr, "station: unknown registry type %s\n", type.c_str());
      return false;
    }
    // The lease is checked first, so nothing is started in the prefix without it.
    return LeaseHeld("SetRegistryValue") &&
           PrefixRegistry({"set", root, key, value, number, Hex(bytes)}, nullptr);
  }
  std::string dir = SimulatedKeyDir(root, key);
  // A simulated value is a pair of files, the bytes under its own name and the type beside it in
  // ".type"; RemoveRegistryValue has to delete both.
  WriteFile(dir + value, bytes);
  WriteFile(dir + value + ".type", type);
  return true;
}

bool Station::RemoveRegistryValue(const std::string& root, const std::string& key,
                                  const std::string& value) const {
  if (UnderWine()) return LeaseHeld("RemoveRegistryValue") && RemovePrefixValue(root, key, value);
  std::string dir = SimulatedKeyDir(root, key);
  Remove(dir + value);
  Remove(dir + value + ".type");
  return !Exists(dir + value);
}

std::string Station::RegistryValue(const std::string& root, const std::string& key,
                                   const std::string& value) const {
  if (UnderWine()) {
    // Does nothing while this process holds the lease, so a test can read back its own change
    // without blocking itself.
    PrefixLock lock(LOCK_SH);
    std::string bytes;
    // A failed read, a missing value and an empty one all come back as an empty string.
    if (!PrefixValue(root, key, value, bytes) || bytes == "absent") return "";
    return bytes;
  }
  return ReadFile(SimulatedKeyDir(root, key) + value);
}

std::string LibraryFile(const std::string& name) {
  return UnderWine() ? name + ".dll" : "lib" + name + ".so";
}

std::string ProgramPath(const std::string& hostPath) {
  // canonical throws when the path does not exist, so a folder must be made before it is asked for
  // here.
  std::string path = fs::canonical(hostPath).string();
  return UnderWine() ? WinePath(path) : path;
}

std::string Station::ProgramDir() const { return ProgramPath(dir_); }

RunResult Station::Run(const std::vector<std::string>& args, int timeoutSeconds) const {
  return RunProgram(Env("HUBFW_TARGET"), args, timeoutSeconds);
}

RunResult Station::RunCheck(const std::vector<std::string>& args, int timeoutSeconds) const {
  return RunCheckIn(".", args, timeoutSeconds);
}

RunResult Station::RunCheckIn(const std::string& rel, const std::vector<std::string>& args,
                              int timeoutSeconds) const {
  // Without a target ToolsDir would fall back to "."; the empty program makes RunProgram return
  // its error result instead of running a stray HubFWCheck from there.
  if (Env("HUBFW_TARGET").empty()) return RunProgram("", args, timeoutSeconds);
  std::vector<std::string> words{ToolsDir() + (UnderWine() ? "/HubFWCheck.exe" : "/HubFWCheck")};
  words.insert(words.end(), args.begin(), args.end());
  return RunCommandIn(rel == "." ? dir_ : Path(rel), words, timeoutSeconds);
}

std::string Station::FolderOfLength(size_t length) const {
  std::string rel = "start";
  fs::create_directories(Path(rel));
  // Measured on the program's form of the path, since "Z:" makes it two characters longer under
  // Wine than on the host.
  size_t now = ProgramPath(Path(rel)).size();
  while (now < length) {
    size_t remaining = length - now;
    // Each round adds a '/' and a name. From 30 to 132 characters, 102 remain: a name of 100 would
    // leave 1, too little for a '/' and a letter, so it is cut to 99. That makes 130, and the last
    // round adds "/p".
    size_t name = remaining - 1 < 100 ? remaining - 1 : 100;
    if (remaining - (name + 1) == 1) --name; // a last component needs two characters
    rel += '/';
    rel.append(name, 'p');
    fs::create_directories(Path(rel));
    now = ProgramPath(Path(rel)).size();
  }
  return rel;
}

RunResult Station::RunProgram(const std::string& target, const std::vector<std::string>& args,
                              int timeoutSeconds) const {
  // exitCode keeps its default of -1, which no ended process gives, so a missing target cannot
  // pass for a run.
  if (target.empty()) {
    RunResult result;
    result.err = "HUBFW_TARGET is not set";
    return result;
  }
  std::vector<std::string> words{target};
  words.insert(words.end(), args.begin(), args.end());
  return RunCommand(words, timeoutSeconds);
}

std::string Station::CopyProgram() const {
  std::string target = Env("HUBFW_TARGET");
  std::string copy = dir_ + "/" + fs::path(target).filename().string();
  std::error_code ec;
  fs::copy_file(target, copy, fs::copy_options::overwrite_existing, ec);
  if (ec)
    (void)std::fprintf(stderr, "station: cannot copy %s: %s\n", target.c_str(),
                       ec.message().c_str());
  // The path is returned even when the copy failed; the reason is then only on standard error.
  return copy;
}

namespace {

// The words that run command in a station: under Wine through wine.
std::vector<std::string> CommandWords(const std::vector<std::string>& command) {
  std::vector<std::string> words;
  if (UnderWine()) words.push_back("wine");
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

RunResult ResultOf(const Spawned& r) {
  RunResult result;
  result.exitCode = r.exitCode;
  result.signal = r.signal;
  result.rawOut = r.out;
  result.out = Readable(r.out);
  // A run killed at its deadline shows up as exit code 137 and signal 9, with "timed out" as the
  // first line of err before whatever it wrote itself.
  result.err = (r.timedOut ? "timed out\n" : "") + r.err;
  return result;
}

} // namespace

std::string Station::MachineDirForProgram() const {
  return UnderWine() ? WinePath(dir_ + "/hubsim") : dir_ + "/hubsim";
}

RunResult Station::RunIn(const std::string& rel, const std::vector<std::string>& args,
                         int timeoutSeconds) const {
  std::string target = Env("HUBFW_TARGET");
  if (target.empty()) return RunProgram("", args, timeoutSeconds);
  std::vector<std::string> words{target};
  words.insert(words.end(), args.begin(), args.end());
  return RunCommandIn(Path(rel), words, timeoutSeconds);
}

RunResult Station::RunCommand(const std::vector<std::string>& command, int timeoutSeconds) const {
  return RunCommandIn(dir_, command, timeoutSeconds);
}

RunResult Station::RunCommandIn(const std::string& cwd, const std::vector<std::string>& command,
                                int timeoutSeconds) const {
  // Held until Spawn has returned, so the program has ended before another test may start one in
  // this prefix.
  PrefixLock lock(LOCK_EX);
  // With dir_ as the capture name the output lands in "<dir_>.stdout" and "<dir_>.stderr", beside
  // the station folder and not in it, so FilesOf does not see it. The names are fixed, so one
  // station can have only one waited run at a time; StartCommand uses CaptureName and does not
  // collide with it.
  return ResultOf(Spawn(CommandWords(command), cwd, MachineDirForProgram(), dir_, timeoutSeconds));
}

struct Running::State {
  Child child;
  bool finished = false;
  Spawned result;
};

Running::Running() : state_(std::make_unique<State>()) {}

// No run outlives its Running. Locals are destroyed in reverse order, so one declared after the
// lease and the Station ends before the registry is restored and the folder removed.
Running::~Running() { (void)Wait(); }

namespace {

// Finishes a started run once; its capture file (CaptureName's) goes with it.
void Finish(Child& child, bool wait, bool& finished, Spawned& result) {
  // The child can be reaped only once and its output files are gone afterwards, so later calls
  // leave the stored result alone. This lets Ended and Wait be called in any order and repeatedly.
  if (finished) return;
  finished = FinishSpawn(child, wait, result);
  if (finished && !child.capture.empty()) (void)std::remove(child.capture.c_str());
}

} // namespace

bool Running::Ended() {
  Finish(state_->child, false, state_->finished, state_->result);
  return state_->finished;
}

RunResult Running::Wait() {
  Finish(state_->child, true, state_->finished, state_->result);
  return ResultOf(state_->result);
}

std::unique_ptr<Running> Station::Start(const std::vector<std::string>& args,
                                        int timeoutSeconds) const {
  std::vector<std::string> command{Env("HUBFW_TARGET")};
  command.insert(command.end(), args.begin(), args.end());
  return StartCommand(command, timeoutSeconds);
}

std::unique_ptr<Running> Station::StartCommand(const std::vector<std::string>& command,
                                               int timeoutSeconds) const {
  // make_unique cannot reach the private constructor; only Station, as a friend, may call it.
  auto running = std::unique_ptr<Running>(new Running());
  // A PrefixLock would end with this function while the run goes on, so the lease has to cover it.
  // The lease also lets a second run start meanwhile, because RunCommandIn then takes no lock.
  if (UnderWine() && !LeaseHeld("Start")) {
    running->state_->result.err = "Start under Wine needs a RegistryLease";
    // Marked as finished with no child, so Ended and Wait return this result at once.
    running->state_->finished = true;
    return running;
  }
  running->state_->child = StartSpawn(CommandWords(command), dir_, MachineDirForProgram(),
                                      CaptureName(), timeoutSeconds);
  return running;
}

// Puts a zero byte after each character: "ab" becomes 61 00 62 00. That is right for ASCII only,
// as the bytes of a longer UTF-8 character would be split up.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

std::map<std::string, std::string> FilesOf(const Station& s) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(s.Dir())) {
    std::string rel = fs::relative(entry.path(), s.Dir()).generic_string();
    // The journal grows with the simulator's calls, so keeping it would make two snapshots differ
    // even when a run left the other files alone.
    if (rel == "hubsim/journal.jsonl") continue;
    files[rel] = entry.is_regular_file() ? testfiles::ReadBytes(entry.path().string()) : "<dir>";
  }
  return files;
}

std::string MultiString(const std::vector<std::string>& strings) {
  std::string out;
  for (const std::string& s : strings)
    out += Utf16(s) + std::string(2, '\0');
  // This extra empty string ends the list: {"ab"} gives 4 bytes of text, 2 for its terminator and
  // 2 here, 8 in all. An empty list gives just these two zero bytes.
  out += std::string(2, '\0');
  return out;
}

} // namespace station
