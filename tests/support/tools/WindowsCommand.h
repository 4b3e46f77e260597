// What the test tools that run a command share on Windows: the command line
// made of their words and the command run with the tool's standard handles.
// Header only: every .cpp of this folder is a tool of its own.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace toolcommand {

// One word of a Windows command line, quoted when it holds a blank.
inline std::string Quoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  for (char c : word) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Runs the command of argv[first] to argv[argc - 1] with this tool's standard
// handles and waits for it. Its exit code; 126 when it cannot be started,
// said on standard error as "<tool>: cannot start <line> (<error>)". A bare
// command name is looked up as CreateProcess does.
inline int Run(const char* tool, int first, int argc, char** argv) {
  std::string line;
  for (int i = first; i < argc; ++i) {
    if (i > first) line += ' ';
    line += Quoted(argv[i]);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  (void)std::fflush(stdout);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    (void)std::fprintf(stderr, "%s: cannot start %s (%lu)\n", tool, line.c_str(), GetLastError());
    return 126;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

} // namespace toolcommand
