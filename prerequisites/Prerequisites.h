// The Windows prerequisites of the runs that reach hubs: the operating-system
// flags, whether the USB filter driver is registered as an upper filter of
// the USB device setup class, the tools that install and remove it from the
// Driver folder of the start directory, and the compatibility-assistant
// policy.
//
// Two kinds of function. The queries only read: no registry value, file,
// console line or debug log line comes from them, so HubFWCheck can ask them
// what a run would find; where the bracket decides whether it may start its
// tools, it decides by the query HubFWCheck asks (CheckTools). The steps are
// the filter-driver bracket's, which app/ runs around the hub stages: each
// check logs its heading, and the installation and removal write the policy
// and start the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace prerequisites {

// --- fixed names ---

// The filter list: UpperFilters of the USB device setup class (HKLM), read
// up to MaxFilterListBytes; the filter counts when FilterName is in one of
// its strings.
constexpr const char* UsbClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* FilterListValue = "UpperFilters";
constexpr size_t MaxFilterListBytes = 255;
constexpr const char* FilterName = "hx457filter";
// The compatibility-assistant policy, written as REG_DWORD 1 under HKCU then HKLM.
constexpr const char* PolicyKey = "Software\\Policies\\Microsoft\\Windows\\AppCompat";
constexpr const char* PolicyValue = "DisablePCA";
// The Driver folder below the start directory and what the bracket starts there.
constexpr const char* DriverFolderName = "\\Driver";
constexpr const char* Inf64Name = "\\hx457filter.inf";    // 64-bit Windows (WOW64)
constexpr const char* Inf32Name = "\\hx457filterX86.inf"; // 32-bit Windows
constexpr const char* RemovalToolName = "\\HX457FilterInst.exe";
// The install tool of the Driver folder: the install command names it on
// 64-bit Windows 7 and later (rundll32.exe is the system's own). The system
// looks for it as for any command: the program's folder, the current
// directory (the Driver folder), the system folders, PATH.
constexpr const char* InstallToolName = "\\Rundll64.exe";
constexpr const char* UninstallCommand = "HX457FilterInst.exe u";
// The Windows path limit, terminating zero included: a path the bracket
// builds must be shorter.
constexpr size_t MaxPath = 260;

// --- queries ---

// The version this Windows reports to the program (its manifest names no
// supported versions, so 8.1 and later report 6.2); 0.0 when the query fails.
struct WindowsVersion {
  uint32_t Major = 0;
  uint32_t Minor = 0;
};
WindowsVersion QueryWindowsVersion();

// The operating-system flags.
struct WindowsFlags {
  bool Win7OrLater = false; // major 6, minor 1 or more
  bool Win8OrLater = false; // major 6, minor 2 or more
  bool Win10 = false;       // major 10
};
WindowsFlags FlagsForVersion(uint32_t major, uint32_t minor);
// The flags of the version this Windows reports; a failed query reads as
// 0.0, every flag false.
WindowsFlags QueryWindowsFlags();

// Whether the filter driver is registered, as the bracket's check reads the
// filter list.
enum class FilterState : uint8_t {
  Registered,    // a string of the list, in the walk's reach, holds FilterName
  NotRegistered, // the key or the value is missing, longer than 255 bytes, or without the name
  CannotTell,    // the value is there but could not be read (access refused, ...); the
                 // bracket's check takes it as missing
};
FilterState QueryFilterState();
// "registered", "notRegistered", "cannotTell".
const char* FilterStateName(FilterState state);

// The paths and command lines of the bracket for a start directory, on this
// Windows (flags) and bitness (wow64: the process runs under WOW64, that
// is on 64-bit Windows).
struct DriverPaths {
  std::string StartDirectory; // empty when it could not be read
  std::string DriverFolder;   // <start>\Driver
  std::string InfPath;        // <start>\Driver\hx457filter.inf, or ...\hx457filterX86.inf
  std::string RemovalTool;    // <start>\Driver\HX457FilterInst.exe
  std::string InstallTool;    // <start>\Driver\Rundll64.exe where the install command names
                              // it; empty when it names the system's rundll32.exe
  std::string InstallCommand; // the form for this Windows, filled with InfPath
};
DriverPaths PathsFor(const std::string& startDirectory, const WindowsFlags& flags, bool wow64);

// Whether the bracket can start its tools: every path it builds within the
// Windows limit, checked by the program itself before any tool is started,
// on both builds alike.
enum class PathsFit : uint8_t {
  Fit,
  NoStartDirectory,   // the start directory could not be read: the Driver folder would be
                      // taken from the root of the current drive
  InfTooLong,         // the INF path has MaxPath characters or more
  RemovalToolTooLong, // <start>\Driver\HX457FilterInst.exe has MaxPath characters or more
};
PathsFit CheckPaths(const DriverPaths& paths);
// "fit", "noStartDirectory", "infTooLong", "removalToolTooLong".
const char* PathsFitName(PathsFit fit);

// What the Driver folder holds of the files the bracket names, each opened
// for reading and closed again. The first one missing is told, in this
// order: the folder, the removal tool, the INF for this Windows, and the
// install tool where the command names one of the Driver folder's
// (InstallTool). What stops the bracket (the folder, the removal tool) is
// told before what only the plan sees (the INF, the install tool).
enum class DriverFiles : uint8_t {
  NotExamined,    // the filter is registered, or a path does not fit: the folder is not looked at
  Present,        // every file is there
  NoDriverFolder, // <start>\Driver is no folder
  NoRemovalTool,  // HX457FilterInst.exe cannot be opened
  NoInf,          // the INF for this Windows cannot be opened
  NoInstallTool,  // Rundll64.exe, which the install command names, cannot be opened there
};
DriverFiles CheckDriverFiles(const DriverPaths& paths);
// "notExamined", "present", "noDriverFolder", "noRemovalTool", "noInf", "noInstallTool".
const char* DriverFilesName(DriverFiles files);

// What the bracket's tools can do: every path fits (CheckPaths) and, only
// then, what the Driver folder holds (CheckDriverFiles). One answer for two
// askers. The bracket asks only whether it may start its tools (CanStart):
// not when a path does not fit or the removal tool cannot be opened, so
// that it never installs a filter it could not remove. A missing INF or
// Rundll64.exe stops it not: it starts the install command as the system
// finds it, and the re-check after the installation decides. HubFWCheck's
// plan also asks whether the installation registers the filter (Installs):
// only with every file in the Driver folder.
struct ToolCheck {
  PathsFit Fit = PathsFit::Fit;
  DriverFiles Files = DriverFiles::NotExamined;
  bool CanStart() const {
    return Fit == PathsFit::Fit && (Files == DriverFiles::Present || Files == DriverFiles::NoInf ||
                                    Files == DriverFiles::NoInstallTool);
  }
  bool Installs() const { return Fit == PathsFit::Fit && Files == DriverFiles::Present; }
};
ToolCheck CheckTools(const DriverPaths& paths);

// What the bracket of a run that reaches hubs (/u, /i, the run without
// arguments) would do on this machine, and whether the driver alone makes
// the run end with -3.
enum class DriverOutcome : uint8_t {
  NothingToDo,      // registered: nothing is installed or removed, no length matters
  InstallForTheRun, // missing: installed and removed again; -3 only when the
                    // installation leaves the filter unregistered
  MinusThree,       // missing, and the Driver folder cannot install it: the run ends with
                    // -3. Either no tool is started (CheckTools: a path that does not fit,
                    // no removal tool), the policy is written and the filter list stays as
                    // it is; or the tools start and the Driver folder lacks the INF (the
                    // install tool has nothing to install) or Rundll64.exe (taken as not
                    // found: a prepared station keeps it there)
};
// "nothingToDo", "installForTheRun", "minusThree".
const char* DriverOutcomeName(DriverOutcome outcome);
struct DriverOutlook {
  FilterState Filter = FilterState::NotRegistered;
  WindowsVersion Version;
  WindowsFlags Flags;
  bool Wow64 = false;
  DriverPaths Paths;
  PathsFit Fit = PathsFit::Fit;
  DriverFiles Files = DriverFiles::NotExamined; // examined only when the filter is not registered
  bool ToolsStart = false; // the bracket starts its tools (CheckTools' CanStart)
  DriverOutcome Outcome = DriverOutcome::NothingToDo;
};
// The outlook with the current directory as the start directory, as the
// run's bracket would take it.
DriverOutlook ForeseeDriver();
DriverOutlook ForeseeDriver(const std::string& startDirectory);
// The outlook in a sentence: what happens and why.
std::string OutlookText(const DriverOutlook& outlook);

// --- the bracket's steps ---

// Logs "1.1 IsDriverInstallNeeded()" and returns true when the filter is
// registered. Otherwise, unless quiet, prints the not-found line and, on
// Win8OrLater, the administrator warning between two lines of hyphens.
bool IsDriverInstallNeeded(const WindowsFlags& flags, bool quiet);
// Writes the policy, then installs (install) or removes the filter driver
// with the tool of the Driver folder, started hidden with that folder
// current (the caller makes the start directory current again). Returns the
// tool's exit code; when the tools may not start (CheckTools: a path that
// does not fit, no removal tool in the Driver folder) or the command cannot
// be started, no tool runs: "Filter Driver Fail" and 1.
uint32_t SetupFilterDriver(const char* startDirectory, bool install, const WindowsFlags& flags);
// DisablePCA = 1 under HKCU, then HKLM; a failing root is skipped silently.
void SetDisablePcaPolicy();

} // namespace prerequisites
