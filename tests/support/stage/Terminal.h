// Console text on a terminal, where the console attributes and the cleared
// screen show as escape codes: each known code is read back as a mark,
// <07>, <0C>, <2F>, <E0>, <20> for the attributes and <cls> for the screen.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace stagetest {

// Standard output on a raw pseudo-terminal from Start to Stop. A reader
// drains the terminal while the text is written, so a long text never fills
// its buffer.
class TerminalCapture {
public:
  TerminalCapture() = default;
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;
  ~TerminalCapture();

  // False when the host has no pseudo-terminal (standard output unchanged).
  bool Start();
  // Puts standard output back; what was written, byte for byte.
  std::string Stop();
  bool Running() const { return saved_ >= 0; }

private:
  int master_ = -1;
  int saved_ = -1;
  std::thread reader_;
  std::string written_;
};

// Runs fn with standard output on a raw pseudo-terminal and gives what it
// wrote, byte for byte; false when the host has no pseudo-terminal.
bool StdoutToTerminal(const std::function<void()>& fn, std::string& written);

// The same, with the known codes replaced by their marks.
bool ConsoleOnTerminal(const std::function<void()>& fn, std::string& marked);

// Terminal text with the known codes replaced by their marks.
std::string Marked(const std::string& raw);
// Terminal text without the known codes: the text as a pipe or a file gets it.
std::string WithoutCodes(const std::string& raw);
// Marked text without its marks.
std::string Unmarked(const std::string& marked);
// The elapsed-time indicator of a hub's write cut out of a terminal's text:
// each run of "\r  1 s", "\r  2 s", ... that is followed by its erasure
// ("\r", spaces as wide as the last count, "\r") is removed, and its last
// count added to seconds. Anything else, a malformed indicator included, is
// kept as written.
std::string WithoutProgress(const std::string& written, int& seconds);

} // namespace stagetest
