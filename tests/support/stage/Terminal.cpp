#include "tests/support/stage/Terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace stagetest {

namespace {

struct Escape {
  const char* code;
  const char* mark;
};
constexpr Escape Escapes[] = {
    {"\x1b[0m", "<07>"},        {"\x1b[0;91;40m", "<0C>"}, {"\x1b[0;97;42m", "<2F>"},
    {"\x1b[0;30;103m", "<E0>"}, {"\x1b[0;30;42m", "<20>"}, {"\x1b[H\x1b[2J", "<cls>"},
};

// Known escape codes become their marks; everything else is kept.
std::string Marked(const std::string& raw) {
  std::string out;
  for (size_t at = 0; at < raw.size();) {
    bool matched = false;
    for (const Escape& e : Escapes) {
      std::string code(e.code);
      if (raw.compare(at, code.size(), code) == 0) {
        out += e.mark;
        at += code.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += raw[at++];
  }
  return out;
}

} // namespace

bool StdoutToTerminal(const std::function<void()>& fn, std::string& written) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  termios raw;
  if (tcgetattr(slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  (void)std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  fn();
  (void)std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  written.clear();
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<size_t>(n));
  close(master);
  return true;
}

bool ConsoleOnTerminal(const std::function<void()>& fn, std::string& marked) {
  std::string written;
  if (!StdoutToTerminal(fn, written)) return false;
  marked = Marked(written);
  return true;
}

} // namespace stagetest
