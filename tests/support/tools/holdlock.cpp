// A test tool: holds the machine lock of the update, through the program's
// own platform layer, while it runs a command, as a running update would.
//   holdlock COMMAND [ARGUMENT...]
// It takes the lock (Windows: the Global mutex; POSIX: the lock file of the
// machine folder HUBSIM_DIR), prints "holdlock: process <pid>" on standard
// output, runs the command with its own standard streams and lets go of the
// lock when the command ends. The exit code is the command's; 125 when the
// lock cannot be taken, 126 when the command cannot be started.
#include <cstdio>
#include <string>

#include "platform/Platform.h"

#if defined(_WIN32)
#include "tests/support/tools/WindowsCommand.h"
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace {

#if defined(_WIN32)

unsigned long ProcessId() { return GetCurrentProcessId(); }

int RunCommand(int argc, char** argv) { return toolcommand::Run("holdlock", 1, argc, argv); }

#else

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

int RunCommand(int /*argc*/, char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(126);
  }
  if (pid < 0) return 126;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 126;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif

} // namespace

int main(int argc, char** argv) {
  platform::Startup();
  if (argc < 2) {
    (void)std::fprintf(stderr, "usage: holdlock COMMAND [ARGUMENT...]\n");
    return 2;
  }
  platform::LockState state = platform::LockState::Held;
  platform::LockHolder holder;
  std::string reason;
  platform::MachineLock* lock = platform::TakeMachineLock(state, holder, reason);
  if (state != platform::LockState::Owned) {
    (void)std::fprintf(stderr, "holdlock: the machine lock cannot be taken (%s)\n",
                       reason.empty() ? "held" : reason.c_str());
    return 125;
  }
  std::printf("holdlock: process %lu\n", ProcessId());
  (void)std::fflush(stdout);
  int code = RunCommand(argc, argv);
  platform::ReleaseMachineLock(lock);
  return code;
}
