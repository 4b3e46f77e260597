// The simulated Windows' files: paths with backslashes and case-insensitive
// lookup, wildcard search, the current directory, and the simulated machine
// folder that holds the rest of the machine's state.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/BenchJson.h"
#include "platform/Platform.h"
#include "platform/posix/Host.h"

namespace platform {

namespace {

// Windows' path limit, terminating zero included.
constexpr size_t WinMaxPath = 260;

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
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

// The order a search yields: by upper-cased name, ties (names that differ
// only in case) by bytes. Each name's key is built once, not at every
// comparison: a large image folder is listed and sorted per image choice.
std::vector<std::string> SortedForSearch(std::vector<std::string> names) {
  struct Entry {
    std::string Key;
    std::string Name;
  };
  std::vector<Entry> entries;
  entries.reserve(names.size());
  for (std::string& name : names) {
    std::string key = Upper(name);
    entries.push_back({std::move(key), std::move(name)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    int order = a.Key.compare(b.Key);
    return order != 0 ? order < 0 : a.Name < b.Name;
  });
  names.clear();
  for (Entry& entry : entries)
    names.push_back(std::move(entry.Name));
  return names;
}

} // namespace

namespace host {

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

bool IsRegularFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find(separator, i);
    if (j == std::string::npos) j = text.size();
    if (j > i) parts.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return parts;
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
  for (const std::string& part : Split(in, '/'))
    out = ResolveIn(out, part);
  return out.empty() ? std::string(".") : out;
}

} // namespace host

using namespace host;

struct FindState {
  std::vector<std::string> names;
  size_t next = 0;
};

// Resolved at Startup, before the program changes its current directory.
const std::string& MachineDir() {
  static const std::string dir =
      ResolveMachineDir(std::getenv("HUBSIM_DIR"), CurrentDirectory(), '/');
  return dir;
}

std::FILE* OpenFile(const char* path, const char* mode) {
  if (!path || !*path) return nullptr;
  std::string host = HostPath(path);
  if (IsDirectory(host)) {
    errno = EACCES; // as Windows' fopen of a folder
    return nullptr;
  }
  return std::fopen(host.c_str(), mode);
}

size_t ReadAt(std::FILE* file, uint64_t offset, void* data, size_t size) {
  if (!file || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  int fd = fileno(file);
  size_t got = 0;
  while (got < size) {
    ssize_t n =
        pread(fd, static_cast<char*>(data) + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; // the end of the file, or a failure: what was read stands
    got += static_cast<size_t>(n);
  }
  return got;
}

std::string ResolvePath(const char* path) {
  if (!path || !*path) return std::string();
  return HostPath(path);
}

AppendResult AppendToFile(const std::string& resolvedPath, const char* data, size_t size) {
  return host::Append(resolvedPath, data, size, nullptr);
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
  state->names = SortedForSearch(std::move(state->names));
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

namespace {
unsigned DirGeneration = 0;
}

bool SetCurrentDir(const char* path) {
  if (!path || !*path) return false;
  if (chdir(HostPath(path).c_str()) != 0) return false;
  ++DirGeneration;
  return true;
}

unsigned CurrentDirGeneration() { return DirGeneration; }

} // namespace platform
