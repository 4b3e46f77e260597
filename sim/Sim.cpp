// The hub access library simulator. The hubs of the simulated machine are
// described by HUBSIM_DIR/bench.json, read afresh at each call (run k's
// answers when HUBSIM_RUN=k and the bench holds runs); every call is
// recorded as one JSON line in HUBSIM_DIR/journal.jsonl. A fault plan
// (sim/Faults.h) may make any call of the process fail.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/QZRHubAPI.h"
#include "platform/Platform.h"
#include "sim/Bench.h"
#include "sim/Faults.h"

namespace hubsim {

namespace {

using Journal = nlohmann::ordered_json;

constexpr int32_t NoSupport = 0x03;
constexpr int32_t BinFileError = 0x15;
constexpr int32_t BadArgument = -1;

// The status a process cut off by a fault ends with, as a killed process's
// on POSIX: no status the program itself returns.
constexpr int CutStatus = 137;
// What a cut write leaves in the hub's flash: neither image whole, so the hub
// starts from its boot code, which reports version 0000 for both.
constexpr const char* TornVersion = "0x0000";

// What the library keeps between calls within one process.
struct SimState {
  bool Reported = false; // a malformed bench.json was reported
  int LastHubCount = 0;  // HubCount of the last enumeration
  // The bench index of each record of the last enumeration (hubs that
  // vanished are left out, so the records after them move up).
  std::vector<size_t> Listed;
  int64_t Calls = 0; // the library calls of the process so far
  bool PlanRead = false;
  FaultPlan Plan;
  std::vector<bool> Vanished; // by bench index
};

SimState& State() {
  static SimState state;
  return state;
}

// A run's own answers may stand beside the bench, as a recording keeps them:
// runs/N.json in the machine folder, one entry as the bench's runs hold
// them. Read only as a disk file, and within this bound.
constexpr size_t MaxRunFileBytes = 16u << 20;

// Opened with the platform's path rules, where a backslash separates on both
// hosts.
std::string RunFile(int run) {
  return platform::MachineFile(("runs\\" + std::to_string(run) + ".json").c_str());
}

// The text of a disk file within the bound; false when there is none (or it
// is too large, which reads as a malformed entry).
bool ReadRunFile(const std::string& path, std::string& text, bool& tooLarge) {
  platform::WholeRead got = platform::ReadDiskFile(path.c_str(), MaxRunFileBytes, text);
  tooLarge = got == platform::WholeRead::TooLarge;
  return got != platform::WholeRead::NotOpened;
}

// The bench with run's entry taken from its own file: the entry checked as
// the bench's reader checks an entry of runs, then answering as runs[run - 1]
// would.
Bench BenchWithRunFile(const std::string& benchPath, const std::string& runText, bool tooLarge,
                       int run) {
  if (tooLarge)
    return platform::MalformedBench("runs/" + std::to_string(run) + ".json is too large");
  Bench entry = platform::ParseBench("{\"runs\":[" + runText + "]}", 1);
  if (entry.State == BenchState::Malformed)
    return platform::MalformedBench("runs/" + std::to_string(run) + ".json: " + entry.Problem);
  Bench top = platform::LoadBench(benchPath, 0);
  if (top.State == BenchState::Malformed) return top;
  Journal doc = top.State == BenchState::Valid ? top.Doc : Journal::object();
  doc["runs"] = Journal::array({entry.Doc["runs"][0]});
  return platform::ParseBench(doc.dump(), 1);
}

// The bench as it is now, with the answers of the run HUBSIM_RUN names (from
// runs/N.json when the folder holds it, runFile then names it); a malformed
// file (or run number) is reported once per process.
Bench ReadBench(std::string& runFile) {
  std::string path = platform::MachineFile("bench.json");
  std::string problem;
  int run = platform::SelectedRun(problem);
  runFile.clear();
  Bench bench;
  std::string runText;
  bool tooLarge = false;
  if (run < 0) {
    bench = platform::MalformedBench(problem);
  } else if (run > 0 && ReadRunFile(RunFile(run), runText, tooLarge)) {
    runFile = RunFile(run);
    bench = BenchWithRunFile(path, runText, tooLarge, run);
  } else {
    bench = platform::LoadBench(path, run);
  }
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

Bench ReadBench() {
  std::string runFile;
  return ReadBench(runFile);
}

// The plan, taken at the process's first call: HUBSIM_FAULT when it is set
// and not empty, else the bench's "faults". A malformed plan is said once and
// no fault fires.
const FaultPlan& Plan() {
  SimState& state = State();
  if (state.PlanRead) return state.Plan;
  state.PlanRead = true;
  const char* text = std::getenv("HUBSIM_FAULT");
  if (text && *text) {
    state.Plan = ParseFaultText(text);
  } else {
    Bench bench = ReadBench();
    auto faults = bench.Doc.is_object() ? bench.Doc.find("faults") : bench.Doc.end();
    if (bench.State == BenchState::Valid && faults != bench.Doc.end())
      state.Plan = ParseFaultMember(*faults);
  }
  if (state.Plan.Malformed) {
    (void)std::fprintf(stderr, "hub simulator: malformed fault plan (%s); no fault fires\n",
                       state.Plan.Problem.c_str());
    (void)std::fflush(stderr);
    state.Plan.Faults.clear();
  }
  return state.Plan;
}

// Counts the call and returns its fault, if the plan has one. A slow fault
// waits here, and a vanish takes its hub away from this call on, so both go
// on as usual afterwards.
const Fault* NextCall() {
  SimState& state = State();
  const FaultPlan& plan = Plan();
  const Fault* fault = FaultAt(plan, ++state.Calls);
  if (!fault) return nullptr;
  if (fault->Kind == FaultKind::Slow)
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->Ms));
  if (fault->Kind == FaultKind::Vanish) {
    size_t hub = static_cast<size_t>(fault->Hub);
    if (state.Vanished.size() <= hub) state.Vanished.resize(hub + 1, false);
    state.Vanished[hub] = true;
  }
  return fault;
}

bool IsVanished(size_t hub) {
  const std::vector<bool>& vanished = State().Vanished;
  return hub < vanished.size() && vanished[hub];
}

void AppendJournal(const Journal& entry);

// The call's line gains the kind of the fault that fired, as its last member.
void AppendJournal(Journal entry, const Fault* fault) {
  if (fault) entry["fault"] = FaultWord(fault->Kind);
  AppendJournal(entry);
}

// The power or the cable is gone: nothing returns to the caller, nothing
// of the process runs on.
[[noreturn]] void CutOff(const Journal& entry, const Fault* fault) {
  AppendJournal(entry, fault);
  std::_Exit(CutStatus);
}

bool Fires(const Fault* fault, FaultKind kind) { return fault && fault->Kind == kind; }

// The hubs as the enumeration lists them: the vanished ones left out, the
// count less those of them that it covered.
Bench Visible(Bench bench) {
  SimState& state = State();
  state.Listed.clear();
  std::vector<BenchHub> hubs;
  int count = bench.HubCount;
  for (size_t i = 0; i < bench.Hubs.size(); ++i) {
    if (IsVanished(i)) {
      if (static_cast<int>(i) < bench.HubCount) --count;
      continue;
    }
    hubs.push_back(bench.Hubs[i]);
    state.Listed.push_back(i);
  }
  bench.Hubs = hubs;
  bench.HubCount = static_cast<uint8_t>(count < 0 ? 0 : count);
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
  const Fault* fault = NextCall();
  Journal entry;
  entry["call"] = "QZ_GetAPIVersion";
  entry["apiVersion"] = Journal();
  if (Fires(fault, FaultKind::Cut)) CutOff(entry, fault);
  if (Fires(fault, FaultKind::Error)) {
    AppendJournal(entry, fault);
    return fault->Value;
  }
  Bench bench = ReadBench();
  if (APIVersion) *APIVersion = bench.APIVersion;
  entry["apiVersion"] = bench.APIVersion;
  AppendJournal(entry, fault);
  return APIVersion ? 0 : BadArgument;
}

// Both enumerations; mode is null for the flash variant, which takes none.
int32_t Enumerate(const char* call, HubInfoList* list, const TargetIdTable* targets,
                  const int32_t* mode) {
  const Fault* fault = NextCall();
  Journal entry;
  entry["call"] = call;
  if (mode) entry["mode"] = *mode;
  entry["targets"] = targets ? Journal(platform::HexBytes(targets, sizeof *targets)) : Journal();
  entry["hubCount"] = Journal();
  if (Fires(fault, FaultKind::Cut)) CutOff(entry, fault);
  if (Fires(fault, FaultKind::Error)) {
    AppendJournal(entry, fault);
    return fault->Value;
  }
  Bench bench = Visible(ReadBench());
  if (list) {
    WriteRecords(*list, bench, !mode);
    State().LastHubCount = bench.HubCount;
  }
  entry["hubCount"] = list ? Journal(bench.HubCount) : Journal();
  AppendJournal(entry, fault);
  return list ? 0 : BadArgument;
}

bool CanRead(const char* path) {
  if (!path) return false;
  // A disk file only: a pipe swapped in under the image's name is never
  // waited on.
  std::FILE* f = platform::OpenDiskFile(path);
  if (!f) return false;
  (void)std::fclose(f);
  return true;
}

// The bench saved, or where the run's answers came from their own file, that
// file with the run's entry.
void Save(const Bench& bench, const std::string& runFile) {
  // A run's file that gives no hubs: the write changed the top-level ones,
  // which go back into the bench as it is on disk (its own runs kept).
  bool top = runFile.empty() || bench.HubsRun == 0;
  std::string path = top ? platform::MachineFile("bench.json") : runFile;
  bool saved = false;
  if (runFile.empty()) {
    saved = SaveBench(bench, path);
  } else if (top) {
    Bench onDisk = platform::LoadBench(path, 0);
    if (onDisk.State != BenchState::Valid) onDisk.Doc = Journal::object();
    onDisk.Doc["hubs"] = bench.Doc["hubs"];
    saved = SaveBench(onDisk, path);
  } else if (std::FILE* f = platform::OpenFile(path.c_str(), "wb")) {
    std::string text = bench.Doc["runs"][0].dump(2) + "\n";
    saved = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    saved = std::fclose(f) == 0 && saved;
  }
  if (!saved) {
    (void)std::fprintf(stderr, "hub simulator: cannot write %s\n", path.c_str());
    (void)std::fflush(stderr);
  }
}

// A write cut off part way: the hub's flash holds neither image whole (in the
// hubs of the run the answers come from, as afterUpdate applies).
void TearFlash(Bench& bench, size_t hub, const std::string& runFile) {
  auto& hubs = bench.HubsRun > 0 ? bench.Doc["runs"][static_cast<size_t>(bench.HubsRun - 1)]["hubs"]
                                 : bench.Doc["hubs"];
  hubs[hub]["fwVer"] = TornVersion;
  hubs[hub]["flashVer"] = TornVersion;
  Save(bench, runFile);
}

// The bench hub that record index of the last enumeration described; one
// past the listed hubs when the count reports more hubs than are listed.
size_t BenchIndex(int32_t index, const Bench& bench) {
  const std::vector<size_t>& listed = State().Listed;
  size_t i = static_cast<size_t>(index);
  return i < listed.size() ? listed[i] : bench.Hubs.size();
}

// cut is the fault that ends the process during this write, or null.
int32_t UpdateResult(int32_t index, const char* path, const Fault* cut, const Journal& entry) {
  if (index < 0 || index >= State().LastHubCount) return NoSupport;
  if (!CanRead(path)) return BinFileError;
  std::string runFile;
  Bench bench = ReadBench(runFile);
  if (bench.State == BenchState::Malformed) return NoSupport;
  // A hub that the count reports but the list does not describe has the
  // defaults of every member.
  size_t hub = BenchIndex(index, bench);
  if (IsVanished(hub)) return NoSupport;
  if (hub >= bench.Hubs.size()) return 0;
  // The write takes its time inside the library, whatever its outcome; a
  // cut comes half way through it.
  int32_t ms = bench.Hubs[hub].UpdateMs;
  if (cut) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms / 2));
    if (bench.State == BenchState::Valid) TearFlash(bench, hub, runFile);
    CutOff(entry, cut);
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  int32_t result = bench.Hubs[hub].UpdateResult;
  if (result == 0 && ApplyAfterUpdate(bench, hub)) Save(bench, runFile);
  return result;
}

int32_t UpdateISP(int32_t index, const char* path, int32_t mode, uint8_t shareSPIType) {
  const Fault* fault = NextCall();
  Journal entry;
  entry["call"] = "QZ_UpdateISP";
  entry["index"] = index;
  entry["path"] = path ? Journal(path) : Journal();
  entry["mode"] = mode;
  entry["share"] = shareSPIType;
  entry["result"] = Journal();
  if (Fires(fault, FaultKind::Error)) {
    entry["result"] = fault->Value;
    AppendJournal(entry, fault);
    return fault->Value;
  }
  const Fault* cut = Fires(fault, FaultKind::Cut) ? fault : nullptr;
  int32_t result = UpdateResult(index, path, cut, entry);
  // A write refused before it reached a hub is cut off all the same.
  if (cut) CutOff(entry, cut);
  entry["result"] = result;
  AppendJournal(entry, fault);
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
