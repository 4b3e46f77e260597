// A test tool for Windows stations: leaves the update's machine lock (the
// Global mutex) in a state that no run of the program makes by itself,
// then runs a command with its own standard handles:
//   mutexstate abandoned COMMAND [ARGUMENT...]
//     the mutex owned by a thread that ended without letting go of it (an
//     update that died holding it), kept in existence by this tool;
//   mutexstate denied COMMAND [ARGUMENT...]
//     the mutex made and owned by this tool with a security descriptor that
//     grants no one any access (another account's update).
// It prints "mutexstate: <state>" on standard output before the command.
// The exit code is the command's; 125 when the state cannot be made, 126
// when the command cannot be started. On POSIX there is no such mutex: it
// exits 2.
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include "tests/support/tools/WindowsCommand.h"

namespace {

constexpr const char* MutexName = "Global\\HubFWUpdate.MachineLock";

DWORD WINAPI TakeAndEnd(LPVOID mutex) {
  // Ends owning it: the next wait finds it abandoned.
  return WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
}

HANDLE Abandoned() {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, MutexName);
  if (!mutex) return nullptr;
  HANDLE thread = CreateThread(nullptr, 0, TakeAndEnd, mutex, 0, nullptr);
  if (!thread) {
    CloseHandle(mutex);
    return nullptr;
  }
  WaitForSingleObject(thread, INFINITE);
  DWORD waited = WAIT_FAILED;
  GetExitCodeThread(thread, &waited);
  CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

HANDLE Denied() {
  SECURITY_DESCRIPTOR descriptor;
  ACL acl;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !InitializeAcl(&acl, sizeof acl, ACL_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE mutex = CreateMutexA(&attributes, TRUE, MutexName);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

} // namespace

int main(int argc, char** argv) {
  bool abandoned = argc >= 3 && std::strcmp(argv[1], "abandoned") == 0;
  bool denied = argc >= 3 && std::strcmp(argv[1], "denied") == 0;
  if (!abandoned && !denied) {
    (void)std::fprintf(stderr, "usage: mutexstate abandoned|denied COMMAND [ARGUMENT...]\n");
    return 2;
  }
  HANDLE mutex = abandoned ? Abandoned() : Denied();
  if (!mutex) {
    (void)std::fprintf(stderr, "mutexstate: the %s mutex cannot be made (%lu)\n", argv[1],
                       GetLastError());
    return 125;
  }
  std::printf("mutexstate: %s\n", argv[1]);
  int code = toolcommand::Run("mutexstate", 2, argc, argv);
  CloseHandle(mutex);
  return code;
}

#else

int main() {
  (void)std::fprintf(stderr, "mutexstate: the machine lock is a mutex on Windows only\n");
  return 2;
}

#endif
