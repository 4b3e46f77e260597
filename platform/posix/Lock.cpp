// The machine lock on the simulated Windows: the file HubFWUpdate.lock of
// the machine folder, held with an fcntl lock over the whole file. The
// holder writes its process and the time it took the lock into the file;
// the system lets go of the lock when the process ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/BenchJson.h"
#include "platform/Platform.h"

namespace platform {

struct MachineLock {
  int Fd = -1;
};

namespace {

constexpr const char* LockFileName = "HubFWUpdate.lock";

struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0; // to the end, however long the file grows
  return range;
}

std::string Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&now, &local))
    (void)std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The holder of the lock on fd as the system and the file tell: the process
// from F_GETLK, the time from the file when the file names that process.
// False when no one holds it.
bool Holder(int fd, LockHolder& holder) {
  struct flock range = WholeFile(F_WRLCK);
  if (fcntl(fd, F_GETLK, &range) != 0 || range.l_type == F_UNLCK) return false;
  holder.Pid = static_cast<uint32_t>(range.l_pid);
  char text[128] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  unsigned long pid = 0;
  char since[64] = {};
  if (n > 0 && std::sscanf(text, "pid %lu\nsince %63[^\n]", &pid, since) == 2 && pid == holder.Pid)
    holder.Since = since;
  return true;
}

} // namespace

MachineLock* TakeMachineLock(LockState& state, LockHolder& holder, std::string& reason) {
  holder = LockHolder{};
  std::string path = MachineFile(LockFileName);
  // Close-on-exec: the driver tools the run starts must not hold it.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    state = LockState::Unlocked;
    reason = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct flock range = WholeFile(F_WRLCK);
  if (fcntl(fd, F_SETLK, &range) != 0) {
    int error = errno;
    if (error == EACCES || error == EAGAIN) {
      state = LockState::Held;
      if (!Holder(fd, holder)) holder = LockHolder{}; // let go of in between
    } else {
      state = LockState::Unlocked;
      reason = path + ": " + std::strerror(error);
    }
    close(fd);
    return nullptr;
  }
  state = LockState::Owned;
  std::string text = "pid " + std::to_string(getpid()) + "\nsince " + Now() + "\n";
  // Who holds it is a courtesy to the next run: the lock holds without it.
  if (ftruncate(fd, 0) == 0) (void)pwrite(fd, text.data(), text.size(), 0);
  return new MachineLock{fd};
}

void ReleaseMachineLock(MachineLock* lock) {
  if (!lock) return;
  // Emptied while still held, so that no one reads a holder that is gone.
  (void)ftruncate(lock->Fd, 0);
  close(lock->Fd); // lets go of the lock
  delete lock;
}

bool MachineLockHeld(LockHolder& holder) {
  holder = LockHolder{};
  int fd = open(MachineFile(LockFileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false; // no lock file: no update has run here
  bool held = Holder(fd, holder);
  close(fd);
  return held;
}

} // namespace platform
