/*
 * Swaps standard output for a raw pseudo-terminal, lets a thread collect the bytes and rewrites
 * the result through one table of escape codes and marks. Start and Stop pair up: the saved
 * descriptor is both the way back and the sign of a running capture. The text functions work on
 * plain strings and need no terminal.
 */
#include "tests/support/stage/Terminal.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace stagetest {

namespace {

struct Escape {
  const char* code;
  const char* mark;
};
// No code or mark is the beginning of another, so the order of the entries does not affect a
// match.
constexpr Escape Escapes[] = {
    {"\x1b[0m", "<07>"},        {"\x1b[0;91;40m", "<0C>"}, {"\x1b[0;97;42m", "<2F>"},
    {"\x1b[0;30;103m", "<E0>"}, {"\x1b[0;30;42m", "<20>"}, {"\x1b[H\x1b[2J", "<cls>"},
};

enum class Replace { CodesByMarks, CodesDropped, MarksDropped };

// Each known code (or mark) replaced as asked; everything else is kept.
std::string Replaced(const std::string& text, Replace how) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    bool matched = false;
    for (const Escape& e : Escapes) {
      std::string from(how == Replace::MarksDropped ? e.mark : e.code);
      if (text.compare(at, from.size(), from) == 0) {
        if (how == Replace::CodesByMarks) out += e.mark;
        at += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[at++];
  }
  return out;
}

} // namespace

std::string Marked(const std::string& raw) { return Replaced(raw, Replace::CodesByMarks); }

std::string WithoutCodes(const std::string& raw) { return Replaced(raw, Replace::CodesDropped); }

std::string Unmarked(const std::string& marked) { return Replaced(marked, Replace::MarksDropped); }

TerminalCapture::~TerminalCapture() {
  if (Running()) (void)Stop();
}

bool TerminalCapture::Start() {
  int slave = -1;
  if (Running() || openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return false;
  termios raw;
  // Raw mode turns off output processing, which would otherwise turn \n into \r\n on the way to
  // the reader.
  if (tcgetattr(slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  (void)std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  // Leaves standard output as this process's one descriptor of the slave side, so that restoring
  // it in Stop ends the reader.
  close(slave);
  written_.clear();
  // Reads until every writer has closed the terminal (EIO), then ends.
  reader_ = std::thread([this] {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        written_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  });
  return true;
}

std::string TerminalCapture::Stop() {
  if (!Running()) return std::string();
  (void)std::fflush(stdout);
  // Must come before the join: it closes the last slave descriptor, which makes the reader's read
  // fail once the text is drained. After the join written_ can be read without a lock.
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  reader_.join();
  close(master_);
  master_ = -1;
  return written_;
}

bool StdoutToTerminal(const std::function<void()>& fn, std::string& written) {
  TerminalCapture capture;
  if (!capture.Start()) return false;
  fn();
  written = capture.Stop();
  return true;
}

std::string WithoutProgress(const std::string& written, int& seconds) {
  std::string out;
  size_t at = 0;
  while (at < written.size()) {
    // Counts 1, 2, ... each as "\r  <n> s".
    size_t end = at;
    int count = 0;
    size_t width = 0;
    for (;;) {
      std::string tick = "\r  ";
      tick.append(std::to_string(count + 1)).append(" s");
      if (written.compare(end, tick.size(), tick) != 0) break;
      end += tick.size();
      width = tick.size() - 1;
      ++count;
    }
    // Built in place: GCC 12 at -O3 takes "\r" + std::string(...) for an
    // overlapping copy (-Wrestrict) that cannot happen.
    std::string erase(width + 2, ' ');
    erase.front() = '\r';
    erase.back() = '\r';
    // For "\r  1 s\r  2 s" the width is 5, so the erasure is "\r", five spaces, "\r", and seconds
    // grows by 2. Without the count test a plain "\r\r" would be cut out, as width 0 gives just
    // that.
    if (count > 0 && written.compare(end, erase.size(), erase) == 0) {
      seconds += count;
      at = end + erase.size();
    } else {
      out += written[at++];
    }
  }
  return out;
}

bool ConsoleOnTerminal(const std::function<void()>& fn, std::string& marked) {
  std::string written;
  if (!StdoutToTerminal(fn, written)) return false;
  marked = Marked(written);
  return true;
}

} // namespace stagetest
