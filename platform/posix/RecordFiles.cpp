// The station record's file services on the simulated Windows: the flush to
// the device, the rename that replaces, the machine's name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/posix/Host.h"

namespace platform {

AppendResult AppendAndFlush(const std::string& resolvedPath, const char* data, size_t size,
                            int& flushError) {
  return host::Append(resolvedPath, data, size, &flushError);
}

int host::Sync(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A pipe or a device that cannot be synced holds nothing to flush.
    return errno == EINVAL || errno == EROFS ? 0 : errno;
  }
  return 0;
}

AppendResult host::Append(const std::string& resolvedPath, const char* data, size_t size,
                          int* flushError) {
  AppendResult result;
  if (flushError) *flushError = 0;
  if (resolvedPath.empty()) {
    result.error = ENOENT;
    return result;
  }
  int fd = open(resolvedPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    result.error = errno == EISDIR ? EACCES : errno; // a folder, as Windows refuses it
    return result;
  }
  result.opened = true;
  result.written = true;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.written = false;
      result.error = n < 0 ? errno : ENOSPC;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  if (flushError && result.written) *flushError = Sync(fd);
  if (close(fd) != 0 && result.written) {
    result.written = false;
    result.error = errno;
  }
  return result;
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
