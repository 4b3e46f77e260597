// Where a recording lives and what its folder holds: the names only, data
// that links no code, so that another program (HubFWCheck's support bundle)
// finds the recording as the recorder makes it.
#pragma once

namespace recorder {

// The recording folder: this variable when it is set and not empty, else
// DefaultRecordingDir in the current directory.
constexpr const char* RecordingDirVariable = "QZRHUB_RECORD_DIR";
constexpr const char* DefaultRecordingDir = "hubrec";

// The file in the recording folder that its lock is taken on: run numbers,
// the journal and the bench change only under it, so that runs of two
// programs at once (a check beside an update) cannot tear them.
constexpr const char* LockFileName = "lock";
// The runs and their calls, one JSON line each.
constexpr const char* JournalFileName = "journal.jsonl";
// The station's first answers: a bench the simulator replays.
constexpr const char* BenchFileName = "bench.json";
// Each run's own answers: RunsFolderName/N.json, an entry as a bench's runs
// hold them.
constexpr const char* RunsFolderName = "runs";
// The number of the last run numbered, so that a run is numbered without
// reading the journal.
constexpr const char* LastRunFileName = "last-run";
// Calls that never reached the journal (its lock could not be had in time):
// a recording that holds one of these is incomplete. GapFilePrefix, then a
// name of the run's own, then GapFileSuffix.
constexpr const char* GapFilePrefix = "gap-";
constexpr const char* GapFileSuffix = ".jsonl";

// The real library beside the recorder: its own file name with ".orig"
// before the extension.
#if defined(_WIN32)
constexpr const char* RealLibraryFile = "QZRHubAPI.orig.dll";
#else
constexpr const char* RealLibraryFile = "libQZRHubAPI.orig.so";
#endif

} // namespace recorder
