// Locks between processes on Windows: LockFileEx on the file's first byte,
// tried again until the wait is over.
#include <windows.h>

#include <string>

#include "platform/Platform.h"
#include "platform/win32/SystemReason.h"

namespace platform {

// Serialises processes through a lock on one byte of a shared file. LockHostFile opens or creates
// the file and polls for the byte; the HostLock it returns owns the handle, which UnlockHostFile
// unlocks, closes and frees. A null result sets reason and leaves nothing to release.
struct HostLock {
  HANDLE File = INVALID_HANDLE_VALUE;
};

HostLock* LockHostFile(const std::string& path, int timeoutMs, std::string& reason) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = SystemReason(GetLastError());
    return nullptr;
  }
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    OVERLAPPED at = {};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return new HostLock{file};
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      reason = SystemReason(error);
      break;
    }
    // The clock is read after a refused attempt, so a timeout of 0 or below still makes one try
    // before giving up.
    if (GetTickCount64() >= until) {
      reason = "held by another process";
      break;
    }
    Sleep(10);
  }
  CloseHandle(file);
  return nullptr;
}

void UnlockHostFile(HostLock* lock) {
  if (!lock) return;
  OVERLAPPED at = {};
  UnlockFileEx(lock->File, 0, 1, 0, &at);
  CloseHandle(lock->File);
  delete lock;
}

} // namespace platform
