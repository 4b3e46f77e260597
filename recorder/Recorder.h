// The recording library at the hub access library boundary: it stands in for
// the library beside the program, forwards every call to the real one and
// keeps, in its recording folder, a journal of the runs and their calls (the
// simulator's journal lines, numbered by run, plus the call's duration and
// the bytes it wrote), a bench file that replays the station on the
// simulator (the first answers, and each run's own), and per run the files
// the run left in its start folder.
//
// This header offers the pieces the exported operations are built from: the
// journal lines and run records, the bench document that grows with each
// call, and the recording folder. Nothing here calls the real library.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/Records.h"
#include "platform/BenchJson.h"
#include "platform/Platform.h"
#include "recorder/RecordingFolder.h"

namespace recorder {

using Json = nlohmann::ordered_json;

// --- hex ---
// The bytes as lower-case hexadecimal: platform::HexBytes, the bench's form.
using platform::HexBytes;
// A 16-bit field as a bench number: "0x" and four upper-case digits.
std::string HexWord(uint16_t value);

// --- journal lines ---
// Each line holds the simulator's keys in the simulator's order, then "ms"
// (the call's duration) and "out" (the bytes the call wrote, hex; null when
// the caller gave nowhere to write). A null input pointer is null, as in the
// simulator's journal.
Json ApiVersionLine(const int32_t* version, double ms);
// mode is null for QZ_EnumHubFWInfo, which takes none; targets as the caller
// passed them, list as the library left it.
Json EnumerationLine(const char* call, const int32_t* mode, const TargetIdTable* targets,
                     const HubInfoList* list, double ms);
Json UpdateLine(int32_t index, const char* path, int32_t mode, uint8_t share, int32_t result,
                double ms);
// The line with "run" put first, as the journal holds it.
Json NumberedLine(int run, const Json& line);
// One compact line ended by LF, as the simulator writes its journal.
std::string JournalText(const Json& line);

// --- run records ---
// What the run record at a run's first call says of the process.
struct RunStart {
  std::string Program;        // the program file, a full path
  std::string ProgramVersion; // its version resource; empty when it has none
  std::string CommandLine;
  std::vector<std::string> Arguments; // without the program
  std::string StartFolder;            // the current directory at the first call
  std::string Time;                   // UtcTime
  std::string Library;                // the real library's file
};
Json StartRecord(int run, const RunStart& start);
// At the process end: how many calls the run recorded.
Json EndRecord(int run, int calls, const std::string& time);
// Seconds since 1970 as UTC in ISO 8601: "2024-05-01T12:34:56Z".
std::string UtcTime(int64_t seconds);
std::string UtcNow();
// The highest run number that a journal text names at the start of a line
// ({"run":N,...); 0 when none does (a recording without run records). A
// number beyond platform::MaxRuns (the most a replay can name) is no run
// number: that line is passed over as a malformed one.
int HighestRun(const std::string& journal);
// A run number as the last-run file holds it (digits, then LF or nothing);
// 0 when it is not one from 1 to platform::MaxRuns.
int ParseRunNumber(const std::string& text);
// The files a run of the updater leaves in its start folder (StationOutputs
// of core/StationFiles.h: the debug logs and result files, each deleted by
// the next run at its start) are copied into run-N/ at the run's end.
// HubFWCheck writes none of them: its runs get no copies, which would show
// another run's files under its number. True for its file name in any case.
bool IsChecker(const std::string& programFile);

// --- the bench ---
// The bench grows with the calls; each Note fills only what is not known yet,
// so the first answer of the station is the one kept. A recording that spans
// several runs of the program continues the bench the earlier runs left; each
// run's answers go into an entry of its own as well (runs/N.json), which the
// Note functions fill as they fill the top level.
// A version that no call read is null.
void NoteWindows(Json& bench, uint32_t major, uint32_t minor, bool wow64);
void NoteApiVersion(Json& bench, int32_t version);
// An enumeration: before is the list as the caller passed it, after as the
// library left it; flash for QZ_EnumHubFWInfo. The first enumeration lists
// its hubs (every record within the count, and every record the library
// changed) with all fields and "raw"; a later one adds the version it reads
// where that is not known yet (a record beyond the count included, where the
// library wrote it), or, for a hub written successfully before, the version
// after the update.
void NoteEnumeration(Json& bench, const HubInfoList& before, const HubInfoList& after, bool flash);
// A write's result becomes the hub's updateResult and its duration the hub's
// updateMs (the first write of each hub; updateMs only from a millisecond up,
// at most the simulator's minute).
void NoteUpdate(Json& bench, int32_t index, int32_t result, double ms);
// The number of entries in bench["runs"]: a recording of an earlier recorder
// kept each run's answers there.
int RunsInBench(const Json& bench);
// The bench as a file: members in the bench's usual order, indented by two.
std::string BenchText(const Json& bench);
// A bench text read back; an empty object unless the simulator reads it as
// a valid bench.
Json ParseBenchText(const std::string& text);

// --- the recording folder ---
// Where the recording goes: QZRHUB_RECORD_DIR, else "hubrec" in the current
// directory, made absolute once (the program changes its current directory
// while it installs the driver).
std::string RecordingDir();

// The files of the recording are read only as disk files and within these
// bounds: a pipe or a device in their place is never opened to be read (it
// could block the run), and no file sizes memory beyond its bound.
constexpr size_t MaxBenchBytes = 64u << 20;   // a bench of many hubs, or an older recording's runs
constexpr size_t JournalTailBytes = 1u << 20; // the journal's end, read when last-run is missing
constexpr size_t MaxLastRunBytes = 16;        // a run number and LF

// How long a step waits for the folder's lock: a call while the recording
// keeps up, and the run's end, which waits longest before the calls it
// could not write go to a gap file. A call while lines are waiting does not
// wait at all: they are written with the next call that has the lock.
constexpr int CallLockWaitMs = 10000;
constexpr int EndLockWaitMs = 60000;

// What a call adds to a bench: applied to the top level and to the run's
// entry alike. It must hold copies of what it notes: it may run after the
// call has returned, when the lock is had again.
using Note = std::function<void(Json& bench)>;

// The recording of one process: opened at the first call, numbered as a run,
// then every call appends its journal line and notes the call on the bench
// and on the run's own answers, and the process end closes the run. The
// journal, the bench's top level and the run numbers change only under the
// folder's lock, so that another process's additions are kept; the run's
// own answers (runs/N.json) are its alone. Nothing read grows with the
// recording: the run is numbered from last-run, the bench's top level holds
// the first answers only.
//
// No call is dropped: when the lock cannot be had, the call's line and note
// wait in memory (the run unnumbered, if it was not numbered yet) and are
// written, in order, by the next step that has it; when the run's end cannot
// have it either, the waiting lines go to a gap file of the folder
// (gap-*.jsonl), which makes the recording incomplete. When the folder cannot
// be written this says so once on standard error and records nothing more.
class Recording {
public:
  // Makes the folder if needed.
  explicit Recording(std::string dir);
  bool Active() const { return active_; }
  // The run's number; 0 while it waits for the lock to be numbered.
  int Run() const { return run_; }
  // The lines that wait for the lock.
  size_t Waiting() const { return waiting_.size(); }
  // Numbers the run one past the last run numbered, writes its run record and
  // notes, on the top level only, what the machine says (machine may be
  // empty).
  void Start(const RunStart& start, const Note& machine);
  // Appends the call's line, numbered, and notes the call on the bench.
  void Write(const Json& line, const Note& note);
  // At the process end: the run's files copied from its start folder into
  // run-N/ (when copyOutputs), then the closing record.
  void End(const std::string& time, bool copyOutputs);
  // The lock waits, shorter in tests.
  void SetLockWaits(int callMs, int endMs) {
    callWaitMs_ = callMs;
    endWaitMs_ = endMs;
  }

private:
  struct Pending {
    Json Line; // numbered 0 until the run has its number
    Note Top;  // what it notes on the bench's top level
  };
  // Under the lock: the bench as the file holds it now.
  bool Lock(int waitMs);
  void Unlock();
  bool Reload();
  // Under the lock: the run numbered, the waiting lines written.
  bool Number();
  bool Flush();
  void Step(Pending pending, int waitMs);
  bool Append(const std::string& text);
  void SaveBench();
  void SaveAnswers();
  void KeepGap();
  void CopyOutputs();
  void Fail(const std::string& what);
  std::string File(const char* name) const;
  std::string dir_;
  Json bench_;
  std::string benchText_; // the bench file's text as last read or written
  Json answers_;          // the run's own answers
  std::string answersText_;
  std::vector<Pending> waiting_;
  std::string startFolder_;
  platform::HostLock* lock_ = nullptr;
  bool active_ = false;
  int run_ = 0;
  int calls_ = 0;
  int callWaitMs_ = CallLockWaitMs;
  int endWaitMs_ = EndLockWaitMs;
};

} // namespace recorder
