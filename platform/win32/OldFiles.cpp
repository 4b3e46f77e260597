// Removal of the files an earlier run left: DeleteFileA refuses a file with
// the read-only attribute, so the attribute is cleared first.
#include <windows.h>

#include <string>

#include "platform/Platform.h"
#include "platform/win32/SystemReason.h"

namespace platform {

bool RemoveOldFile(const char* path, std::string& reason) {
  if (!path || !*path) return true;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    reason = SystemReason(error);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly &&
      !SetFileAttributesA(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    reason = SystemReason(GetLastError());
    return false;
  }
  if (DeleteFileA(path)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return true;
  // A file that stays keeps the attribute it had.
  if (readOnly) SetFileAttributesA(path, attributes);
  reason = SystemReason(error);
  return false;
}

} // namespace platform
