// A test tool for Windows stations: holds a file open without sharing while
// it runs a command, as another program on a station may hold a result file.
//   holdfile FILE COMMAND [ARGUMENT...]
// FILE is opened for reading with no sharing at all (neither reading,
// writing nor deletion), then the command runs with this tool's standard
// handles; FILE is closed when it ends. The exit code is the command's; 125
// when FILE cannot be opened, 126 when the command cannot be started. A bare
// command name is looked up as CreateProcess does: this tool's folder first,
// then the current directory. On POSIX there is no such sharing: it exits 2.
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>

namespace {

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

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fprintf(stderr, "usage: holdfile FILE COMMAND [ARGUMENT...]\n");
    return 2;
  }
  HANDLE held =
      CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    (void)std::fprintf(stderr, "holdfile: cannot open %s (%lu)\n", argv[1], GetLastError());
    return 125;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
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
    (void)std::fprintf(stderr, "holdfile: cannot start %s (%lu)\n", line.c_str(), GetLastError());
    CloseHandle(held);
    return 126;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(held);
  return static_cast<int>(code);
}

#else

int main() {
  (void)std::fprintf(stderr, "holdfile: files are held without sharing on Windows only\n");
  return 2;
}

#endif
