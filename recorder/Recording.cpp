// The recording folder of one process: made at the first call, the run
// numbered, the journal appended and the bench rewritten after every call
// (so a run that ends abruptly still leaves everything up to its last call),
// and at the process end the run's files copied and its closing record
// written. Each step holds the folder's lock. The folder is a folder of the
// host, named with the host's own path rules (on POSIX too: it is no part of
// the simulated machine), so files are opened directly.
#include <algorithm>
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

// Long enough for any other run's step (a bench of many runs rewritten),
// short enough that a station never waits on a recording for long.
constexpr int LockWaitMs = 10000;

std::string ReadWhole(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  text = platform::ReadToEnd(f);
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

// False when the file is there and its last byte is not LF: a process that
// ended in the middle of a line left it so.
bool EndsAtLineStart(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return true;
  bool atStart = true;
  if (std::fseek(f, -1, SEEK_END) == 0) atStart = std::fgetc(f) == '\n';
  (void)std::fclose(f);
  return atStart;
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
}

bool Recording::Lock() {
  std::string reason;
  std::string path = dir_ + Separator + LockFileName;
  lock_ = platform::LockHostFile(path, LockWaitMs, reason);
  if (!lock_) {
    Fail(path + " (" + reason + ")");
    return false;
  }
  Reload();
  return true;
}

void Recording::Unlock() {
  platform::UnlockHostFile(lock_);
  lock_ = nullptr;
}

// Another process may have added to the bench since this one last wrote it.
void Recording::Reload() {
  std::string text = ReadWhole(dir_ + Separator + "bench.json");
  if (text == benchText_ && !bench_.empty()) return;
  bench_ = ParseBenchText(text);
  benchText_ = text;
}

bool Recording::Append(const Json& line) {
  std::string reason;
  std::string journal = dir_ + Separator + "journal.jsonl";
  // A line torn by a process that ended mid-write stays a line of its own.
  std::string text;
  if (!EndsAtLineStart(journal)) text += '\n';
  text += JournalText(line);
  if (!WriteText(journal, "ab", text, reason)) {
    Fail(journal + " (" + reason + ")");
    return false;
  }
  return true;
}

// Written beside the bench and put in its place, so that a process ended in
// the middle of the write leaves the earlier bench whole; where the file
// cannot be replaced (held open by a reader without sharing), it is written
// over in place.
void Recording::SaveBench() {
  std::string reason;
  std::string bench = dir_ + Separator + "bench.json";
  std::string fresh = bench + ".new";
  std::string text = BenchText(bench_);
  if (!WriteText(fresh, "wb", text, reason)) {
    Fail(fresh + " (" + reason + ")");
    return;
  }
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(fresh), std::filesystem::path(bench), ec);
  if (ec) {
    std::filesystem::remove(std::filesystem::path(fresh), ec);
    if (!WriteText(bench, "wb", text, reason)) {
      Fail(bench + " (" + reason + ")");
      return;
    }
  }
  benchText_ = text;
}

void Recording::Start(const RunStart& start, const Note& machine) {
  if (!active_ || !Lock()) return;
  int highest = HighestRun(ReadWhole(dir_ + Separator + "journal.jsonl"));
  run_ = std::max(highest, RunsInBench(bench_)) + 1;
  startFolder_ = start.StartFolder;
  if (machine) machine(bench_);
  (void)RunAnswers(bench_, run_);
  if (Append(StartRecord(run_, start))) SaveBench();
  Unlock();
}

void Recording::Write(const Json& line, const Note& note) {
  if (!active_ || !Lock()) return;
  if (note) {
    note(bench_);
    note(RunAnswers(bench_, run_));
  }
  if (Append(NumberedLine(run_, line))) {
    ++calls_;
    SaveBench();
  }
  Unlock();
}

// Each file the run left in its start folder, as it is at the end.
void Recording::CopyOutputs() {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(dir_) / ("run-" + std::to_string(run_));
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const char* name : RunOutputs) {
    fs::path from = fs::path(startFolder_) / name;
    if (!fs::is_regular_file(from, ec)) continue;
    fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing, ec);
    if (!ec) continue;
    // Said, and the rest still copied: the closing record follows anyway.
    (void)std::fprintf(stderr, "hub recorder: cannot copy %s into %s (%s)\n", from.string().c_str(),
                       folder.string().c_str(), ec.message().c_str());
    (void)std::fflush(stderr);
  }
}

void Recording::End(const std::string& time, bool copyOutputs) {
  if (!active_ || run_ == 0) return;
  if (copyOutputs) CopyOutputs();
  if (!Lock()) return;
  (void)Append(EndRecord(run_, calls_, time));
  Unlock();
}

void Recording::Fail(const std::string& what) {
  active_ = false;
  if (lock_) Unlock();
  // Standard error is the only place left to say it; the calls go on anyway.
  (void)std::fprintf(
      stderr, "hub recorder: cannot write the recording %s; calls are forwarded unrecorded\n",
      what.c_str());
  (void)std::fflush(stderr);
}

} // namespace recorder
