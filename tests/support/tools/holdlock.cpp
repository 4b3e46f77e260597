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
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace {

#if defined(_WIN32)

// One word of a Windows command line, quoted when it holds a blank.
std::string Quoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  for (char c : word) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

int RunCommand(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += Quoted(argv[i]);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    (void)std::fprintf(stderr, "holdlock: cannot start %s (%lu)\n", line.c_str(), GetLastError());
    return 126;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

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
