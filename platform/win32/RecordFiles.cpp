// The station record's file services on Windows: the flush to the device,
// the rename that replaces, the computer name.
#include <windows.h>

#include <cerrno>

#include "platform/Platform.h"

namespace platform {

namespace {

// The C runtime's errno for the system errors these calls meet.
int ErrnoFor(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
    return EACCES;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_ALREADY_EXISTS:
  case ERROR_FILE_EXISTS:
    return EEXIST;
  default:
    return EIO;
  }
}

} // namespace

int FlushToDevice(const std::string& resolvedPath) {
  HANDLE file = CreateFileA(resolvedPath.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoFor(GetLastError());
  int error = FlushFileBuffers(file) ? 0 : ErrnoFor(GetLastError());
  if (!CloseHandle(file) && error == 0) error = ErrnoFor(GetLastError());
  return error;
}

int RenameReplacing(const std::string& fromResolved, const std::string& toResolved) {
  return MoveFileExA(fromResolved.c_str(), toResolved.c_str(), MOVEFILE_REPLACE_EXISTING)
             ? 0
             : ErrnoFor(GetLastError());
}

bool IsReadOnlyFile(const std::string& resolvedPath) {
  DWORD attributes = GetFileAttributesA(resolvedPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return std::string();
  return std::string(name, size);
}

} // namespace platform
