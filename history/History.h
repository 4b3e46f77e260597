// The station's record: HubFWHistory.jsonl in the updater's start folder, one
// JSON object per line, appended by every run that holds the machine lock (or
// goes on unlocked) and never truncated (docs/history.md). Each record is one
// line written whole by one open, append and close of the platform layer,
// never through the messages' writers; the writing record is flushed to the
// device before the library write starts. A record that cannot be written
// costs one line on standard error and the record is off for the rest of the
// run; HUBFW_HISTORY=0 turns it off before it starts. The names of the
// records and members are history/Names.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "history/Names.h"

namespace history {

// An image (or result file) read whole once and hashed.
struct FileHash {
  bool Opened = false;
  uint64_t Size = 0;
  std::string Sha256; // 64 lower-case hexadecimal digits; empty: none (Error says why)
  std::string Error;
};

// One run's record: where it goes and how far it got. Data only.
struct Record {
  bool On = false;           // records are written
  bool Opened = false;       // Open ran with the record switched on
  bool Said = false;         // the one line on standard error was printed
  bool Ended = false;        // the end record was written
  bool NewLineFirst = false; // the file ends in a torn line: the next record starts with "\n"
  std::string StartFolder;   // the full path of the start folder
  std::string Path;          // start folder + FileName, a Windows path as the program builds them
  std::string Resolved;      // its host path, taken once
  std::string OlderResolved;
  int64_t Run = 0;
  std::chrono::steady_clock::time_point Began;
  int64_t LibraryInterface = -1; // -1: not read
  uint32_t FailureMask = 0;
  std::map<std::string, FileHash> Hashes; // by image path, each image hashed once
};

// The updater's own record for this process.
Record& TheRun();

// Begins the record in startFolder (a full path): nothing when HUBFW_HISTORY
// is 0. The run id is one more than that of the last parseable record
// (OlderFileName's when FileName has none); a file larger than RotateBound is
// renamed to OlderFileName first. True when records will be written.
bool Open(Record& r, const std::string& startFolder);

struct StartFacts {
  std::string Program;
  std::string Version;
  std::string Mode; // a name of history::mode
  std::vector<std::string> Arguments;
};
void WriteStart(Record& r, const StartFacts& facts);

// An image as a hub or writing record names it.
struct ImageFacts {
  std::string Path;
  FileHash Hash;
  int Version = -1; // the image's version as compared; -1: not read
};

struct HubFacts {
  int Hub = 0;        // 1-based
  int ChainEntry = 0; // 1-based chain entry that gave the wanted name; 0: none
  int Module = 0;     // 1-based matched module (ModuleType on); 0: none
  uint16_t Vid = 0;
  uint16_t Pid = 0;
  int Running = -1; // the running version read; -1: not read
  bool HasImage = false;
  ImageFacts Image;
  std::string Why; // why there is no image; empty: null
  std::string Decision;
  // Judged against Binfile\SHA256SUMS (a hub to be written, with a list).
  bool Judged = false;
  bool Listed = false;
  bool HashMatches = false;
  int ListLine = 0; // the line that names the image; 0: none
};
void WriteHub(Record& r, const HubFacts& facts);

struct WritingFacts {
  int Hub = 0;
  uint16_t Vid = 0;
  uint16_t Pid = 0;
  ImageFacts Image;
  int Share = 0;
  uint16_t VersionBefore = 0;
};
// Written and flushed to the device before it returns.
void WriteWriting(Record& r, const WritingFacts& facts);
void WriteWritten(Record& r, int hub, int32_t result, bool success, int64_t ms);

// A driver record: action a name of history::driver; by 0 for this run, else
// the cut run's id; registeredAfter -1 (null), 0 or 1.
void WriteDriver(Record& r, const char* action, int64_t by, int registeredAfter);

// The end record, once: the status, the failure mask noted, the result file
// (a name in the start folder; empty: none) with its digest, the library's
// interface version noted, the run's time.
void WriteEnd(Record& r, int32_t status, const std::string& resultFile);

// The image at a path (as the program builds it, relative to the current
// folder) read whole once and hashed; a later call for the same path gives
// the first digest.
const FileHash& HashImage(Record& r, const std::string& path);

// The id of a cut run whose filter driver is still ours: its driver record
// says it installed the filter, and neither it (it has no end record) nor a
// later run says it was removed, nor did a later run install the filter
// itself. 0 when there is none, or the record is off.
int64_t FilterLeftBehind(const Record& r);

// The record's time stamp for a moment: UTC, "2027-01-04T16:34:01.123Z".
std::string TimeStamp(std::chrono::system_clock::time_point t);

} // namespace history
