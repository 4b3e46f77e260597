// The Windows prerequisites: the operating-system flags, the check that the
// USB filter driver is registered as an upper filter of the USB device setup
// class, the installation and removal of the driver through the tools of the
// Driver folder, and the compatibility-assistant policy.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/App.h"
#include "core/Writers.h"
#include "platform/Platform.h"

bool Win7OrLater = false;
bool Win8OrLater = false;
bool Win10 = false;

namespace {

constexpr const char* UsbClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* FilterListValue = "UpperFilters";
constexpr size_t MaxFilterListBytes = 255;
constexpr std::string_view FilterName = "hx457filter";

constexpr const char* PolicyKey = "Software\\Policies\\Microsoft\\Windows\\AppCompat";
constexpr const char* PolicyValue = "DisablePCA";

constexpr const char* UninstallCommand = "HX457FilterInst.exe u";

// The Windows path limit, terminating zero included.
constexpr size_t MaxPath = 260;

// Walks the strings of a multi-string (already 8-bit text) within the bytes
// that were read: the first string is always examined, the walk ends at the
// first empty string after it or at the end of the data, whichever comes
// first. A value without its terminating empty string is not read past.
bool FilterListed(std::string_view list) {
  size_t start = 0;
  for (bool first = true;; first = false) {
    if (!first && (start >= list.size() || list[start] == '\0')) return false;
    size_t end = list.find('\0', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start).find(FilterName) != std::string_view::npos) return true;
    start = end + 1;
  }
}

void PrintFilterMissing() {
  std::printf("!!!Error Filter Driver not found!!\n");
  if (!Win8OrLater) return;
  const std::string hyphens(73, '-');
  std::printf("%s\n", hyphens.c_str());
  std::printf("Warning! Windows 8 and 10 need to use Administrator to execute this tool\n");
  std::printf("%s\n", hyphens.c_str());
}

std::string InstallCommand(const std::string& infPath, bool wow64) {
  const char* form = "rundll32.exe setupapi,InstallHinfSection DefaultInstall 132 ";
  if (Win7OrLater || Win8OrLater || Win10)
    form = wow64 ? "Rundll64.exe SETUPAPI.DLL,InstallHinfSection DefaultInstall 132 "
                 : "Rundll32.exe SETUPAPI.DLL,InstallHinfSection DefaultInstall 132 ";
  return form + infPath;
}

} // namespace

void CheckOsVersion() {
  uint32_t major = 0;
  uint32_t minor = 0;
  if (!platform::GetOsVersion(major, minor)) major = minor = 0;
  Win7OrLater = major == 6 && minor >= 1;
  Win8OrLater = major == 6 && minor >= 2;
  Win10 = major == 10;
}

bool IsDriverInstallNeeded(bool quiet) {
  WriteDebugLog("1.1 IsDriverInstallNeeded()\n");
  std::vector<uint8_t> data;
  if (platform::RegReadValue(platform::RegRoot::LocalMachine, UsbClassKey, FilterListValue,
                             MaxFilterListBytes, data)) {
    std::string list = platform::WideToAnsi(data.data(), data.size());
    if (FilterListed(list)) return true;
  }
  if (!quiet) PrintFilterMissing();
  return false;
}

uint32_t SetupFilterDriver(const char* startDirectory, bool install) {
  SetDisablePcaPolicy();
  bool wow64 = platform::RunsUnderWow64();
  std::string start = startDirectory ? startDirectory : "";
  std::string driverFolder = start + "\\Driver";
  std::string infPath = driverFolder + (wow64 ? "\\hx457filter.inf" : "\\hx457filterX86.inf");
  std::string command = install ? InstallCommand(infPath, wow64) : std::string(UninstallCommand);

  // Without a start directory the Driver folder would be taken from the root
  // of the current drive; a path beyond the Windows limit is not provided for.
  // Either way no tool is started, as if it had failed to start.
  if (start.empty() || infPath.size() >= MaxPath) {
    std::printf("Filter Driver Fail\n");
    return 1;
  }

  platform::SetCurrentDir(driverFolder.c_str());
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
