// The recording folder of one process: made at the first call, the run
// numbered, the journal appended and the run's answers saved after every call
// (so a run that ends abruptly still leaves everything up to its last call),
// and at the process end the run's files copied and its closing record
// written. The journal, the bench's top level and the run numbers change
// under the folder's lock; a step that cannot have it leaves its line
// waiting for the next one that can. The folder is a folder of the host,
// named with the host's own path rules (on POSIX too: it is no part of the
// simulated machine), so files are opened directly.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "core/StationFiles.h"
#include "recorder/Recorder.h"

namespace recorder {

namespace {

#if defined(_WIN32)
constexpr char Separator = '\\';
#else
constexpr char Separator = '/';
#endif

// The last bytes of a disk file, from the first line that starts in them.
std::string ReadTail(const std::string& path, size_t bytes) {
  std::string text;
  std::FILE* f = platform::OpenDiskFile(path.c_str());
  if (!f) return text;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    long from = size > static_cast<long>(bytes) ? size - static_cast<long>(bytes) : 0;
    if (size > 0 && std::fseek(f, from, SEEK_SET) == 0) {
      text.resize(static_cast<size_t>(size - from));
      text.resize(std::fread(text.data(), 1, text.size(), f));
      if (from > 0) {
        size_t line = text.find('\n');
        text.erase(0, line == std::string::npos ? text.size() : line + 1);
      }
    }
  }
  (void)std::fclose(f);
  return text;
}

// A name that is there and is no file: a pipe, a device or a folder, which
// opening to write could block on or write through. Asked of the host's own
// name as it stands (a host folder), so that no folder is listed for it: the
// runs' folder holds a file per run.
bool NoFileThere(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  return ec || status.type() != std::filesystem::file_type::regular;
}

// Writes text to the file opened in mode; the system's reason on failure.
bool WriteText(const std::string& path, const char* mode, const std::string& text,
               std::string& reason) {
  if (NoFileThere(path)) {
    reason = "not a disk file";
    return false;
  }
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

// Written beside the file and put in its place, so that a process ended in
// the middle of the write leaves the earlier file whole; where the file
// cannot be replaced (held open by a reader without sharing), it is written
// over in place.
bool ReplaceText(const std::string& path, const std::string& text, std::string& reason) {
  std::string fresh = path + ".new";
  if (!WriteText(fresh, "wb", text, reason)) return false;
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(fresh), std::filesystem::path(path), ec);
  if (!ec) return true;
  std::filesystem::remove(std::filesystem::path(fresh), ec);
  return WriteText(path, "wb", text, reason);
}

// False when the file is there and its last byte is not LF: a process that
// ended in the middle of a line left it so.
bool EndsAtLineStart(const std::string& path) {
  std::FILE* f = platform::OpenDiskFile(path.c_str());
  if (!f) return true;
  bool atStart = true;
  if (std::fseek(f, -1, SEEK_END) == 0) atStart = std::fgetc(f) == '\n';
  (void)std::fclose(f);
  return atStart;
}

// A name no other process picks: the time and random digits.
std::string GapName(int run) {
  std::random_device random;
  char digits[16];
  (void)std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
  std::string time = UtcNow();
  time.erase(std::remove(time.begin(), time.end(), ':'), time.end());
  return std::string(GapFilePrefix) + "run-" + (run > 0 ? std::to_string(run) : "unnumbered") +
         "-" + time + "-" + digits + GapFileSuffix;
}

} // namespace

std::string RecordingDir() {
  const char* env = std::getenv(RecordingDirVariable);
  std::string dir = (env && *env) ? env : DefaultRecordingDir;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(dir), ec);
  if (!ec) dir = absolute.string();
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
    dir.pop_back();
  return dir;
}

Recording::Recording(std::string dir)
    : dir_(std::move(dir)), bench_(Json::object()), answers_(Json::object()) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir_), ec);
  if (ec) {
    Fail(dir_ + " (" + ec.message() + ")");
    return;
  }
  // Appending nothing tells whether the journal can be written at all.
  std::string reason;
  std::string journal = File(JournalFileName);
  if (!WriteText(journal, "ab", "", reason)) {
    Fail(journal + " (" + reason + ")");
    return;
  }
  active_ = true;
}

std::string Recording::File(const char* name) const { return dir_ + Separator + name; }

bool Recording::Lock(int waitMs) {
  std::string reason;
  std::string path = File(LockFileName);
  if (NoFileThere(path)) {
    Fail(path + " (not a disk file)");
    return false;
  }
  lock_ = platform::LockHostFile(path, waitMs, reason);
  // Held by another process is no failure: the lines wait for the next step.
  if (!lock_) return false;
  return Reload();
}

void Recording::Unlock() {
  platform::UnlockHostFile(lock_);
  lock_ = nullptr;
}

// Another process may have added to the bench since this one last wrote it.
bool Recording::Reload() {
  std::string path = File(BenchFileName);
  std::string text;
  // Anything but a disk file under the name reads as a missing bench.
  if (platform::ReadDiskFile(path.c_str(), MaxBenchBytes, text) == platform::WholeRead::TooLarge) {
    // Written over, it would be lost: the recording stops here instead.
    Fail(path + " (larger than " + std::to_string(MaxBenchBytes >> 20) + " MiB)");
    return false;
  }
  if (text == benchText_ && !bench_.empty()) return true;
  bench_ = ParseBenchText(text);
  benchText_ = text;
  return true;
}

// One past the last run numbered: last-run, or where it is missing or no
// run number (a recording of an earlier recorder, a file made by hand), the
// highest run at the journal's end and the runs of an older bench.
bool Recording::Number() {
  if (run_ > 0) return true;
  std::string path = File(LastRunFileName);
  std::string text;
  int last = 0;
  if (platform::ReadDiskFile(path.c_str(), MaxLastRunBytes, text) == platform::WholeRead::Read)
    last = ParseRunNumber(text);
  if (last == 0) {
    last = HighestRun(ReadTail(File(JournalFileName), JournalTailBytes));
    int older = RunsInBench(bench_);
    if (older <= platform::MaxRuns) last = std::max(last, older);
  }
  if (last >= platform::MaxRuns) {
    Fail(dir_ + " (it holds " + std::to_string(platform::MaxRuns) +
         " runs, the most a replay can name: start a new recording)");
    return false;
  }
  std::string reason;
  if (!ReplaceText(path, std::to_string(last + 1) + "\n", reason)) {
    Fail(path + " (" + reason + ")");
    return false;
  }
  run_ = last + 1;
  return true;
}

// Under the lock: the waiting lines, numbered, in one append, and their
// notes on the bench's top level.
bool Recording::Flush() {
  if (!Number()) return false;
  std::string text;
  for (Pending& w : waiting_) {
    w.Line["run"] = run_;
    text += JournalText(w.Line);
    if (w.Top) w.Top(bench_);
  }
  if (!Append(text)) return false;
  waiting_.clear();
  SaveBench();
  return active_;
}

bool Recording::Append(const std::string& lines) {
  std::string reason;
  std::string journal = File(JournalFileName);
  // A line torn by a process that ended mid-write stays a line of its own.
  std::string text;
  if (!EndsAtLineStart(journal)) text += '\n';
  text += lines;
  if (!WriteText(journal, "ab", text, reason)) {
    Fail(journal + " (" + reason + ")");
    return false;
  }
  return true;
}

// The top level changes with the first answers only: it is written when a
// call added to it.
void Recording::SaveBench() {
  std::string text = BenchText(bench_);
  if (text == benchText_) return;
  std::string reason;
  std::string bench = File(BenchFileName);
  if (!ReplaceText(bench, text, reason)) {
    Fail(bench + " (" + reason + ")");
    return;
  }
  benchText_ = text;
}

// The run's own file: no other process writes it, so it needs no lock, only
// the run's number.
void Recording::SaveAnswers() {
  if (run_ == 0 || !active_) return;
  std::string text = BenchText(answers_);
  if (text == answersText_) return;
  std::error_code ec;
  std::string folder = File(RunsFolderName);
  std::filesystem::create_directories(std::filesystem::path(folder), ec);
  std::string path = folder + Separator + std::to_string(run_) + ".json";
  std::string reason;
  if (!ReplaceText(path, text, reason)) {
    Fail(path + " (" + reason + ")");
    return;
  }
  answersText_ = text;
}

// A step of the run: its line waits behind the others, and all of them are
// written when the lock is had.
void Recording::Step(Pending pending, int waitMs) {
  waiting_.push_back(std::move(pending));
  if (!Lock(waitMs)) return;
  bool flushed = Flush();
  if (lock_) Unlock();
  if (flushed) SaveAnswers();
}

void Recording::Start(const RunStart& start, const Note& machine) {
  if (!active_) return;
  startFolder_ = start.StartFolder;
  Step({StartRecord(0, start), machine}, callWaitMs_);
}

void Recording::Write(const Json& line, const Note& note) {
  if (!active_) return;
  ++calls_;
  if (note) note(answers_);
  // Behind already: the lock was just missed, and the call is not held up
  // for it again.
  Step({NumberedLine(0, line), note}, waiting_.empty() ? callWaitMs_ : 0);
}

// Each file the run left in its start folder, as it is at the end.
void Recording::CopyOutputs() {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(dir_) / ("run-" + std::to_string(run_));
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const StationOutput& output : StationOutputs) {
    const char* name = output.Name;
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

// The lines that never had the lock, kept beside the journal: the recording
// is then incomplete, and says so, rather than short of them unseen.
void Recording::KeepGap() {
  std::string text;
  for (Pending& w : waiting_) {
    w.Line["run"] = run_;
    text += JournalText(w.Line);
  }
  std::string path = File(GapName(run_).c_str());
  std::string reason;
  bool kept = WriteText(path, "wb", text, reason);
  (void)std::fprintf(stderr,
                     "hub recorder: the lock of %s could not be had for %zu calls of this run; "
                     "%s%s: the recording is incomplete\n",
                     dir_.c_str(), waiting_.size(), kept ? "they are kept in " : "they are lost: ",
                     kept ? path.c_str() : (path + " (" + reason + ")").c_str());
  (void)std::fflush(stderr);
  waiting_.clear();
}

void Recording::End(const std::string& time, bool copyOutputs) {
  if (!active_) return;
  bool copied = run_ > 0 && copyOutputs;
  if (copied) CopyOutputs();
  waiting_.push_back({EndRecord(0, calls_, time), {}});
  bool flushed = Lock(endWaitMs_) && Flush();
  if (lock_) Unlock();
  if (flushed) {
    // Numbered only now: the files are copied under the number.
    if (copyOutputs && !copied) CopyOutputs();
    SaveAnswers();
    return;
  }
  if (active_) KeepGap();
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
