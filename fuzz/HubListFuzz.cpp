// HubInfoList bytes and counts as the library might leave them: the
// simulator is fed a bench whose hubs are the input's raw records and whose
// hubCount is the input's first byte, and the list holds the input's bytes
// before the enumeration (so the records beyond the listed hubs are
// arbitrary too). Then start-up with the listing and the chain or module
// matching, the version check, the update, both flash reports and the image
// choice for every record, against the demo station's settings and images.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/App.h"
#include "core/Context.h"
#include "core/HubLibrary.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Inputs.h"
#include "fuzz/Seeds.h"
#include "hub/Hub.h"
#include "platform/BenchJson.h"
#include "platform/Platform.h"
#include "settings/Settings.h"

namespace {

// The result file of the run under test, as the updater writes it.
ResultFileSink resultFile;

constexpr const char* ModuleFileName = "Module.ini";

void WriteBench(const HubInfoList& list, size_t listed) {
  nlohmann::json hubs = nlohmann::json::array();
  for (size_t h = 0; h < listed; ++h)
    hubs.push_back({{"raw", platform::HexBytes(&list.Hubs[h], sizeof(HubInfo))}});
  nlohmann::json bench = {{"apiVersion", ToolVersion}, {"hubCount", list.HubCount}, {"hubs", hubs}};
  fuzzsupport::WriteFile("hubsim/bench.json", bench.dump());
}

std::shared_ptr<SettingsFile> Settings(const char* name) {
  auto file = std::make_shared<SettingsFile>(name);
  LoadMsgSetting(*file);
  return file;
}

HubContext MakeContext(std::shared_ptr<SettingsFile> settings, const HubInfoList& start) {
  HubContext ctx{};
  ctx.ConsoleHandle = platform::StdOutHandle();
  ctx.Settings = std::move(settings);
  ctx.HubInfoList = start;
  ctx.Api = LinkedHubApi();
  return ctx;
}

// Every record, listed or not, through the image choice.
void ChooseImages(const HubContext& ctx) {
  for (const HubInfo& hub : ctx.HubInfoList.Hubs) {
    ImagePath path = {};
    (void)GetBinFile(ctx, hub, path);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Enter("hublist");
  fuzzsupport::WriteFile(SettingFileName, fuzzseeds::StationSettings);
  fuzzsupport::WriteFile(ModuleFileName, fuzzseeds::ModuleSettings);
  for (const fuzzseeds::NamedImage& image : fuzzseeds::Images())
    fuzzsupport::WriteFile("Binfile/" + image.Name, image.Image.Str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HubInfoList start;
  std::memset(&start, 0, sizeof start);
  std::memcpy(&start, data, std::min(size, sizeof start));
  fuzzsupport::FreshRun();
  WriteBench(start, fuzzinputs::ListedRecords(size, MaxHubs));
  ResultFileEnabled = true;
  ResultFileName = "result.txt";

  // The chain form: start-up, the version check and the update.
  {
    HubContext ctx = MakeContext(Settings(SettingFileName), start);
    if (Initialization(ctx) == StartUp::Ready) {
      (void)DoCheckFWVersion(ctx, resultFile);
      ChooseImages(ctx);
      (void)DoUpdateFW(ctx, resultFile);
    }
    (void)HubsInList(ctx.HubInfoList);
  }
  // The flash version report and the image version report.
  {
    HubContext ctx = MakeContext(Settings(SettingFileName), start);
    if (LoadIniSetting(ctx) && LoadHubSetting(ctx)) {
      (void)DoGetSPIFWVersion(ctx, resultFile);
      ChooseImages(ctx);
      (void)DoGetBinFileFWVersion(ctx, resultFile);
    }
  }
  // The module form: the matching picks the chain from the listed hubs.
  {
    HubContext ctx = MakeContext(Settings(ModuleFileName), start);
    if (Initialization(ctx) == StartUp::Ready) {
      (void)DoCheckFWVersion(ctx, resultFile);
      (void)DoUpdateFW(ctx, resultFile);
    }
  }
  // The listing of the bytes as they came, without an enumeration.
  {
    HubContext ctx = MakeContext(Settings(SettingFileName), start);
    (void)LimitHubCount(ctx);
    ListHubs(ctx.HubInfoList, true);
    ListHubs(ctx.HubInfoList, false);
  }
  return 0;
}
