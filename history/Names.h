// The station's record (HubFWHistory.jsonl): its files, its bound, its
// switches and the names of its records and members, the one place they are
// written, for the updater that writes the record and for HubFWCheck that
// reads it. Constants only; the format itself is docs/history.md.
#pragma once

#include <cstdint>

namespace history {

// The record and the older part it was renamed to, both in the start folder.
constexpr const char* FileName = "HubFWHistory.jsonl";
constexpr const char* OlderFileName = "HubFWHistory.1.jsonl";
// Before a run's first record, a file larger than this is renamed to
// OlderFileName (replacing it).
constexpr uint64_t RotateBound = 4194304;
// The schema member of every record.
constexpr int Schema = 1;

// HUBFW_HISTORY=0 turns the record off; HUBFW_OPERATOR names the operator.
constexpr const char* SwitchVariable = "HUBFW_HISTORY";
constexpr const char* OperatorVariable = "HUBFW_OPERATOR";

// The record kinds (member "record").
namespace kind {
constexpr const char* Start = "start";
constexpr const char* Hub = "hub";
constexpr const char* Writing = "writing";
constexpr const char* Written = "written";
constexpr const char* Driver = "driver";
constexpr const char* End = "end";
} // namespace kind

// The members every record starts with, in this order.
namespace member {
constexpr const char* Schema = "schema";
constexpr const char* Record = "record";
constexpr const char* Run = "run";
constexpr const char* Time = "time";
} // namespace member

// The modes of a start record (member "mode").
namespace mode {
constexpr const char* Interactive = "interactive";     // no argument, FunctionType 0
constexpr const char* Check = "check";                 // /i, FunctionType 1
constexpr const char* Update = "update";               // /u, FunctionType 2
constexpr const char* ImageVersions = "imageVersions"; // /fwb, FunctionType 3
constexpr const char* FlashVersions = "flashVersions"; // /fwc, FunctionType 4
constexpr const char* None = "none";                   // any other
} // namespace mode

// The decisions of a hub record in the update modes (member "decision").
namespace decision {
constexpr const char* Write = "write";
constexpr const char* SameLevel = "sameLevel";
constexpr const char* Newer = "newer";
constexpr const char* SkipImage = "skipImage";
constexpr const char* NoImage = "noImage";
constexpr const char* ShareSkip = "shareSkip";
constexpr const char* NotApproved = "notApproved"; // its own image is not approved
constexpr const char* Refused = "refused";         // approved, but another image of the run is not
} // namespace decision

// A driver record's action and its "by" for this run.
namespace driver {
constexpr const char* Installed = "installed";
constexpr const char* Removed = "removed";
constexpr const char* NotRemoved = "notRemoved";
constexpr const char* ThisRun = "thisRun";
} // namespace driver

} // namespace history
