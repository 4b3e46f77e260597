// The hub access library simulator. The hubs of the simulated machine are
// described by HUBSIM_DIR/bench.json, read afresh at each call (run k's
// answers when HUBSIM_RUN=k and the bench holds runs); every call is
// recorded as one JSON line in HUBSIM_DIR/journal.jsonl.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/QZRHubAPI.h"
#include "platform/Platform.h"
#include "sim/Bench.h"

namespace hubsim {

namespace {

using Journal = nlohmann::ordered_json;

constexpr int32_t NoSupport = 0x03;
constexpr int32_t BinFileError = 0x15;
constexpr int32_t BadArgument = -1;

// What the library keeps between calls within one process.
struct SimState {
  bool Reported = false; // a malformed bench.json was reported
  int LastHubCount = 0;  // HubCount of the last enumeration
};

SimState& State() {
  static SimState state;
  return state;
}

// The bench as it is now, with the answers of the run HUBSIM_RUN names; a
// malformed file (or run number) is reported once per process.
Bench ReadBench() {
  std::string path = platform::MachineFile("bench.json");
  std::string problem;
  int run = platform::SelectedRun(problem);
  Bench bench = run < 0 ? platform::MalformedBench(problem) : platform::LoadBench(path, run);
  SimState& state = State();
  if (bench.State == BenchState::Malformed && !state.Reported) {
    state.Reported = true;
    (void)std::fprintf(
        stderr,
        "hub simulator: malformed bench file %s (%s); reading interface version 0 and "
        "no hubs\n",
        path.c_str(), bench.Problem.c_str());
    (void)std::fflush(stderr);
  }
  return bench;
}

void AppendJournal(const Journal& entry) {
  std::string line =
      entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::FILE* f = platform::OpenFile(platform::MachineFile("journal.jsonl").c_str(), "ab");
  if (!f) return;
  (void)std::fwrite(line.data(), 1, line.size(), f);
  (void)std::fclose(f);
}

int32_t GetAPIVersion(int32_t* APIVersion) {
  Bench bench = ReadBench();
  if (APIVersion) *APIVersion = bench.APIVersion;
  Journal entry;
  entry["call"] = "QZ_GetAPIVersion";
  entry["apiVersion"] = bench.APIVersion;
  AppendJournal(entry);
  return APIVersion ? 0 : BadArgument;
}

// Both enumerations; mode is null for the flash variant, which takes none.
int32_t Enumerate(const char* call, HubInfoList* list, const TargetIdTable* targets,
                  const int32_t* mode) {
  Bench bench = ReadBench();
  if (list) {
    WriteRecords(*list, bench, !mode);
    State().LastHubCount = bench.HubCount;
  }
  Journal entry;
  entry["call"] = call;
  if (mode) entry["mode"] = *mode;
  entry["targets"] = targets ? Journal(platform::HexBytes(targets, sizeof *targets)) : Journal();
  entry["hubCount"] = list ? Journal(bench.HubCount) : Journal();
  AppendJournal(entry);
  return list ? 0 : BadArgument;
}

bool CanRead(const char* path) {
  if (!path) return false;
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return false;
  (void)std::fclose(f);
  return true;
}

int32_t UpdateResult(int32_t index, const char* path) {
  if (index < 0 || index >= State().LastHubCount) return NoSupport;
  if (!CanRead(path)) return BinFileError;
  Bench bench = ReadBench();
  if (bench.State == BenchState::Malformed) return NoSupport;
  // A hub that the count reports but the list does not describe has the
  // defaults of every member.
  size_t hub = static_cast<size_t>(index);
  if (hub >= bench.Hubs.size()) return 0;
  // The write takes its time inside the library, whatever its outcome.
  if (bench.Hubs[hub].UpdateMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(bench.Hubs[hub].UpdateMs));
  int32_t result = bench.Hubs[hub].UpdateResult;
  if (result == 0 && ApplyAfterUpdate(bench, hub)) {
    std::string benchPath = platform::MachineFile("bench.json");
    if (!SaveBench(bench, benchPath)) {
      (void)std::fprintf(stderr, "hub simulator: cannot write %s\n", benchPath.c_str());
      (void)std::fflush(stderr);
    }
  }
  return result;
}

int32_t UpdateISP(int32_t index, const char* path, int32_t mode, uint8_t shareSPIType) {
  int32_t result = UpdateResult(index, path);
  Journal entry;
  entry["call"] = "QZ_UpdateISP";
  entry["index"] = index;
  entry["path"] = path ? Journal(path) : Journal();
  entry["mode"] = mode;
  entry["share"] = shareSPIType;
  entry["result"] = result;
  AppendJournal(entry);
  return result;
}

} // namespace

} // namespace hubsim

// The exported operations. The caller is C: nothing may be thrown past here.
extern "C" {

int32_t QZR_CALL QZ_GetAPIVersion(int32_t* APIVersion) {
  try {
    return hubsim::GetAPIVersion(APIVersion);
  } catch (...) {
    return hubsim::BadArgument;
  }
}

int32_t QZR_CALL QZ_EnumHubInfo(HubInfoList* list, TargetIdTable* targets, int32_t mode) {
  try {
    return hubsim::Enumerate("QZ_EnumHubInfo", list, targets, &mode);
  } catch (...) {
    return hubsim::BadArgument;
  }
}

int32_t QZR_CALL QZ_EnumHubFWInfo(HubInfoList* list, TargetIdTable* targets) {
  try {
    return hubsim::Enumerate("QZ_EnumHubFWInfo", list, targets, nullptr);
  } catch (...) {
    return hubsim::BadArgument;
  }
}

int32_t QZR_CALL QZ_UpdateISP(int32_t index, const char* path, int32_t mode, uint8_t shareSPIType) {
  try {
    return hubsim::UpdateISP(index, path, mode, shareSPIType);
  } catch (...) {
    return hubsim::NoSupport;
  }
}
}
