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

WholeRead ReadWithin(std::FILE* file, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  if (!file) return WholeRead::NotOpened;
  char buffer[4096];
  // One byte past the bound is asked for, so that a file of exactly the
  // bound reads whole and one byte more is too large.
  for (;;) {
    size_t room = maxBytes - bytes.size();
    size_t ask = room < sizeof buffer ? room + 1 : sizeof buffer;
    size_t n = std::fread(buffer, 1, ask, file);
    if (n > room) {
      bytes.clear();
      return WholeRead::TooLarge;
    }
    bytes.append(buffer, n);
    if (n < ask) break;
  }
  if (std::ferror(file)) {
    bytes.clear();
    return WholeRead::Failed;
  }
  return WholeRead::Read;
}

WholeRead ReadDiskFile(const char* path, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  std::FILE* file = OpenDiskFile(path);
  if (!file) return WholeRead::NotOpened;
  // The size first, so that a file far past the bound is not read at all;
  // a size that cannot be told (past 2 GB on a 32-bit long) leaves it to the
  // bounded read.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  WholeRead got = WholeRead::Failed;
  if (size >= 0 && static_cast<unsigned long>(size) > maxBytes)
    got = WholeRead::TooLarge;
  else if (std::fseek(file, 0, SEEK_SET) == 0)
    got = ReadWithin(file, maxBytes, bytes);
  // Read only: nothing is lost when the close fails.
  static_cast<void>(std::fclose(file));
  return got;
}

} // namespace platform
