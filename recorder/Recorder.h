// The recording library at the hub access library boundary: it stands in for
// the library beside the program, forwards every call to the real one and
// keeps, in its recording folder, a journal of the calls (the simulator's
// journal lines plus the call's duration and the bytes it wrote) and a bench
// file that replays the station on the simulator.
//
// This header offers the pieces the exported operations are built from: the
// journal lines, the bench document that grows with each call, and the
// recording folder. Nothing here calls the real library.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/Records.h"
#include "platform/BenchJson.h"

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
// One compact line ended by LF, as the simulator writes its journal.
std::string JournalText(const Json& line);

// --- the bench ---
// The bench grows with the calls; each Note fills only what is not known yet,
// so the first answer of the station is the one kept. A recording that spans
// several runs of the program continues the bench the earlier runs left.
void NoteWindows(Json& bench, uint32_t major, uint32_t minor, bool wow64);
void NoteApiVersion(Json& bench, int32_t version);
// An enumeration: before is the list as the caller passed it, after as the
// library left it; flash for QZ_EnumHubFWInfo. The first enumeration lists
// its hubs (every record within the count, and every record the library
// changed) with all fields and "raw"; a later one adds the version it reads
// where that is not known yet, or, for a hub written successfully before,
// the version after the update.
void NoteEnumeration(Json& bench, const HubInfoList& before, const HubInfoList& after, bool flash);
// A write's result becomes the hub's updateResult and its duration the hub's
// updateMs (the first write of each hub; updateMs only from a millisecond up,
// at most the simulator's minute).
void NoteUpdate(Json& bench, int32_t index, int32_t result, double ms);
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

// The recording of one process: opened at the first call, then every call
// appends its journal line and rewrites the bench. When the folder cannot be
// written this says so once on standard error and records nothing more.
class Recording {
public:
  // Makes the folder if needed and reads the bench a previous run left there.
  explicit Recording(std::string dir);
  bool Active() const { return active_; }
  Json& Bench() { return bench_; }
  // Appends the line and saves the bench.
  void Write(const Json& line);

private:
  void Fail(const std::string& what);
  std::string dir_;
  Json bench_;
  bool active_ = false;
};

} // namespace recorder
