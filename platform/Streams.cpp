// Reading an open file to its end, for both hosts.
#include <cstdio>
#include <string>

#include "platform/Platform.h"

namespace platform {

std::string ReadToEnd(std::FILE* file) {
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, n);
  return text;
}

} // namespace platform
