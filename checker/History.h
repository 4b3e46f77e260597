// The station's record read back (HubFWHistory.1.jsonl, then
// HubFWHistory.jsonl): the line engineer's view of it (--history), the
// interrupted writes the plan names, and the last update's writes that
// --verify reads when the result file is not that run's. The files are
// streamed line by line through a disk-file-only open; what is kept is
// bounded by the figures (hub positions, the last runs asked for), never by
// the length of the files. A torn, unparseable or overlong line is passed
// over and counted.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace checker {

// A line longer than this (its "\n" aside) is passed over.
constexpr size_t MaxRecordLineBytes = size_t{256} * 1024;
// The hub positions kept; records of further positions are counted, not kept.
constexpr size_t MaxHubPositions = 256;
// The runs followed at once (records of runs that interleave, as unlocked
// runs may); a further run's start closes the oldest as cut off.
constexpr size_t MaxOpenRuns = 8;
// The write attempts kept per run, and the interrupted writes kept per hub
// position (the counts go on).
constexpr size_t MaxAttemptsPerRun = 64;
constexpr size_t MaxPendingPerPosition = 16;
// The distinct library results counted per hub position.
constexpr size_t MaxResultsPerPosition = 32;

// One library write as the record tells it: its writing record and, unless
// it was interrupted, its written record.
struct WriteAttempt {
  long long Run = 0;
  std::string RunTime; // the run's start time; empty when no start was read
  std::string Mode;    // the run's mode; empty when no start was read
  std::string Time;    // the writing record's time
  int Hub = 0;
  std::string VidPid;
  std::string Position; // "chain entry 3", "module 2"; empty when the run did not say
  std::string ImagePath;
  long long ImageSize = -1; // -1 when not given
  std::string Sha256;       // empty when the record holds null
  int Share = 0;
  std::string VersionBefore;
  bool Completed = false; // its written record was read
  long long Result = 0;   // the library's value (Completed)
  bool Success = false;   // as the update counts it (Completed)
  long long Ms = -1;      // the write's time; -1 when not given
  int Attempt = 1;        // the attempts at this hub position since its last successful write
};

// "written", "failed" or "interrupted".
const char* AttemptOutcome(const WriteAttempt& attempt);

// What a hub record of a run says of one hub.
struct HubSeen {
  int Hub = 0;
  std::string VidPid;
  std::string Position;
  std::string Decision;
  std::string ImagePath;
  std::string Sha256;
};

// One run of the record.
struct RunSummary {
  long long Run = 0;
  std::string Time; // its start record's time; else its first record's
  bool Started = false;
  std::string Mode; // empty without a start record
  bool Ended = false;
  long long Status = 0;     // Ended
  long long Ms = -1;        // the run's time, from its end; -1 when none
  std::string ResultFile;   // the end's result file name; empty when none
  std::string ResultSha256; // its SHA-256 as the end names it; empty when none or null
  int Hubs = 0;             // hub records
  int Written = 0;          // writes that succeeded
  int Failed = 0;           // writes that failed or were interrupted, hubs without an image
  int Unchanged = 0; // hubs the update leaves as they are (same level, newer, x.bin, share skip)
  bool DriverInstalled = false;
  bool DriverRemoved = false;
  std::vector<HubSeen> HubsSeen;      // the first MaxAttemptsPerRun
  std::vector<WriteAttempt> Attempts; // the first MaxAttemptsPerRun, in the order written
};

// Whether a run's mode is one that writes images (update, interactive).
bool UpdateMode(const std::string& mode);

// One hub position: a hub number with the VID:PID found there.
struct HubPosition {
  int Hub = 0;
  std::string VidPid;
  std::string Position; // as the last hub record says; empty when none did
  long long Attempts = 0;
  long long Failures = 0;                          // failed writes (interrupted ones counted apart)
  long long Interrupted = 0;                       // interrupted writes
  std::map<long long, long long> FailuresByResult; // library result -> count
  long long OtherResults = 0; // failures whose result is beyond MaxResultsPerPosition
  bool HasLast = false;
  WriteAttempt Last; // its last write attempt
  bool Holds = false;
  WriteAttempt HoldsBy;              // its last successful write: the image it holds by the record
  long long SinceSuccess = 0;        // attempts since that write
  std::vector<WriteAttempt> Pending; // interrupted writes after its last successful write
};

// What the reading met in one file.
struct RecordFileRead {
  std::string Name;
  bool Present = false;     // a file of that name is there
  bool Readable = false;    // it was opened as a disk file and read
  long long Lines = 0;      // lines read whole and taken
  long long PassedOver = 0; // torn or unparseable lines, or of another schema
  long long TooLong = 0;    // lines longer than MaxRecordLineBytes
  uint64_t Bytes = 0;
};

// The station's figures.
struct HistoryFigures {
  long long Runs = 0;
  long long UpdateRuns = 0;
  long long UpdateRunsEndedZero = 0;
  long long RunsCutOff = 0;
  long long WriteAttempts = 0;
  long long WritesAtFirstTry = 0; // successful writes with no failed or interrupted one of that
                                  // hub position since its last successful write
  long long WritesSucceeded = 0;
  long long WritesFailed = 0;
  long long InterruptedWrites = 0;
  long long DriverLeftBehind = 0;        // runs that installed the filter and never removed it
  long long DriverLeftBehindRemoved = 0; // filters of such runs removed by a later run
  long long PositionsLeftOut = 0;        // write attempts of positions beyond MaxHubPositions
};

struct HistoryOptions {
  size_t LastRuns = 20; // the runs kept whole, the last ones
  // Called with each run as it is closed, in the order closed (the CSV
  // streams its rows from here); may be empty.
  std::function<void(const RunSummary&)> OnRun;
};

struct History {
  std::vector<RecordFileRead> Files; // the older part first
  HistoryFigures Figures;
  std::deque<RunSummary> Runs;        // the last LastRuns runs closed, oldest first
  std::vector<HubPosition> Positions; // in the order first met
  bool HasLastUpdate = false;
  RunSummary LastUpdate; // the last update run that looked at a hub, whole (its hubs and writes)
  // Every interrupted write not followed by a successful write of its hub
  // position, oldest first.
  std::vector<WriteAttempt> PendingInterrupted() const;
  // The position of hub n with vidPid; null when the record has none.
  const HubPosition* PositionOf(int hub, const std::string& vidPid) const;
};

// Reads the record of the station in the current directory: the older part,
// then the record.
History ReadHistory(const HistoryOptions& options);
// The same from the record's lines given as text, one part after the other
// (for the tests, and the reader's one path: ReadHistory streams the files
// through it).
class HistoryReader {
public:
  explicit HistoryReader(const HistoryOptions& options);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;
  // One part of the record, in blocks as read: Begin, Feed (any number),
  // End. The last line of a part without its "\n" is torn.
  void Begin(const std::string& name, bool present, bool readable);
  void Feed(const char* data, size_t size);
  void End();
  // Closes every run still open (cut off) and gives the whole.
  History Finish();

private:
  struct State;
  State* state_;
};

// --- --verify's reading of the record (HistoryVerify.cpp) ---

struct HubPlan;  // Checker.h
struct HubCheck; // Checker.h

// Whether bytes (the result file in the station) are the result file that
// run's end names: the same SHA-256.
bool ResultFileOfRun(const std::string& bytes, const RunSummary& run);
// What run did to the plan's hub h, read back from the record into c as the
// result file's line would be (ResultWord, ResultText), a false success said
// first.
void ReadBackRecord(const HubPlan& h, const RunSummary& run, HubCheck& c);
// The verdict interruptedWrite, for a hub whose last write in the record was
// interrupted and whose flash does not hold its image.
void JudgeInterrupted(const HubPlan& h, const History& record, HubCheck& c);

// --- HubFWCheck --history ---

enum class HistoryFormat { Text, Json, Csv };

struct HistoryRequest {
  HistoryFormat Format = HistoryFormat::Text;
  size_t LastRuns = 20;
  bool LastGiven = false; // --last was given: the CSV keeps to those runs too
};

// Prints the history of the station in the current directory; ExitAllFine,
// or ExitCannotRun when standard output did not take it.
int RunHistory(const HistoryRequest& request);

// The texts of --history (for the tests).
std::string HistoryText(const History& history, size_t lastRuns);
std::string HistoryJson(const History& history, size_t lastRuns);
std::string CsvHeader();
std::string CsvRow(const WriteAttempt& attempt);
// A CSV field as RFC 4180 quotes it: in quotes, inner quotes doubled, when it
// holds a comma, a quote, CR or LF.
std::string CsvField(const std::string& field);

// A write attempt in one line of text ("run 5 at TIME, hub 3 (5A3C:0602),
// chain entry 3: .\\Binfile\\A.BIN, SHA-256 ...: interrupted"), and as a
// JSON object (the plan's interruptedWrites, the history's attempts).
std::string AttemptText(const WriteAttempt& attempt);
nlohmann::ordered_json AttemptJson(const WriteAttempt& attempt);

} // namespace checker
