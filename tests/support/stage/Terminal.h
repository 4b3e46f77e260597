// Console text on a terminal, where the console attributes and the cleared
// screen show as escape codes: each known code is read back as a mark,
// <07>, <0C>, <2F>, <E0>, <20> for the attributes and <cls> for the screen.
#pragma once

#include <functional>
#include <string>

namespace stagetest {

// Runs fn with standard output on a raw pseudo-terminal and gives what it
// wrote, byte for byte; false when the host has no pseudo-terminal.
bool StdoutToTerminal(const std::function<void()>& fn, std::string& written);

// The same, with the known codes replaced by their marks.
bool ConsoleOnTerminal(const std::function<void()>& fn, std::string& marked);

} // namespace stagetest
