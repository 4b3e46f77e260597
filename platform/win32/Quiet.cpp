// Standard output sent to the null device ("NUL") and back (HubFWCheck).
// The C runtime's descriptor 1 is redirected, which is what printf writes
// through; the console's text attributes are not touched.
#include <fcntl.h>
#include <io.h>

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
    int null = _open("NUL", _O_WRONLY | _O_BINARY);
    if (null < 0) return;
    savedStdOut = _dup(1);
    if (savedStdOut >= 0) _dup2(null, 1);
    _close(null);
  } else if (!quiet && savedStdOut >= 0) {
    _dup2(savedStdOut, 1);
    _close(savedStdOut);
    savedStdOut = -1;
  }
}

} // namespace platform
