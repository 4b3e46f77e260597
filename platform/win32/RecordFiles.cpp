// The station record's file services on Windows: the flush to the device,
// the rename that replaces, the computer name.
#include <windows.h>

#include <cerrno>

#include "platform/Platform.h"
#include "platform/win32/SystemReason.h"

namespace platform {

namespace {

// Flushes what was written to the file to the device: FlushFileBuffers on a
// handle opened for it; 0, or the system's reason as a C errno value.
int FlushToDevice(const std::string& resolvedPath) {
  HANDLE file = CreateFileA(resolvedPath.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  int error = FlushFileBuffers(file) ? 0 : ErrnoOf(GetLastError());
  if (!CloseHandle(file) && error == 0) error = ErrnoOf(GetLastError());
  return error;
}

} // namespace

AppendResult AppendAndFlush(const std::string& resolvedPath, const char* data, size_t size,
                            int& flushError) {
  // The append keeps FILE_APPEND_DATA alone, which FlushFileBuffers does not
  // take: the flush opens the file once more.
  AppendResult result = AppendToFile(resolvedPath, data, size);
  flushError = result.written ? FlushToDevice(resolvedPath) : 0;
  return result;
}

int RenameReplacing(const std::string& fromResolved, const std::string& toResolved) {
  return MoveFileExA(fromResolved.c_str(), toResolved.c_str(), MOVEFILE_REPLACE_EXISTING)
             ? 0
             : ErrnoOf(GetLastError());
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
