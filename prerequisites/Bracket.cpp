// The steps of the filter-driver bracket: the check with its heading and
// messages, the installation and removal through the tools of the Driver
// folder, and the compatibility-assistant policy.
#include <cstdio>
#include <string>

#include "core/Writers.h"
#include "platform/Platform.h"
#include "prerequisites/Prerequisites.h"

namespace prerequisites {

namespace {

void PrintFilterMissing(const WindowsFlags& flags) {
  std::printf("!!!Error Filter Driver not found!!\n");
  if (!flags.Win8OrLater) return;
  const std::string hyphens(73, '-');
  std::printf("%s\n", hyphens.c_str());
  std::printf("Warning! Windows 8 and 10 need to use Administrator to execute this tool\n");
  std::printf("%s\n", hyphens.c_str());
}

} // namespace

bool IsDriverInstallNeeded(const WindowsFlags& flags, bool quiet) {
  WriteDebugLog("1.1 IsDriverInstallNeeded()\n");
  if (QueryFilterState() == FilterState::Registered) return true;
  if (!quiet) PrintFilterMissing(flags);
  return false;
}

uint32_t SetupFilterDriver(const char* startDirectory, bool install, const WindowsFlags& flags) {
  SetDisablePcaPolicy();
  DriverPaths paths =
      PathsFor(startDirectory ? startDirectory : "", flags, platform::RunsUnderWow64());
  std::string command = install ? paths.InstallCommand : std::string(UninstallCommand);

  // The program checks the paths and the removal tool itself, before a
  // tool is started and whatever the system would do with a longer path:
  // an installation whose removal tool could not start would leave the
  // filter registered after the run. Without a start directory the Driver
  // folder would be taken from the root of the current drive. In each case
  // no tool is started, as if it had failed to start; the removal of the
  // same start fails alike. A missing INF or Rundll64.exe stops nothing
  // here: the install command is started as the system finds it, and the
  // re-check after it decides.
  if (!CheckTools(paths).CanStart()) {
    std::printf("Filter Driver Fail\n");
    return 1;
  }

  platform::SetCurrentDir(paths.DriverFolder.c_str());
  uint32_t exitCode = 0;
  if (!platform::RunHidden(command.c_str(), exitCode)) {
    std::printf("Filter Driver Fail\n");
    return 1;
  }
  return exitCode;
}

void SetDisablePcaPolicy() {
  for (platform::RegRoot root : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine})
    platform::RegSetDword(root, PolicyKey, PolicyValue, 1);
}

} // namespace prerequisites
