// The simulated machine's hubs as bench.json describes them: reading and
// checking the file, and saving it back after an update.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hubsim {

constexpr int32_t DefaultAPIVersion = 834;
// The longest write a bench may ask for: long enough for a progress display
// to be seen, short enough that a mistyped value cannot hang a station.
constexpr int32_t MaxUpdateMs = 60000;
constexpr size_t RecordBytes = 778; // one HubInfo

// The named members of a hub, as bits of SimHub::Given.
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
struct SimHub {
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
  // raw: the record's bytes as the bench gives them; the named members that
  // are given are written over them.
  bool HasRaw = false;
  std::array<uint8_t, RecordBytes> Raw{};
};

enum class BenchState { Missing, Valid, Malformed };

struct Bench {
  BenchState State = BenchState::Missing;
  std::string Problem;        // why a malformed file is malformed
  nlohmann::ordered_json Doc; // the file as read, member order kept
  int32_t APIVersion = DefaultAPIVersion;
  uint8_t HubCount = 0; // the count reported: hubCount, else the number listed
  std::vector<SimHub> Hubs;
};

// Checks and reads a bench text. A text that is not a JSON object, or holds a
// member of the wrong kind or out of its field's range, is Malformed and reads
// as interface version 0 and no hubs.
Bench ParseBench(const std::string& text);

// Reads the file (Missing when it cannot be opened).
Bench LoadBench(const std::string& path);

// Copies the afterUpdate versions of listed hub index into its fwVer and
// flashVer; false when there is nothing to apply.
bool ApplyAfterUpdate(Bench& bench, size_t index);

// Writes the document back, indented; false when the file cannot be written.
bool SaveBench(const Bench& bench, const std::string& path);

} // namespace hubsim
