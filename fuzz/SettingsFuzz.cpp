// Setting.ini as arbitrary text: the reader, every loader, and the module
// matching against hub lists made from the modules the text defines (so
// that the comparisons are reached), then every module's hub chain.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Context.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Platform.h"
#include "settings/Settings.h"

namespace {

// The hubs a station with this module attached would list: HubNum records
// of the module's VID:PID (the count as the module gives it).
void AttachModule(HubContext& ctx, const ModuleEntry& module) {
  ctx.HubInfoList = {};
  ctx.HubInfoList.HubCount = module.HubNum;
  for (int h = 0; h < MaxHubs && h < module.HubNum; ++h) {
    ctx.HubInfoList.Hubs[h].VID = module.VID;
    ctx.HubInfoList.Hubs[h].PID = module.PID;
    ctx.HubInfoList.Hubs[h].Depth = static_cast<uint8_t>(h != 0);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Enter("settings");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::FreshRun();
  fuzzsupport::WriteFile(SettingFileName, data, size);

  HubContext ctx{};
  ctx.ConsoleHandle = platform::StdOutHandle();
  ctx.Settings = std::make_shared<SettingsFile>();
  LoadMsgSetting(*ctx.Settings);
  (void)LoadIniSetting(ctx);
  (void)LoadHubSetting(ctx);
  (void)LoadModuleTypeIniSetting(ctx);

  // No hub at all, then each module's own hubs.
  (void)CompareIniModule(ctx);
  ModuleEntry modules[MaxModules];
  for (int m = 0; m < MaxModules; ++m)
    modules[m] = ctx.AppSettings.ModuleList[m];
  for (const ModuleEntry& module : modules) {
    AttachModule(ctx, module);
    (void)CompareIniModule(ctx);
    (void)SetHubSettingFromModule(ctx, module);
  }
  return 0;
}
