// The simulated Windows' processes: a command line split as the Windows C
// runtime does (platform/CommandLine.cpp) and the program looked up as
// Windows does; also the code page conversion and the exit status POSIX can
// keep.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/Platform.h"
#include "platform/posix/Host.h"

extern char** environ;

namespace platform {

namespace {

using namespace host;

bool IsExecutable(const std::string& p) { return IsRegularFile(p) && access(p.c_str(), X_OK) == 0; }

// The names tried for a program word: as written, and with ".exe" appended
// when its last component has no extension (as Windows appends it).
std::vector<std::string> ProgramNames(const std::string& word) {
  std::vector<std::string> names{word};
  size_t slash = word.find_last_of("/\\");
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (word.find('.', base) == std::string::npos) names.push_back(word + ".exe");
  return names;
}

// The first word of a command line: a path is taken as it is (relative to
// the current directory); a bare name is looked up in the program's own
// folder, then the current directory, then PATH, each without regard to case.
std::string ResolveProgram(const std::string& word) {
  if (word.empty()) return std::string();
  std::vector<std::string> names = ProgramNames(word);
  if (word.find_first_of("/\\") != std::string::npos) {
    for (const std::string& n : names) {
      std::string p = HostPath(n.c_str());
      if (IsExecutable(p)) return p;
    }
    return std::string();
  }
  std::vector<std::string> dirs{ProgramFolder(), "."};
  if (const char* path = std::getenv("PATH")) {
    for (std::string& dir : Split(path, ':'))
      dirs.push_back(std::move(dir));
  }
  for (const std::string& d : dirs) {
    if (d.empty()) continue;
    for (const std::string& n : names) {
      std::string p = ResolveIn(d, n);
      if (IsExecutable(p)) return p;
    }
  }
  return std::string();
}

} // namespace

bool RunHidden(const char* commandLine, uint32_t& exitCode) {
  if (!commandLine) return false;
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return false;
  std::string program = ResolveProgram(words[0]);
  if (program.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  (void)std::fflush(stdout);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (WIFEXITED(status))
    exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
  else
    exitCode = 1;
  return true;
}

// The simulated code page is Latin-1: units up to 0xFF map to themselves,
// any other unit (a surrogate pair counting as one) becomes '?'.
std::string WideToAnsi(const uint8_t* utf16le, size_t byteCount) {
  std::string out;
  if (!utf16le) return out;
  size_t units = byteCount / 2;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    unsigned unit = static_cast<unsigned>(utf16le[2 * i] | (utf16le[2 * i + 1] << 8));
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      unsigned next = static_cast<unsigned>(utf16le[2 * i + 2] | (utf16le[2 * i + 3] << 8));
      if (next >= 0xDC00 && next < 0xE000) ++i;
    }
    out += unit < 0x100 ? static_cast<char>(unit) : '?';
  }
  return out;
}

// POSIX keeps 8 bits of the status: the low byte, except that a nonzero
// status whose low byte is 0 exits 255 so that a failure never reads as 0.
int ExitCodeFor(int32_t status) {
  int low = static_cast<int>(static_cast<uint32_t>(status) & 0xFF);
  return (status != 0 && low == 0) ? 255 : low;
}

} // namespace platform
