// The simulated Windows' console: text attributes as ANSI colour codes and
// the cleared screen only on a terminal, the pause taking one key; and the
// start-up that guards the standard streams.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/BenchJson.h"
#include "platform/Platform.h"

namespace platform {

namespace {

bool IsTerminal() { return isatty(STDOUT_FILENO) == 1; }

} // namespace

// A standard stream that the caller closed is opened on /dev/null, so that
// no file the program opens later takes its descriptor (a closed standard
// input would otherwise let the pause read from that file, a closed standard
// output would let console text land in it).
void Startup() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  (void)MachineDir();
}

// --- console ---

void* StdOutHandle() { return stdout; }

void SetTextAttribute(void*, uint16_t attribute) {
  (void)std::fflush(stdout);
  if (!IsTerminal()) return;
  if (attribute == 0x07) {
    (void)std::fputs("\x1b[0m", stdout);
  } else {
    // Windows bits: 1 blue, 2 green, 4 red, 8 bright; ANSI: 1 red, 2 green, 4 blue.
    auto ansi = [](unsigned w) { return ((w & 1) ? 4u : 0u) | (w & 2) | ((w & 4) ? 1u : 0u); };
    unsigned fg = attribute & 0x0F, bg = (attribute >> 4) & 0x0F;
    std::printf("\x1b[0;%u;%um", ((fg & 8) ? 90u : 30u) + ansi(fg),
                ((bg & 8) ? 100u : 40u) + ansi(bg));
  }
  (void)std::fflush(stdout);
}

void ClearScreen() {
  (void)std::fflush(stdout);
  if (!IsTerminal()) return;
  (void)std::fputs("\x1b[H\x1b[2J", stdout);
  (void)std::fflush(stdout);
}

// On a terminal the key is taken at once and not echoed, as on the Windows
// console; elsewhere one byte of input is taken, none at its end.
void Pause() {
  (void)std::fputs("Press any key to continue . . . ", stdout);
  (void)std::fflush(stdout);
  termios saved;
  bool terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char c;
  while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  (void)std::fputs("\n", stdout);
  (void)std::fflush(stdout);
}

// --- progress ---

struct Progress {
  std::mutex Lock;
  std::condition_variable Wake;
  bool Stopping = false;
  int Shown = 0; // characters of the indicator on the line
  std::thread Ticker;
};

namespace {

// Prints "  <seconds> s" over the line at each full second until stopped.
void Tick(Progress& p) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(p.Lock);
  for (int seconds = 1;; ++seconds) {
    if (p.Wake.wait_until(lock, start + std::chrono::seconds(seconds), [&] { return p.Stopping; }))
      return;
    char text[32];
    p.Shown = std::snprintf(text, sizeof text, "  %d s", seconds);
    std::printf("\r%s", text);
    (void)std::fflush(stdout);
  }
}

} // namespace

Progress* StartProgress() {
  if (!IsTerminal()) return nullptr;
  (void)std::fflush(stdout);
  auto* p = new Progress;
  p->Ticker = std::thread(Tick, std::ref(*p));
  return p;
}

void StopProgress(Progress* progress) {
  if (!progress) return;
  {
    std::lock_guard<std::mutex> lock(progress->Lock);
    progress->Stopping = true;
  }
  progress->Wake.notify_one();
  progress->Ticker.join();
  if (progress->Shown > 0) {
    std::printf("\r%*s\r", progress->Shown, "");
    (void)std::fflush(stdout);
  }
  delete progress;
}

} // namespace platform
