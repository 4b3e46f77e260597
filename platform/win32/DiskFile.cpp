// Opening a file that must be a disk file: a pipe or a device under an
// image's name would block a read, or have effects of its own.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

#include "platform/Platform.h"

namespace platform {

std::FILE* OpenDiskFile(const char* path) {
  if (!path || !*path || IsDeviceName(path)) {
    errno = ENOENT;
    return nullptr;
  }
  // The sharing of fopen's "rb"; a folder cannot be opened this way.
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return nullptr;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    errno = EACCES;
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (!file) _close(fd); // closes the handle too
  return file;
}

} // namespace platform
