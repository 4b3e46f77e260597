// Removal of the files an earlier run left, on the simulated Windows.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "platform/posix/Host.h"

namespace platform {

bool RemoveOldFile(const char* path, std::string& reason) {
  if (!path || !*path) return true;
  std::string host = host::HostPath(path);
  struct stat info {};
  if (lstat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return true;
  // unlink asks only the folder: a file without write permission (the
  // read-only attribute here) goes as well.
  if (unlink(host.c_str()) == 0 || errno == ENOENT) return true;
  reason = std::strerror(errno);
  return false;
}

} // namespace platform
