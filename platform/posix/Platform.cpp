// The simulated Windows: paths with backslashes and case-insensitive lookup,
// wildcard search, console colours as ANSI codes on a terminal, a registry of
// folders and files, version and WOW64 from bench.json, child processes.
// All machine state lives in the folder HUBSIM_DIR, resolved once.
#include "platform/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

extern char** environ;

namespace platform {

namespace {

// Windows' path limit, terminating zero included.
constexpr size_t WinMaxPath = 260;

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// The simulated machine folder, made absolute at its first use (Startup),
// because the program changes its current directory later.
const std::string& MachineDir() {
  static const std::string dir = [] {
    const char* env = std::getenv("HUBSIM_DIR");
    std::string d = (env && *env) ? env : "hubsim";
    if (d[0] != '/') {
      std::string cwd = CurrentDirectory();
      if (!cwd.empty()) d = (cwd == "/" ? cwd : cwd + "/") + d;
    }
    return d;
  }();
  return dir;
}

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Splits at '/', dropping empty components.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// The entry of dir whose name equals name without regard to case; when
// several differ only in case, the smallest, so the answer does not depend
// on the folder's order. Empty when there is none.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (found.empty() || found > e->d_name))
      found = e->d_name;
  }
  closedir(d);
  return found;
}

// One component below dir: as written when it exists, else the entry that
// matches it without regard to case, else as written (a name to create).
std::string ResolveIn(const std::string& dir, const std::string& part) {
  std::string candidate = Join(dir, part);
  if (part == "." || part == ".." || Exists(candidate)) return candidate;
  std::string real = FindNoCase(dir.empty() ? "." : dir, part);
  return real.empty() ? candidate : Join(dir, real);
}

// A Windows path as the program builds it, made a host path: backslashes
// become slashes, repeated separators fold, and each component that does not
// exist as written is looked up without regard to case, as on NTFS.
std::string HostPath(const char* winPath) {
  std::string in(winPath);
  std::replace(in.begin(), in.end(), '\\', '/');
  std::string out = (!in.empty() && in[0] == '/') ? "/" : "";
  for (const std::string& part : Components(in))
    out = ResolveIn(out, part);
  return out.empty() ? std::string(".") : out;
}

// '*' any run of characters, '?' exactly one; letters without regard to case.
bool WildMatch(const char* pat, const char* s) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*pat == '*') {
      star = pat++;
      resume = s;
    } else if (*pat == '?' || (*pat && std::toupper(static_cast<unsigned char>(*pat)) ==
                                           std::toupper(static_cast<unsigned char>(*s)))) {
      ++pat;
      ++s;
    } else if (star) {
      pat = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*')
    ++pat;
  return !*pat;
}

bool IsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// --- bench.json ---

nlohmann::json ReadWindowsBench() {
  std::string path = MachineDir() + "/bench.json";
  if (!IsRegularFile(path)) return nlohmann::json::object();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nlohmann::json::object();
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  std::fclose(f);
  nlohmann::json bench = nlohmann::json::parse(text, nullptr, false);
  if (!bench.is_object()) return nlohmann::json::object();
  auto w = bench.find("windows");
  if (w == bench.end() || !w->is_object()) return nlohmann::json::object();
  return *w;
}

// A non-negative JSON integer or a "0x" hexadecimal string of 32 bits.
bool BenchNumber(const nlohmann::json& obj, const char* name, uint32_t& value) {
  auto it = obj.find(name);
  if (it == obj.end()) return false;
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<uint32_t>(v);
    return true;
  }
  if (!it->is_string()) return false;
  const std::string& s = it->get_ref<const std::string&>();
  if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  uint32_t v = 0;
  for (size_t i = 2; i < s.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 16 +
        static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(s[i]))
                                  ? s[i] - '0'
                                  : std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 10);
  }
  value = v;
  return true;
}

// --- registry ---

const char* RootName(RegRoot root) {
  return root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// A key or value name that the folder layout can hold: not empty, no host
// separator, not "." or "..", and no value name that would pass for a type file.
bool StorableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool StorableValueName(const char* value) {
  std::string v(value);
  if (!StorableName(v)) return false;
  return v.size() < 5 || strcasecmp(v.c_str() + v.size() - 5, ".type") != 0;
}

// The folder of a key, each component matched without regard to case; with
// create, missing folders are made (keeping the case as written). Empty when
// the key cannot be held or (without create) does not exist.
std::string KeyDir(RegRoot root, const char* key, bool create) {
  std::string k(key);
  if (k.find('/') != std::string::npos) return std::string();
  std::replace(k.begin(), k.end(), '\\', '/');
  std::vector<std::string> parts = Components(k);
  for (const std::string& p : parts)
    if (!StorableName(p)) return std::string();
  std::string dir = MachineDir();
  if (create) {
    // The machine folder itself, made like mkdir -p.
    for (size_t i = 1; i <= dir.size(); ++i) {
      if (i == dir.size() || dir[i] == '/') {
        std::string sofar = dir.substr(0, i);
        if (mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) return std::string();
      }
    }
  }
  std::vector<std::string> all{"registry", RootName(root)};
  all.insert(all.end(), parts.begin(), parts.end());
  for (const std::string& p : all) {
    dir = ResolveIn(dir, p);
    if (IsDirectory(dir)) continue;
    if (!create || mkdir(dir.c_str(), 0777) != 0) return std::string();
  }
  return dir;
}

bool WriteWhole(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return (std::fclose(f) == 0) && ok;
}

// Creates (or opens) the key and writes the value's data file and its type
// file; a value that exists under another case keeps its name.
bool WriteValue(RegRoot root, const char* key, const char* value, const void* data, size_t size,
                const char* typeName) {
  if (!key || !value || !StorableValueName(value)) return false;
  std::string dir = KeyDir(root, key, true);
  if (dir.empty()) return false;
  std::string file = ResolveIn(dir, value);
  return !IsDirectory(file) && WriteWhole(file, data, size) &&
         WriteWhole(file + ".type", typeName, std::strlen(typeName));
}

// --- processes ---

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: up to the first blank outside quotes; quotes only group,
// backslashes are plain characters.
const char* SplitProgramName(const char* p, std::string& word) {
  bool quoted = false;
  for (; *p && (quoted || !IsBlank(*p)); ++p) {
    if (*p == '"')
      quoted = !quoted;
    else
      word += *p;
  }
  return p;
}

// One argument: 2n backslashes before a quote give n backslashes and the
// quote toggles the quoted span; 2n+1 give n and a literal quote; other
// backslashes are plain; "" inside a quoted span is a literal quote.
const char* SplitArgument(const char* p, std::string& word) {
  bool quoted = false;
  while (*p && (quoted || !IsBlank(*p))) {
    if (*p == '\\') {
      size_t n = 0;
      while (*p == '\\')
        ++n, ++p;
      if (*p == '"') {
        word.append(n / 2, '\\');
        if (n % 2) word += '"', ++p;
      } else {
        word.append(n, '\\');
      }
    } else if (*p == '"') {
      if (quoted && p[1] == '"') {
        word += '"';
        p += 2;
      } else {
        quoted = !quoted;
        ++p;
      }
    } else {
      word += *p++;
    }
  }
  return p;
}

// A command line split into words as the Windows C runtime does.
std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> words;
  const char* p = line;
  while (IsBlank(*p))
    ++p;
  if (!*p) return words;
  words.emplace_back();
  p = SplitProgramName(p, words.back());
  for (;;) {
    while (IsBlank(*p))
      ++p;
    if (!*p) break;
    words.emplace_back();
    p = SplitArgument(p, words.back());
  }
  return words;
}

std::string ProgramDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

bool IsExecutable(const std::string& p) { return IsRegularFile(p) && access(p.c_str(), X_OK) == 0; }

// The names tried for a program word: as written, and with ".exe" appended
// when its last component has no extension (as Windows appends it).
std::vector<std::string> ProgramNames(const std::string& word) {
  std::vector<std::string> names{word};
  size_t slash = word.find_last_of("/\\");
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (word.find('.', base) == std::string::npos) names.push_back(word + ".exe");
  return names;
}

// The first word of a command line: a path is taken as it is (relative to
// the current directory); a bare name is looked up in the program's own
// folder, then the current directory, then PATH, each without regard to case.
std::string ResolveProgram(const std::string& word) {
  if (word.empty()) return std::string();
  std::vector<std::string> names = ProgramNames(word);
  if (word.find_first_of("/\\") != std::string::npos) {
    for (const std::string& n : names) {
      std::string p = HostPath(n.c_str());
      if (IsExecutable(p)) return p;
    }
    return std::string();
  }
  std::vector<std::string> dirs{ProgramDir(), "."};
  if (const char* path = std::getenv("PATH")) {
    std::string all(path);
    size_t i = 0;
    while (i <= all.size()) {
      size_t j = all.find(':', i);
      if (j == std::string::npos) j = all.size();
      if (j > i) dirs.push_back(all.substr(i, j - i));
      i = j + 1;
    }
  }
  for (const std::string& d : dirs) {
    if (d.empty()) continue;
    for (const std::string& n : names) {
      std::string p = ResolveIn(d, n);
      if (IsExecutable(p)) return p;
    }
  }
  return std::string();
}

} // namespace

struct FindState {
  std::vector<std::string> names;
  size_t next = 0;
};

// A standard stream that the caller closed is opened on /dev/null, so that
// no file the program opens later takes its descriptor (a closed standard
// input would otherwise let the pause read from that file, a closed standard
// output would let console text land in it).
void Startup() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  (void)MachineDir();
}

// --- console ---

void* StdOutHandle() { return stdout; }

void SetTextAttribute(void*, uint16_t attribute) {
  std::fflush(stdout);
  if (!IsTerminal()) return;
  if (attribute == 0x07) {
    std::fputs("\x1b[0m", stdout);
  } else {
    // Windows bits: 1 blue, 2 green, 4 red, 8 bright; ANSI: 1 red, 2 green, 4 blue.
    auto ansi = [](unsigned w) { return ((w & 1) ? 4u : 0u) | (w & 2) | ((w & 4) ? 1u : 0u); };
    unsigned fg = attribute & 0x0F, bg = (attribute >> 4) & 0x0F;
    std::printf("\x1b[0;%u;%um", ((fg & 8) ? 90u : 30u) + ansi(fg),
                ((bg & 8) ? 100u : 40u) + ansi(bg));
  }
  std::fflush(stdout);
}

void ClearScreen() {
  std::fflush(stdout);
  if (!IsTerminal()) return;
  std::fputs("\x1b[H\x1b[2J", stdout);
  std::fflush(stdout);
}

// On a terminal the key is taken at once and not echoed, as on the Windows
// console; elsewhere one byte of input is taken, none at its end.
void Pause() {
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  termios saved;
  bool terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char c;
  while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// --- files ---

std::FILE* OpenFile(const char* path, const char* mode) {
  if (!path || !*path) return nullptr;
  std::string host = HostPath(path);
  if (IsDirectory(host)) return nullptr;
  return std::fopen(host.c_str(), mode);
}

bool RemoveFile(const char* path) {
  if (!path || !*path) return false;
  std::string host = HostPath(path);
  if (IsDirectory(host)) return false;
  return unlink(host.c_str()) == 0;
}

FindState* FindFirst(const char* pattern, std::string& name) {
  if (!pattern || !*pattern) return nullptr;
  std::string p(pattern);
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t slash = p.rfind('/');
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string hostDir;
  if (slash == std::string::npos)
    hostDir = ".";
  else if (slash == 0)
    hostDir = "/";
  else
    hostDir = HostPath(p.substr(0, slash).c_str());
  if (mask.empty()) return nullptr;
  DIR* d = opendir(hostDir.c_str());
  if (!d) return nullptr;
  auto* state = new FindState;
  while (dirent* e = readdir(d)) {
    if (WildMatch(mask.c_str(), e->d_name)) state->names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(state->names.begin(), state->names.end(),
            [](const std::string& a, const std::string& b) {
              std::string ua = Upper(a), ub = Upper(b);
              return ua != ub ? ua < ub : a < b;
            });
  if (state->names.empty()) {
    delete state;
    return nullptr;
  }
  name = state->names[state->next++];
  return state;
}

bool FindNext(FindState* search, std::string& name) {
  if (!search || search->next >= search->names.size()) return false;
  name = search->names[search->next++];
  return true;
}

void FindEnd(FindState* search) { delete search; }

// Like GetCurrentDirectoryA with a MAX_PATH buffer: a longer path fails.
bool GetCurrentDir(std::string& path) {
  std::string cwd = CurrentDirectory();
  if (cwd.empty() || cwd.size() >= WinMaxPath) return false;
  path = cwd;
  return true;
}

bool SetCurrentDir(const char* path) {
  if (!path || !*path) return false;
  return chdir(HostPath(path).c_str()) == 0;
}

// --- registry ---

bool RegReadValue(RegRoot root, const char* key, const char* value, size_t maxBytes,
                  std::vector<uint8_t>& data) {
  if (!key || !value || !StorableValueName(value)) return false;
  std::string dir = KeyDir(root, key, false);
  if (dir.empty()) return false;
  std::string file = ResolveIn(dir, value);
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return false;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  // A value that grew meanwhile is longer than the limit or than the buffer.
  bool longer = std::fgetc(f) != EOF;
  std::fclose(f);
  if (got != bytes.size() || longer) return false;
  data = std::move(bytes);
  return true;
}

bool RegSetDword(RegRoot root, const char* key, const char* value, uint32_t data) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8),
                            static_cast<uint8_t>(data >> 16), static_cast<uint8_t>(data >> 24)};
  return WriteValue(root, key, value, bytes, sizeof bytes, "REG_DWORD");
}

bool RegWriteValue(RegRoot root, const char* key, const char* value,
                   const std::vector<uint8_t>& data, RegType type) {
  const char* name = type == RegType::Sz       ? "REG_SZ"
                     : type == RegType::Binary ? "REG_BINARY"
                     : type == RegType::Dword  ? "REG_DWORD"
                                               : "REG_MULTI_SZ";
  return WriteValue(root, key, value, data.data(), data.size(), name);
}

// --- system ---

bool GetOsVersion(uint32_t& major, uint32_t& minor) {
  nlohmann::json windows = ReadWindowsBench();
  major = 6;
  minor = 2;
  BenchNumber(windows, "major", major);
  BenchNumber(windows, "minor", minor);
  return true;
}

bool RunsUnderWow64() {
  nlohmann::json windows = ReadWindowsBench();
  auto it = windows.find("wow64");
  if (it != windows.end() && it->is_boolean()) return it->get<bool>();
  uint32_t flag = 0;
  if (BenchNumber(windows, "wow64", flag)) return flag != 0;
  return true;
}

bool RunHidden(const char* commandLine, uint32_t& exitCode) {
  if (!commandLine) return false;
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return false;
  std::string program = ResolveProgram(words[0]);
  if (program.empty()) return false;
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (WIFEXITED(status))
    exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
  else
    exitCode = 1;
  return true;
}

// The simulated code page is Latin-1: units up to 0xFF map to themselves,
// any other unit (a surrogate pair counting as one) becomes '?'.
std::string WideToAnsi(const uint8_t* utf16le, size_t byteCount) {
  std::string out;
  if (!utf16le) return out;
  size_t units = byteCount / 2;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    unsigned unit = utf16le[2 * i] | (utf16le[2 * i + 1] << 8);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      unsigned next = utf16le[2 * i + 2] | (utf16le[2 * i + 3] << 8);
      if (next >= 0xDC00 && next < 0xE000) ++i;
    }
    out += unit < 0x100 ? static_cast<char>(unit) : '?';
  }
  return out;
}

// POSIX keeps 8 bits of the status: the low byte, except that a nonzero
// status whose low byte is 0 exits 255 so that a failure never reads as 0.
int ExitCodeFor(int32_t status) {
  int low = static_cast<int>(static_cast<uint32_t>(status) & 0xFF);
  return (status != 0 && low == 0) ? 255 : low;
}

} // namespace platform
