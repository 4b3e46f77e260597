// Standard output sent to the null device and back (HubFWCheck).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Platform.h"

namespace platform {

namespace {

int savedStdOut = -1; // the real standard output while quiet

} // namespace

void SetConsoleQuiet(bool quiet) {
  // What is already buffered belongs to the stream it was written for; a
  // failed flush has nowhere better to go.
  static_cast<void>(std::fflush(stdout));
  if (quiet && savedStdOut < 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0) return;
    savedStdOut = dup(STDOUT_FILENO);
    if (savedStdOut >= 0) dup2(null, STDOUT_FILENO);
    close(null);
  } else if (!quiet && savedStdOut >= 0) {
    dup2(savedStdOut, STDOUT_FILENO);
    close(savedStdOut);
    savedStdOut = -1;
  }
}

} // namespace platform
