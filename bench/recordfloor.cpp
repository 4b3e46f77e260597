// The record's two costs apart, for scripts/bench.sh:
//
//   hubfw_recordfloor hash <image> ...
//     hashes the images as a run's record hashes those it writes
//     (history::HashImage: each read whole once through the platform layer,
//     its digest from the one platform function) and prints the time in
//     microseconds; beside sha256sum of the same files it shows the digests
//     against their floor.
//   hubfw_recordfloor append <record> <scratch file>
//     appends the record's lines one by one to a scratch file as the writer
//     does (one platform::AppendToFile each, and each writing record flushed
//     to the device by platform::FlushToDevice) and prints "<appends us>
//     <flushes us> <lines> <flushes>".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "history/History.h"
#include "platform/Platform.h"

namespace {

using Clock = std::chrono::steady_clock;

long long Micros(Clock::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

int Hash(int count, char** images) {
  history::Record record;
  Clock::time_point start = Clock::now();
  int failed = 0;
  for (int i = 0; i < count; ++i)
    if (history::HashImage(record, images[i]).Sha256.empty()) ++failed;
  Clock::duration took = Clock::now() - start;
  if (failed != 0) {
    (void)std::fprintf(stderr, "recordfloor: %d images not hashed\n", failed);
    return 1;
  }
  (void)std::printf("%lld\n", Micros(took));
  return 0;
}

int Append(const char* recordPath, const char* scratchPath) {
  std::ifstream in(recordPath, std::ios::binary);
  if (!in) {
    (void)std::fprintf(stderr, "recordfloor: cannot read %s\n", recordPath);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string scratch = scratchPath;
  (void)std::remove(scratch.c_str());
  Clock::duration appends{}, flushes{};
  int lines = 0, flushed = 0;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    Clock::time_point at = Clock::now();
    if (!platform::AppendToFile(scratch, text.data() + begin, end - begin).written) {
      (void)std::fprintf(stderr, "recordfloor: cannot append to %s\n", scratchPath);
      return 1;
    }
    Clock::time_point appended = Clock::now();
    appends += appended - at;
    ++lines;
    if (text.find(R"("record":"writing")", begin) < end) {
      if (platform::FlushToDevice(scratch) != 0) {
        (void)std::fprintf(stderr, "recordfloor: cannot flush %s\n", scratchPath);
        return 1;
      }
      flushes += Clock::now() - appended;
      ++flushed;
    }
    begin = end;
  }
  (void)std::printf("%lld %lld %d %d\n", Micros(appends), Micros(flushes), lines, flushed);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "hash") == 0) return Hash(argc - 2, argv + 2);
  if (argc == 4 && std::strcmp(argv[1], "append") == 0) return Append(argv[2], argv[3]);
  (void)std::fprintf(stderr, "usage: %s hash <image> ... | append <record> <scratch file>\n",
                     argv[0]);
  return 2;
}
