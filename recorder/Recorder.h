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
// ({"run":N,...); 0 when none does (a recording without run records).
int HighestRun(const std::string& journal);
// The files a run of the updater leaves in its start folder (the debug logs
// and result files, each deleted by the next run at its start), copied into
// run-N/ at the run's end.
extern const char* const RunOutputs[7];
// HubFWCheck writes none of them: its runs get no copies, which would show
// another run's files under its number. True for its file name in any case.
bool IsChecker(const std::string& programFile);

// --- the bench ---
// The bench grows with the calls; each Note fills only what is not known yet,
// so the first answer of the station is the one kept. A recording that spans
// several runs of the program continues the bench the earlier runs left; each
// run's answers go into its own entry of "runs" as well (RunAnswers), which
// the Note functions fill as they fill the top level.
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
// Run's entry of bench["runs"] (runs[run - 1]), made with empty entries
// before it when the array is shorter.
Json& RunAnswers(Json& bench, int run);
// The number of entries in bench["runs"].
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
// The file in the recording folder that its lock is taken on: run numbers,
// the journal and the bench change only under it, so that runs of two
// programs at once (a check beside an update) cannot tear them.
constexpr const char* LockFileName = "lock";

// What a call adds to a bench: applied to the top level and to the run's
// entry alike.
using Note = std::function<void(Json& bench)>;

// The recording of one process: opened at the first call, numbered as a run,
// then every call appends its journal line and updates the bench, and the
// process end closes the run. Each step takes the folder's lock and reads the
// bench as the file holds it then, so that another process's additions are
// kept. When the folder cannot be written (or its lock cannot be had) this
// says so once on standard error and records nothing more.
class Recording {
public:
  // Makes the folder if needed.
  explicit Recording(std::string dir);
  bool Active() const { return active_; }
  int Run() const { return run_; }
  // Numbers the run one past the highest of the journal and of the bench's
  // runs, writes its run record and notes, on the top level only, what the
  // machine says (machine may be empty).
  void Start(const RunStart& start, const Note& machine);
  // Appends the call's line, numbered, and notes the call on the bench.
  void Write(const Json& line, const Note& note);
  // At the process end: the run's files copied from its start folder into
  // run-N/ (when copyOutputs), then the closing record.
  void End(const std::string& time, bool copyOutputs);

private:
  // Under the lock: the bench as the file holds it now.
  bool Lock();
  void Unlock();
  void Reload();
  bool Append(const Json& line);
  void SaveBench();
  void CopyOutputs();
  void Fail(const std::string& what);
  std::string dir_;
  Json bench_;
  std::string benchText_; // the bench file's text as last read or written
  std::string startFolder_;
  platform::HostLock* lock_ = nullptr;
  bool active_ = false;
  int run_ = 0;
  int calls_ = 0;
};

} // namespace recorder
