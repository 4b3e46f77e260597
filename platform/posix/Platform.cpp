// The simulated Windows: paths with backslashes and case-insensitive lookup,
// wildcard search, console colours as ANSI codes on a terminal, a registry of
// folders and files, version and WOW64 from bench.json, child processes.
#include "platform/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

extern char** environ;

namespace platform {

namespace {

std::string& MachineDir() {
  static std::string dir = [] {
    const char* env = std::getenv("HUBSIM_DIR");
    std::string d = (env && *env) ? env : "hubsim";
    if (d[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) d = std::string(cwd) + "/" + d;
    }
    return d;
  }();
  return dir;
}

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Looks a name up in dir without regard to case; empty when absent.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// A Windows path as the program builds it, made a host path: backslashes
// become slashes, repeated separators fold, and each component that does not
// exist as written is looked up without regard to case.
std::string HostPath(const char* winPath) {
  std::string in(winPath);
  std::replace(in.begin(), in.end(), '\\', '/');
  std::string out;
  size_t i = 0;
  if (!in.empty() && in[0] == '/') {
    out = "/";
    i = 1;
  }
  while (i <= in.size()) {
    size_t j = in.find('/', i);
    if (j == std::string::npos) j = in.size();
    std::string part = in.substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    std::string base = out;
    std::string candidate = base.empty() ? part : (base.back() == '/' ? base + part : base + "/" + part);
    if (part != "." && part != ".." && !Exists(candidate)) {
      std::string real = FindNoCase(base.empty() ? "." : base, part);
      if (!real.empty())
        candidate = base.empty() ? real : (base.back() == '/' ? base + real : base + "/" + real);
    }
    out = candidate;
  }
  return out.empty() ? std::string(".") : out;
}

bool WildMatch(const char* pat, const char* s) {
  if (!*pat) return !*s;
  if (*pat == '*') return WildMatch(pat + 1, s) || (*s && WildMatch(pat, s + 1));
  if (!*s) return false;
  if (*pat == '?' ||
      std::toupper(static_cast<unsigned char>(*pat)) == std::toupper(static_cast<unsigned char>(*s)))
    return WildMatch(pat + 1, s + 1);
  return false;
}

bool IsTerminal() { return isatty(STDOUT_FILENO) == 1; }

nlohmann::json ReadBench() {
  std::ifstream in(MachineDir() + "/bench.json", std::ios::binary);
  if (!in) return nlohmann::json::object();
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

std::string RegistryPath(RegRoot root, const char* key) {
  std::string k(key);
  std::replace(k.begin(), k.end(), '\\', '/');
  return MachineDir() + "/registry/" +
         (root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") + "/" + k;
}

// Windows command-line splitting (backslashes before quotes, quoted spans).
std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> words;
  const char* p = line;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string w;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '\\') {
        size_t n = 0;
        while (*p == '\\') ++n, ++p;
        if (*p == '"') {
          w.append(n / 2, '\\');
          if (n % 2) w += '"', ++p;
        } else {
          w.append(n, '\\');
        }
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {
          w += '"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        w += *p++;
      }
    }
    words.push_back(w);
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

bool IsExecutable(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// The first word of a command line: the program's folder, the current
// directory, then PATH; each without regard to case.
std::string ResolveProgram(const std::string& word) {
  if (word.find('/') != std::string::npos || word.find('\\') != std::string::npos) {
    std::string p = HostPath(word.c_str());
    return IsExecutable(p) ? p : std::string();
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
    std::string direct = d + "/" + word;
    if (IsExecutable(direct)) return direct;
    std::string real = FindNoCase(d, word);
    if (!real.empty() && IsExecutable(d + "/" + real)) return d + "/" + real;
  }
  return std::string();
}

} // namespace

struct FindState {
  std::vector<std::string> names;
  size_t next = 0;
};

void Startup() { (void)MachineDir(); }

void* StdOutHandle() { return stdout; }

void SetTextAttribute(void*, uint16_t attribute) {
  std::fflush(stdout);
  if (!IsTerminal()) return;
  if (attribute == 0x07) {
    std::fputs("\x1b[0m", stdout);
  } else {
    auto ansi = [](unsigned w) { return ((w & 1) ? 4 : 0) | (w & 2) | ((w & 4) ? 1 : 0); };
    unsigned fg = attribute & 0x0F, bg = (attribute >> 4) & 0x0F;
    std::printf("\x1b[0;%u;%um", ((fg & 8) ? 90u : 30u) + ansi(fg), ((bg & 8) ? 100u : 40u) + ansi(bg));
  }
  std::fflush(stdout);
}

void ClearScreen() {
  std::fflush(stdout);
  if (!IsTerminal()) return;
  std::fputs("\x1b[H\x1b[2J", stdout);
  std::fflush(stdout);
}

void Pause() {
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  char c;
  (void)!read(STDIN_FILENO, &c, 1);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

std::FILE* OpenFile(const char* path, const char* mode) {
  if (!path || !*path) return nullptr;
  std::string host = HostPath(path);
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return std::fopen(host.c_str(), mode);
}

bool RemoveFile(const char* path) {
  if (!path || !*path) return false;
  return unlink(HostPath(path).c_str()) == 0;
}

FindState* FindFirst(const char* pattern, std::string& name) {
  std::string p(pattern);
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string hostDir = dir.empty() ? "/" : HostPath(dir.c_str());
  DIR* d = opendir(hostDir.c_str());
  if (!d) return nullptr;
  auto* state = new FindState;
  while (dirent* e = readdir(d)) {
    if (WildMatch(mask.c_str(), e->d_name)) state->names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(state->names.begin(), state->names.end(), [](const std::string& a, const std::string& b) {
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

bool GetCurrentDir(std::string& path) {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return false;
  path = buf;
  return true;
}

bool SetCurrentDir(const char* path) { return chdir(HostPath(path).c_str()) == 0; }

bool RegReadValue(RegRoot root, const char* key, const char* value, size_t maxBytes,
                  std::vector<uint8_t>& data) {
  std::string keyDir = RegistryPath(root, key);
  struct stat st;
  if (stat(keyDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::ifstream in(keyDir + "/" + value, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > maxBytes) return false;
  data = std::move(bytes);
  return true;
}

bool RegSetDword(RegRoot root, const char* key, const char* value, uint32_t data) {
  std::string keyDir = RegistryPath(root, key);
  std::string sofar;
  for (size_t i = 1; i <= keyDir.size(); ++i) {
    if (i == keyDir.size() || keyDir[i] == '/') {
      sofar = keyDir.substr(0, i);
      if (mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  std::ofstream out(keyDir + "/" + value, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  uint8_t bytes[4] = {static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8),
                      static_cast<uint8_t>(data >> 16), static_cast<uint8_t>(data >> 24)};
  out.write(reinterpret_cast<const char*>(bytes), 4);
  std::ofstream type(keyDir + "/" + value + ".type", std::ios::binary | std::ios::trunc);
  type << "REG_DWORD";
  return static_cast<bool>(out) && static_cast<bool>(type);
}

bool GetOsVersion(uint32_t& major, uint32_t& minor) {
  major = 6;
  minor = 2;
  nlohmann::json bench = ReadBench();
  if (bench.contains("windows") && bench["windows"].is_object()) {
    const auto& w = bench["windows"];
    if (w.contains("major") && w["major"].is_number_unsigned()) major = w["major"].get<uint32_t>();
    if (w.contains("minor") && w["minor"].is_number_unsigned()) minor = w["minor"].get<uint32_t>();
  }
  return true;
}

bool RunsUnderWow64() {
  nlohmann::json bench = ReadBench();
  if (bench.contains("windows") && bench["windows"].is_object()) {
    const auto& w = bench["windows"];
    if (w.contains("wow64") && w["wow64"].is_boolean()) return w["wow64"].get<bool>();
  }
  return true;
}

bool RunHidden(const char* commandLine, uint32_t& exitCode) {
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return false;
  std::string program = ResolveProgram(words[0]);
  if (program.empty()) return false;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1u;
  return true;
}

std::string WideToAnsi(const uint8_t* utf16le, size_t byteCount) {
  std::string out;
  for (size_t i = 0; i + 1 < byteCount; i += 2) {
    unsigned unit = utf16le[i] | (utf16le[i + 1] << 8);
    out += unit < 0x100 ? static_cast<char>(unit) : '?';
  }
  return out;
}

int ExitCodeFor(int32_t status) {
  int low = static_cast<int>(static_cast<uint32_t>(status) & 0xFF);
  return (status != 0 && low == 0) ? 255 : low;
}

} // namespace platform
