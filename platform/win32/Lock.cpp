// The machine lock: a named mutex in the Global\ namespace, so that it
// covers every logon session of the machine. The run owns it when the wait
// for it succeeds at once, or finds it abandoned by a run that died holding
// it; whether the name existed before is no test of that.
#include <windows.h>

#include <string>

#include "platform/Platform.h"
#include "platform/win32/SystemReason.h"

namespace platform {

struct MachineLock {
  HANDLE Mutex = nullptr;
};

namespace {

constexpr const char* MutexName = "Global\\HubFWUpdate.MachineLock";

} // namespace

MachineLock* TakeMachineLock(LockState& state, LockHolder& holder, std::string& reason) {
  holder = LockHolder{}; // a mutex does not tell who holds it
  reason.clear();
  HANDLE mutex = CreateMutexA(nullptr, FALSE, MutexName);
  if (!mutex) {
    // Access denied: another account's run made it. Any other failure
    // leaves no way to tell, and a run that cannot tell must not write.
    DWORD error = GetLastError();
    state = LockState::Held;
    if (error != ERROR_ACCESS_DENIED) reason = SystemReason(error);
    return nullptr;
  }
  DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
    state = LockState::Owned;
    return new MachineLock{mutex};
  }
  CloseHandle(mutex);
  state = LockState::Held;
  return nullptr;
}

void ReleaseMachineLock(MachineLock* lock) {
  if (!lock) return;
  ReleaseMutex(lock->Mutex);
  CloseHandle(lock->Mutex);
  delete lock;
}

bool MachineLockHeld(LockHolder& holder) {
  holder = LockHolder{};
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, MutexName);
  if (mutex) {
    CloseHandle(mutex);
    return true;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

} // namespace platform
