// Locks between processes on POSIX: flock on a file of the host, tried again
// until the wait is over.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Platform.h"

namespace platform {

struct HostLock {
  int Fd = -1;
};

HostLock* LockHostFile(const std::string& path, int timeoutMs, std::string& reason) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return new HostLock{fd};
    if (errno != EWOULDBLOCK && errno != EINTR) {
      reason = std::strerror(errno);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) {
      reason = "held by another process";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  (void)close(fd);
  return nullptr;
}

void UnlockHostFile(HostLock* lock) {
  if (!lock) return;
  // Closing the file ends the lock.
  (void)close(lock->Fd);
  delete lock;
}

} // namespace platform
