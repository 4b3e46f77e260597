// The least a debug log costs when each message is its own open, append and
// close: appends every line of a log (each up to and including its LF) to a
// scratch file, one platform::AppendToFile per line, and prints the time it
// took in microseconds. Run on the log a program wrote, it gives the floor
// of that log's cost on this machine.
//
//   hubfw_appendfloor <log> <scratch file>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Platform.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    (void)std::fprintf(stderr, "usage: %s <log> <scratch file>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    (void)std::fprintf(stderr, "appendfloor: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string scratch = argv[2];
  (void)std::remove(scratch.c_str());
  const auto start = std::chrono::steady_clock::now();
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    end = end == std::string::npos ? log.size() : end + 1;
    if (!platform::AppendToFile(scratch, log.data() + begin, end - begin).written) {
      (void)std::fprintf(stderr, "appendfloor: cannot append to %s\n", argv[2]);
      return 1;
    }
    begin = end;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  (void)std::remove(scratch.c_str());
  (void)std::printf(
      "%lld\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  return 0;
}
