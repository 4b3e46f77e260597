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
#include "tests/support/tools/WindowsCommand.h"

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
  int code = toolcommand::Run("holdfile", 2, argc, argv);
  CloseHandle(held);
  return code;
}

#else

int main() {
  (void)std::fprintf(stderr, "holdfile: files are held without sharing on Windows only\n");
  return 2;
}

#endif
