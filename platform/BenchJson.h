// The simulated machine's description, HUBSIM_DIR/bench.json, read by one
// reader with one set of rules for the hub simulator (its hubs) and for the
// POSIX platform layer (its windows member), on both hosts: the simulator
// also runs as QZRHubAPI.dll under Wine. Plain values only; the records the
// simulator fills from them are sim/'s.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {

// The simulated machine folder: HUBSIM_DIR, or "hubsim" when it is unset or
// empty, made absolute against the current directory at the first call and
// kept for the rest of the process (the program changes its current
// directory later). Each program or library resolves it at its first use.
const std::string& MachineDir();
// A file of the machine folder, joined with the host's separator.
std::string MachineFile(const char* name);
// The rule itself: name (null or empty: "hubsim") made absolute against
// currentDir (left relative when currentDir is empty), trailing separators
// removed.
std::string ResolveMachineDir(const char* name, const std::string& currentDir, char separator);

constexpr int32_t DefaultAPIVersion = 834;
// The longest write a bench may ask for: long enough for a progress display
// to be seen, short enough that a mistyped value cannot hang a station.
constexpr int32_t MaxUpdateMs = 60000;
// A bench needs six levels (the file, runs, a run, hubs, a hub, afterUpdate); deeper
// nesting is refused before it is parsed, since parsing, copying and saving a
// JSON document recurse once per level and thousands of levels overflow the
// stack. The limit leaves room for notes a station keeps in the file.
constexpr int MaxBenchNesting = 32;
constexpr size_t RecordBytes = 778; // one HubInfo
// HUBSIM_RUN goes no higher: a recording of more runs than this is no station.
constexpr int MaxRuns = 1000000;

// The named members of a hub, as bits of BenchHub::Given.
enum HubMember : uint16_t {
  GivenVID = 1 << 0,
  GivenPID = 1 << 1,
  GivenFWVer = 1 << 2,
  GivenFlashVer = 1 << 3, // flashVer, or fwVer that it follows
  GivenHUBType = 1 << 4,
  GivenPort = 1 << 5,
  GivenDepth = 1 << 6,
  GivenHUBIs459 = 1 << 7,
  GivenKT7746Value = 1 << 8,
  GivenHUBIsQ7 = 1 << 9,
  GivenHUBIsPD = 1 << 10,
};

// One listed hub, every member with its default applied.
struct BenchHub {
  uint16_t VID = 0;
  uint16_t PID = 0;
  uint16_t FWVer = 0;
  uint16_t FlashVer = 0; // fwVer unless given
  uint8_t HUBType = 0;
  uint8_t Port = 0;
  uint8_t Depth = 0;
  uint8_t HUBIs459 = 0;
  uint8_t KT7746Value = 0;
  uint8_t HUBIsQ7 = 0;
  uint8_t HUBIsPD = 0;
  int32_t UpdateResult = 0;
  int32_t UpdateMs = 0; // how long QZ_UpdateISP takes for this hub
  uint16_t Given = 0;   // HubMember bits of the members the bench names
  // HubMember bits of the members given as null: read as absent ones, and
  // by a recording's reader as versions that no recorded run read.
  uint16_t Null = 0;
  // raw: the record's bytes as the bench gives them; the named members that
  // are given are written over them.
  bool HasRaw = false;
  std::array<uint8_t, RecordBytes> Raw{};
};

// The simulated Windows: operating system version and WOW64.
struct BenchWindows {
  uint32_t Major = 6;
  uint32_t Minor = 2;
  bool Wow64 = true;
};

enum class BenchState { Missing, Valid, Malformed };

// A bench as read. Missing and Malformed carry the defaults, except that a
// malformed bench reads as interface version 0 (and no hubs). The json
// member's destructor may allocate inside the json library; nothing of ours
// throws there.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Bench {
  BenchState State = BenchState::Missing;
  std::string Problem;        // why a malformed file is malformed
  nlohmann::ordered_json Doc; // the file as read, member order kept
  int32_t APIVersion = DefaultAPIVersion;
  uint8_t HubCount = 0; // the count reported: hubCount, else the number listed
  std::vector<BenchHub> Hubs;
  BenchWindows Windows;
  // The run whose answers these are (runs[Run - 1]); 0 for the top-level
  // members. HubsRun: the run whose hubs they are, 0 when the run gives none
  // and the top-level hubs stand in.
  int Run = 0;
  int HubsRun = 0;
};

// Checks and reads a bench text. A text nested deeper than MaxBenchNesting,
// one that is not a JSON object, or one that holds a member of the wrong
// kind or out of its range (windows and every entry of runs included) is
// Malformed. run k > 0 takes the library's answers of runs[k - 1] where the
// bench has runs: apiVersion, and hubs with hubCount together, where the
// entry gives them, the top-level members where it does not; windows is
// always the top-level member. A bench without runs gives its top-level
// members to every run; one whose runs hold fewer than k is Malformed.
Bench ParseBench(const std::string& text, int run = 0);

// The most of a bench file that is read: a recording's bench holds each run's
// answers with the raw records (about 1.6 KB a hub); 256 MiB is some 150,000
// hub answers, far past any station's recording.
constexpr size_t MaxBenchBytes = size_t{256} * 1024 * 1024;

// Reads the file through ReadDiskFile: Missing when it cannot be opened, is
// a folder, is no disk file (a pipe, a device) or holds more than
// MaxBenchBytes, as a file that is not there.
Bench LoadBench(const std::string& path, int run = 0);

// True when arrays and objects nest deeper than limit anywhere in a JSON text
// (brackets inside strings do not count). A linear scan without recursion:
// every JSON reader of the project asks it before it parses, since parsing,
// copying, printing and freeing a document recurse once per level, and
// thousands of levels overflow the stack.
bool JsonNestedDeeperThan(const std::string& text, int limit);

// The run that HUBSIM_RUN names: 0 when it is unset or empty; -1, with the
// reason in problem, when it is not a whole number from 1 to MaxRuns.
int SelectedRun(std::string& problem);

// A bench read as Malformed for the reason: interface version 0, no hubs.
Bench MalformedBench(const std::string& problem);

// Bytes as the bench's raw member and the journals write them: lower-case
// hexadecimal, two digits a byte.
std::string HexBytes(const void* data, size_t size);

} // namespace platform
