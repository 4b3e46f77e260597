// The recording folder of one process: made at the first call, the journal
// appended and the bench rewritten after every call, so a run that ends
// abruptly still leaves everything up to its last call. The folder is a
// folder of the host, named with the host's own path rules (on POSIX too:
// it is no part of the simulated machine), so files are opened directly.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "recorder/Recorder.h"

namespace recorder {

namespace {

#if defined(_WIN32)
constexpr char Separator = '\\';
#else
constexpr char Separator = '/';
#endif

std::string ReadWhole(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    text.append(buffer, n);
  // Opened for reading only: nothing is lost when its close fails.
  (void)std::fclose(f);
  return text;
}

// Writes text to the file opened in mode; the system's reason on failure.
bool WriteText(const std::string& path, const char* mode, const std::string& text,
               std::string& reason) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (!ok) reason = std::strerror(errno);
  if (std::fclose(f) != 0 && ok) {
    reason = std::strerror(errno);
    ok = false;
  }
  return ok;
}

} // namespace

std::string RecordingDir() {
  const char* env = std::getenv("QZRHUB_RECORD_DIR");
  std::string dir = (env && *env) ? env : "hubrec";
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(dir), ec);
  if (!ec) dir = absolute.string();
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
    dir.pop_back();
  return dir;
}

Recording::Recording(std::string dir) : dir_(std::move(dir)), bench_(Json::object()) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir_), ec);
  if (ec) {
    Fail(dir_ + " (" + ec.message() + ")");
    return;
  }
  // Appending nothing tells whether the journal can be written at all.
  std::string reason;
  std::string journal = dir_ + Separator + "journal.jsonl";
  if (!WriteText(journal, "ab", "", reason)) {
    Fail(journal + " (" + reason + ")");
    return;
  }
  active_ = true;
  bench_ = ParseBenchText(ReadWhole(dir_ + Separator + "bench.json"));
}

void Recording::Write(const Json& line) {
  if (!active_) return;
  std::string reason;
  std::string journal = dir_ + Separator + "journal.jsonl";
  if (!WriteText(journal, "ab", JournalText(line), reason)) {
    Fail(journal + " (" + reason + ")");
    return;
  }
  std::string bench = dir_ + Separator + "bench.json";
  if (!WriteText(bench, "wb", BenchText(bench_), reason)) Fail(bench + " (" + reason + ")");
}

void Recording::Fail(const std::string& what) {
  active_ = false;
  // Standard error is the only place left to say it; the calls go on anyway.
  (void)std::fprintf(
      stderr, "hub recorder: cannot write the recording %s; calls are forwarded unrecorded\n",
      what.c_str());
  (void)std::fflush(stderr);
}

} // namespace recorder
