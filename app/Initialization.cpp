// Start-up of the version check and the update: settings, screen and banner,
// the enumeration and listing of the hubs, and in module mode the matching
// of the hubs to a module.
#include <cstdio>

#include "app/App.h"
#include "core/Writers.h"
#include "firmware/Approval.h"
#include "hub/Hub.h"
#include "platform/Platform.h"
#include "settings/Settings.h"

namespace {

// The three trailing parts of the program version, from the build's project
// version (the same numbers feed the Windows version resource).
constexpr unsigned VersionMinor = HUBFW_VERSION_MINOR;
constexpr unsigned VersionBuild = HUBFW_VERSION_PATCH;
constexpr unsigned VersionRevision = HUBFW_VERSION_TWEAK;

void ShowBanner() {
  std::printf("  ______ _____ _____  __  ____          __     _____  ______ \n");
  std::printf(" |  ____|_   _|  __ \\|  \\/  \\ \\        / /\\   |  __ \\|  ____|\n");
  std::printf(" | |__    | | | |__) | \\  / |\\ \\  /\\  / /  \\  | |__) | |__   \n");
  std::printf(" |  __|   | | |  _  /| |\\/| | \\ \\/  \\/ / /\\ \\ |  _  /|  __|  \n");
  std::printf(" | |     _| |_| | \\ \\| |  | |  \\  /\\  / ____ \\| | \\ \\| |____ \n");
  std::printf(" |_|   _|_____|_|__\\_\\_|  |_|___\\/_ \\/_/__ _\\_\\_|  \\_\\______|\n");
  std::printf(" | |  | |  __ \\|  __ \\   /\\|__   __|  ____|  __ \\ \n");
  std::printf(" | |  | | |__) | |  | | /  \\  | |  | |__  | |__) |\n");
  std::printf(" | |  | |  ___/| |  | |/ /\\ \\ | |  |  __| |  _  / \n");
  std::printf(" | |__| | |    | |__| / ____ \\| |  | |____| | \\ \\ \n");
  std::printf("  \\____/|_|    |_____/_/    \\_\\_|  |______|_|  \\_\\   V1.%X.%X.%X \n",
              VersionMinor, VersionBuild, VersionRevision);
  std::printf("===================================================================\n");
  std::printf("Initializing Hub Information...\n");
}

StartUp InitializationFailed(HubContext& ctx, StartUp result) {
  platform::PrintInColour(ctx.ConsoleHandle, platform::ColourError, "Initialization() Failed\n\n");
  return result;
}

StartUp StartUpSteps(HubContext& ctx, ApprovalList* approvals) {
  WriteDebugLog("1. Initialization()\r\n");
  if (!LoadIniSetting(ctx)) return InitializationFailed(ctx, StartUp::SettingsFailed);
  bool moduleMode = ctx.AppSettings.ModuleTotalNumber != 0;
  if (!moduleMode && !LoadHubSetting(ctx))
    return InitializationFailed(ctx, StartUp::SettingsFailed);

  platform::ClearScreen();
  ctx.ConsoleHandle = platform::StdOutHandle();
  ShowBanner();

  if (approvals) {
    *approvals = LoadApprovalList();
    if (approvals->State == ApprovalListState::Failed) {
      std::printf("%s\n", ApprovalFailureText(*approvals).c_str());
      return InitializationFailed(ctx, StartUp::SettingsFailed);
    }
  }

  if (!EnumDevices(ctx)) return InitializationFailed(ctx, StartUp::NoHub);
  if (moduleMode && (!LoadModuleTypeIniSetting(ctx) || !CompareIniModule(ctx)))
    return InitializationFailed(ctx, StartUp::SettingsFailed);

  std::printf("Initialization() Success\n\n");
  return StartUp::Ready;
}

} // namespace

StartUp Initialization(HubContext& ctx) { return StartUpSteps(ctx, nullptr); }

StartUp Initialization(HubContext& ctx, ApprovalList& approvals) {
  return StartUpSteps(ctx, &approvals);
}
