// bench.json as arbitrary text: the shared reader, the records the
// simulator writes from it, an update applied and the bench saved and read
// back, the POSIX platform layer's simulated Windows, and the simulator's
// own calls on the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/QZRHubAPI.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Platform.h"
#include "sim/Bench.h"

namespace {

// A bench saved from a valid one reads back valid with the same hubs.
void CheckSavedBench(const platform::Bench& saved, const platform::Bench& original) {
  if (saved.State != platform::BenchState::Valid || saved.HubCount != original.HubCount ||
      saved.Hubs.size() != original.Hubs.size() || saved.APIVersion != original.APIVersion) {
    // Nothing is left to do if the report cannot be printed: abort says enough.
    (void)std::fprintf(stderr, "fuzz: a saved valid bench does not read back as saved (%s)\n",
                       saved.Problem.c_str());
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Enter("bench");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::FreshRun();
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::Bench bench = platform::ParseBench(text);

  HubInfoList list{};
  hubsim::WriteRecords(list, bench, false);
  hubsim::WriteRecords(list, bench, true);
  if (bench.State == platform::BenchState::Valid) {
    for (size_t hub = 0; hub < bench.Hubs.size(); ++hub)
      (void)hubsim::ApplyAfterUpdate(bench, hub);
    const std::string saved = fuzzsupport::Folder() + "/saved.json";
    if (hubsim::SaveBench(bench, saved)) CheckSavedBench(platform::LoadBench(saved), bench);
  }

  // The same text as the machine's bench: the platform layer and the
  // simulator read it themselves.
  fuzzsupport::WriteFile("hubsim/bench.json", text);
  uint32_t major = 0;
  uint32_t minor = 0;
  (void)platform::GetOsVersion(major, minor);
  (void)platform::RunsUnderWow64();
  int32_t version = 0;
  (void)QZ_GetAPIVersion(&version);
  TargetIdTable targets{};
  (void)QZ_EnumHubInfo(&list, &targets, 1);
  (void)QZ_EnumHubFWInfo(&list, &targets);
  return 0;
}
