// Folders and whole files on the simulated Windows: names looked up without
// regard to case as the other files of the platform do, links resolved by
// the host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileTree.h"
#include "platform/posix/Host.h"

namespace platform {

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The folder a path is in, lexically ("/" for a top-level name).
std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// A Windows path's folder made a host path, and its last component as
// written: the name a new entry gets.
bool SplitLast(const char* path, std::string& folder, std::string& name) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  size_t slash = p.find_last_of('/');
  name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  // One character, "." or "/", as a count and a character: GCC 12 at -O3
  // takes the copy of a string literal here for an overlapping one.
  if (slash == std::string::npos || slash == 0)
    folder.assign(1, slash == 0 ? '/' : '.');
  else
    folder = host::HostPath(p.substr(0, slash).c_str());
  return true;
}

EntryKind KindOfHost(const std::string& host) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return EntryKind::None;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st.st_mode) && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return EntryKind::File;
  return EntryKind::Other;
}

} // namespace

char FullPathSeparator() { return '/'; }

std::string FullPath(const char* path) {
  if (!path || !*path) return std::string();
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p[0] != '/') {
    std::string cwd = host::CurrentDirectory();
    if (cwd.empty()) return std::string();
    p = cwd + "/" + p;
  }
  // Component by component: a part that exists is resolved by the host (a
  // link followed, "x/.." then the real parent of what x names), a part
  // that does not follows as written.
  std::string out = "/";
  for (const std::string& part : host::Split(p, '/')) {
    if (part == ".") continue;
    if (part == "..") {
      out = Parent(out);
      continue;
    }
    std::string next = host::ResolveIn(out, part);
    struct stat st {};
    if (stat(next.c_str(), &st) == 0) {
      char real[PATH_MAX];
      if (realpath(next.c_str(), real)) next = real;
    }
    out = next;
  }
  return out;
}

EntryKind KindOf(const char* path) {
  if (!path || !*path) return EntryKind::None;
  return KindOfHost(host::HostPath(path));
}

bool IsLink(const char* path) {
  if (!path || !*path) return false;
  struct stat st {};
  return lstat(host::HostPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ListFolder(const char* path, std::vector<FolderEntry>& entries) {
  entries.clear();
  if (!path || !*path) return false;
  std::string dir = host::HostPath(path);
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.push_back({e->d_name, KindOfHost(Join(dir, e->d_name))});
  }
  closedir(d);
  return true;
}

bool MakeFolder(const char* path, std::string& reason) {
  std::string folder, name;
  if (!path || !SplitLast(path, folder, name)) {
    reason = "no folder name";
    return false;
  }
  if (mkdir(Join(folder, name).c_str(), 0777) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteNewFile(const char* path, const std::string& bytes, std::string& reason) {
  std::string folder, name;
  if (!path || !SplitLast(path, folder, name)) {
    reason = "no file name";
    return false;
  }
  int fd = open(Join(folder, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  const char* data = bytes.data();
  size_t left = bytes.size();
  bool written = true;
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = n < 0 ? std::strerror(errno) : std::strerror(ENOSPC);
      written = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0 && written) {
    reason = std::strerror(errno);
    written = false;
  }
  return written;
}

} // namespace platform
