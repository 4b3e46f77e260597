// The machine lock on the simulated Windows: the file HubFWUpdate.lock of
// the machine folder, held with flock (one holder, whatever the file was
// opened for) and an fcntl lock over the whole file (which tells the next
// run who holds it). The holder writes its process and the time it took the
// lock into the file when it may write it; the system lets go of both locks
// when the process ends.
#include <fcntl.h>
#include <sys/file.h>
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
  bool Writable = false;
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

// Open without following a link (a link means held: writing through it
// would change its target) and without waiting (a pipe under the name would
// wait for a writer); close-on-exec, so that the driver tools the run starts
// never hold it.
constexpr int OpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// How the lock file could be had.
struct LockFile {
  int Fd = -1;
  bool Writable = false;
  LockState Failed = LockState::Held; // when Fd < 0: Held or Unlocked
  std::string Reason;
};

std::string Why(const std::string& path, int error) {
  if (error == ELOOP) return path + ": it is a symbolic link";
  return path + ": " + std::strerror(error);
}

// The lock file as it stands, opened for writing when this user may write
// it, else read-only (another user's file); made when missing, so that every
// user of the machine may lock it (0666 whatever the umask). Only a folder
// that cannot hold the file (missing, not writable, a folder under the
// name) leaves the run unlocked; a file that stands but cannot be opened,
// a link or anything but a regular file means held.
LockFile OpenLockFile(const std::string& path) {
  LockFile lock;
  for (int attempt = 0; attempt < 3 && lock.Fd < 0; ++attempt) {
    lock.Fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | OpenFlags, 0666);
    if (lock.Fd >= 0) {
      (void)fchmod(lock.Fd, 0666);
      lock.Writable = true;
      return lock;
    }
    if (errno != EEXIST) {
      lock.Failed = LockState::Unlocked;
      lock.Reason = Why(path, errno);
      return lock;
    }
    lock.Writable = true;
    lock.Fd = open(path.c_str(), O_RDWR | OpenFlags);
    if (lock.Fd < 0 && errno == EACCES) {
      lock.Writable = false;
      lock.Fd = open(path.c_str(), O_RDONLY | OpenFlags);
    }
    if (lock.Fd < 0 && errno != ENOENT) { // ENOENT: removed in between, made again
      lock.Failed = errno == EISDIR ? LockState::Unlocked : LockState::Held;
      lock.Reason = Why(path, errno);
      return lock;
    }
  }
  struct stat st {};
  if (lock.Fd >= 0 && (fstat(lock.Fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(lock.Fd);
    lock.Fd = -1;
    lock.Failed = LockState::Held;
    lock.Reason = path + ": it is no regular file";
  } else if (lock.Fd < 0 && lock.Reason.empty()) {
    lock.Failed = LockState::Held;
    lock.Reason = path + ": it comes and goes";
  }
  return lock;
}

// Takes both locks of an opened lock file: flock excludes every other
// holder, however they opened the file; the fcntl lock (a read lock on a
// file opened read-only) is what F_GETLK shows the next run.
bool LockBoth(int fd, bool writable, int& error) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    return false;
  }
  struct flock range = WholeFile(writable ? F_WRLCK : F_RDLCK);
  if (fcntl(fd, F_SETLK, &range) != 0) {
    error = errno;
    (void)flock(fd, LOCK_UN);
    return false;
  }
  return true;
}

} // namespace

MachineLock* TakeMachineLock(LockState& state, LockHolder& holder, std::string& reason) {
  holder = LockHolder{};
  std::string path = MachineFile(LockFileName);
  LockFile file = OpenLockFile(path);
  if (file.Fd < 0) {
    state = file.Failed;
    reason = file.Reason;
    return nullptr;
  }
  int fd = file.Fd;
  int error = 0;
  if (!LockBoth(fd, file.Writable, error)) {
    if (error == EACCES || error == EAGAIN || error == EWOULDBLOCK) {
      state = LockState::Held;
      if (!Holder(fd, holder)) holder = LockHolder{}; // let go of in between
    } else {                                          // a file system that keeps no locks
      state = LockState::Unlocked;
      reason = path + ": " + std::strerror(error);
    }
    close(fd);
    return nullptr;
  }
  state = LockState::Owned;
  // Who holds it is a courtesy to the next run: the lock holds without it,
  // and another user's file stays as it is.
  if (file.Writable) {
    std::string text = "pid " + std::to_string(getpid()) + "\nsince " + Now() + "\n";
    if (ftruncate(fd, 0) == 0) (void)pwrite(fd, text.data(), text.size(), 0);
  }
  return new MachineLock{fd, file.Writable};
}

void ReleaseMachineLock(MachineLock* lock) {
  if (!lock) return;
  // Emptied while still held, so that no one reads a holder that is gone.
  if (lock->Writable) (void)ftruncate(lock->Fd, 0);
  close(lock->Fd); // lets go of the lock
  delete lock;
}

bool MachineLockHeld(LockHolder& holder) {
  holder = LockHolder{};
  int fd = open(MachineFile(LockFileName).c_str(), O_RDONLY | OpenFlags);
  if (fd < 0) return errno != ENOENT && errno != EISDIR; // missing: no update has run here
  struct stat st {};
  // Anything but a regular file locks every update out, as a holder does.
  bool held = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || Holder(fd, holder);
  close(fd);
  return held;
}

} // namespace platform
