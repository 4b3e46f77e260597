// Opening a file that must be a disk file, on the simulated Windows: a named
// pipe or a device under an image's name would block an open or a read, or
// have effects of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Platform.h"
#include "platform/posix/Host.h"

namespace platform {

std::FILE* OpenDiskFile(const char* path) {
  if (!path || !*path || IsDeviceName(path)) {
    errno = ENOENT;
    return nullptr;
  }
  std::string host = host::HostPath(path);
  // Asked first, so that a pipe or a device is not even opened; asked again
  // of the opened file, which may have been swapped in between.
  if (!host::IsRegularFile(host)) {
    errno = EACCES;
    return nullptr;
  }
  // Without blocking: a named pipe swapped in would wait for a writer.
  int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

} // namespace platform
