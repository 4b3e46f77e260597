// The running process as a recording names it, on POSIX: the words it was
// started with (from /proc/self/cmdline) and no version resource.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

void ProcessCommandLine(std::string& line, std::vector<std::string>& words) {
  words.clear();
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (f) {
    std::string text = ReadToEnd(f);
    (void)std::fclose(f);
    // Each word ends with a NUL.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\0') continue;
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  line = JoinCommandLine(words);
}

bool FileVersion(const std::string&, std::string&) { return false; }

} // namespace platform
