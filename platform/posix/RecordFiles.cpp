// The station record's file services on the simulated Windows: the flush to
// the device, the rename that replaces, the machine's name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace platform {

int FlushToDevice(const std::string& resolvedPath) {
  int fd = open(resolvedPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return errno == EISDIR ? EACCES : errno;
  int error = 0;
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A pipe or a device that cannot be synced holds nothing to flush.
    if (errno != EINVAL && errno != EROFS) error = errno;
    break;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

int RenameReplacing(const std::string& fromResolved, const std::string& toResolved) {
  return std::rename(fromResolved.c_str(), toResolved.c_str()) == 0 ? 0 : errno;
}

bool IsReadOnlyFile(const std::string& resolvedPath) {
  struct stat st {};
  return stat(resolvedPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

std::string ComputerName() {
  const char* simulated = std::getenv("COMPUTERNAME");
  if (simulated && *simulated) return simulated;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

} // namespace platform
