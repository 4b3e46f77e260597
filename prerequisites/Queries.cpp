// The queries of the prerequisites: the version flags, the filter list, the
// bracket's paths and command lines, whether its tools may start, and the
// outlook of a run's bracket. They read the version, the registry, the
// current directory and the Driver folder, and write nothing.
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/RunStatus.h"
#include "platform/Platform.h"
#include "prerequisites/Prerequisites.h"

namespace prerequisites {

namespace {

// Walks the strings of a multi-string (already 8-bit text) within the bytes
// that were read: the first string is always examined, the walk ends at the
// first empty string after it or at the end of the data, whichever comes
// first. A value without its terminating empty string is not read past.
bool FilterListed(std::string_view list) {
  size_t start = 0;
  for (bool first = true;; first = false) {
    // This test also guards substr below: after a last string without a terminator, start is
    // list.size() + 1, which substr would reject by throwing.
    if (!first && (start >= list.size() || list[start] == '\0')) return false;
    size_t end = list.find('\0', start);
    if (end == std::string_view::npos) end = list.size();
    // A substring is enough, so a longer name that contains FilterName counts too. With
    // "abc\0hx457filter\0\0" the first round looks at 0 to 3, and the second starts at 4 and finds
    // it.
    if (list.substr(start, end - start).find(FilterName) != std::string_view::npos) return true;
    start = end + 1;
  }
}

// InstallForm and PathsFor both ask this, so the tool named in the command and the path checked on
// disk cannot disagree. Win10 needs its own test because FlagsForVersion leaves the other two
// flags false for major 10.
bool NamesInstallTool(const WindowsFlags& flags, bool wow64) {
  return (flags.Win7OrLater || flags.Win8OrLater || flags.Win10) && wow64;
}

// Each form ends with a space, because PathsFor appends the INF path directly and without quotes.
// Version 6.0 sets no flag and so takes the first form, even under WOW64.
const char* InstallForm(const WindowsFlags& flags, bool wow64) {
  if (!flags.Win7OrLater && !flags.Win8OrLater && !flags.Win10)
    return "rundll32.exe setupapi,InstallHinfSection DefaultInstall 132 ";
  return NamesInstallTool(flags, wow64)
             ? "Rundll64.exe SETUPAPI.DLL,InstallHinfSection DefaultInstall 132 "
             : "Rundll32.exe SETUPAPI.DLL,InstallHinfSection DefaultInstall 132 ";
}

// A disk file that can be opened for reading (and is closed again at once);
// a pipe or a device under the name is none, and is never waited on.
bool Readable(const std::string& path) {
  std::FILE* f = platform::OpenDiskFile(path.c_str());
  if (!f) return false;
  (void)std::fclose(f);
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The number comes from StatusFilterMissing, so the sentences of OutlookText follow the constant.
std::string EndsMinusThree() { return "the run ends with " + std::to_string(StatusFilterMissing); }

} // namespace

// The flags overlap within major 6 only: 6.2 sets Win7OrLater and Win8OrLater, 10.0 sets Win10
// alone, and 6.0 or 5.1 sets none. Code that means "7 or later" must therefore test Win10 as well.
WindowsFlags FlagsForVersion(uint32_t major, uint32_t minor) {
  WindowsFlags flags;
  flags.Win7OrLater = major == 6 && minor >= 1;
  flags.Win8OrLater = major == 6 && minor >= 2;
  flags.Win10 = major == 10;
  return flags;
}

WindowsVersion QueryWindowsVersion() {
  WindowsVersion version;
  // Whatever a failed call left in the two fields is replaced by 0.0.
  if (!platform::GetOsVersion(version.Major, version.Minor)) version = WindowsVersion();
  return version;
}

WindowsFlags QueryWindowsFlags() {
  WindowsVersion version = QueryWindowsVersion();
  return FlagsForVersion(version.Major, version.Minor);
}

FilterState QueryFilterState() {
  std::vector<uint8_t> data;
  switch (platform::ReadRegistryValue(platform::RegRoot::LocalMachine, UsbClassKey, FilterListValue,
                                      MaxFilterListBytes, data)) {
  case platform::RegRead::Read:
    // The registry data is wide text and is converted before the search; the converted temporary
    // lasts until the whole expression is done, so the view into it stays valid during the walk.
    return FilterListed(platform::WideToAnsi(data.data(), data.size()))
               ? FilterState::Registered
               : FilterState::NotRegistered;
  // Kept apart from a missing value only so that OutlookText can say so; IsDriverInstallNeeded and
  // ForeseeDriver treat both as not registered.
  case platform::RegRead::Unreadable:
    return FilterState::CannotTell;
  case platform::RegRead::Missing:
  case platform::RegRead::TooLong:
  default:
    return FilterState::NotRegistered;
  }
}

const char* FilterStateName(FilterState state) {
  switch (state) {
  case FilterState::Registered:
    return "registered";
  case FilterState::NotRegistered:
    return "notRegistered";
  case FilterState::CannotTell:
    return "cannotTell";
  }
  // Reached only by a value outside the enumeration; the other name functions end the same way.
  return "?";
}

// Nothing is checked here, the strings are only joined: "C:\App" under WOW64 gives
// "C:\App\Driver\hx457filter.inf". The INF depends on wow64 alone, the command on the version
// flags too.
DriverPaths PathsFor(const std::string& startDirectory, const WindowsFlags& flags, bool wow64) {
  DriverPaths paths;
  paths.StartDirectory = startDirectory;
  paths.DriverFolder = startDirectory + DriverFolderName;
  paths.InfPath = paths.DriverFolder + (wow64 ? Inf64Name : Inf32Name);
  paths.RemovalTool = paths.DriverFolder + RemovalToolName;
  if (NamesInstallTool(flags, wow64)) paths.InstallTool = paths.DriverFolder + InstallToolName;
  paths.InstallCommand = InstallForm(flags, wow64) + paths.InfPath;
  return paths;
}

PathsFit CheckPaths(const DriverPaths& paths) {
  // This must come first: an empty start directory yields "\Driver\...", which is short enough to
  // pass both length tests.
  if (paths.StartDirectory.empty()) return PathsFit::NoStartDirectory;
  // MaxPath counts the terminating zero, so 259 characters still fit. Under WOW64 the INF path
  // adds 23 characters to the start directory and the removal tool 27: a start of 232 fits, 233 to
  // 236 fail on the tool only, and 237 or more are reported here. InstallTool needs no test, its
  // name being shorter than both.
  if (paths.InfPath.size() >= MaxPath) return PathsFit::InfTooLong;
  if (paths.RemovalTool.size() >= MaxPath) return PathsFit::RemovalToolTooLong;
  return PathsFit::Fit;
}

const char* PathsFitName(PathsFit fit) {
  switch (fit) {
  case PathsFit::Fit:
    return "fit";
  case PathsFit::NoStartDirectory:
    return "noStartDirectory";
  case PathsFit::InfTooLong:
    return "infTooLong";
  case PathsFit::RemovalToolTooLong:
    return "removalToolTooLong";
  }
  return "?";
}

DriverFiles CheckDriverFiles(const DriverPaths& paths) {
  // Even an empty folder lists its "." entry, so a search that does not start means there is no
  // folder to look into.
  if (!platform::FolderSearch((paths.DriverFolder + "\\*").c_str()).Started())
    return DriverFiles::NoDriverFolder;
  // The order carries meaning for ToolCheck::CanStart: NoInf and NoInstallTool are returned only
  // once the removal tool has been opened, which is why they still let the tools start.
  if (!Readable(paths.RemovalTool)) return DriverFiles::NoRemovalTool;
  if (!Readable(paths.InfPath)) return DriverFiles::NoInf;
  // InstallTool is empty when the command uses the system's own rundll32.exe, and then there is
  // nothing to look for.
  if (!paths.InstallTool.empty() && !Readable(paths.InstallTool)) return DriverFiles::NoInstallTool;
  return DriverFiles::Present;
}

const char* DriverFilesName(DriverFiles files) {
  switch (files) {
  case DriverFiles::NotExamined:
    return "notExamined";
  case DriverFiles::Present:
    return "present";
  case DriverFiles::NoDriverFolder:
    return "noDriverFolder";
  case DriverFiles::NoRemovalTool:
    return "noRemovalTool";
  case DriverFiles::NoInf:
    return "noInf";
  case DriverFiles::NoInstallTool:
    return "noInstallTool";
  }
  return "?";
}

ToolCheck CheckTools(const DriverPaths& paths) {
  ToolCheck check;
  check.Fit = CheckPaths(paths);
  // A path that does not fit is not looked for: the Driver folder of an
  // empty start directory would be the root's.
  if (check.Fit == PathsFit::Fit) check.Files = CheckDriverFiles(paths);
  return check;
}

const char* DriverOutcomeName(DriverOutcome outcome) {
  switch (outcome) {
  case DriverOutcome::NothingToDo:
    return "nothingToDo";
  case DriverOutcome::InstallForTheRun:
    return "installForTheRun";
  case DriverOutcome::MinusThree:
    return "minusThree";
  }
  return "?";
}

DriverOutlook ForeseeDriver() {
  std::string start;
  // An empty string stands for the failure, and CheckPaths turns it into NoStartDirectory.
  if (!platform::GetCurrentDir(start)) start.clear();
  return ForeseeDriver(start);
}

DriverOutlook ForeseeDriver(const std::string& startDirectory) {
  DriverOutlook outlook;
  outlook.Filter = QueryFilterState();
  outlook.Version = QueryWindowsVersion();
  // The flags are derived from the version just stored, not queried again, so the two fields
  // agree.
  outlook.Flags = FlagsForVersion(outlook.Version.Major, outlook.Version.Minor);
  outlook.Wow64 = platform::RunsUnderWow64();
  outlook.Paths = PathsFor(startDirectory, outlook.Flags, outlook.Wow64);
  // Filled in even when the filter is registered, where the fit is reported but does not affect
  // the outcome.
  outlook.Fit = CheckPaths(outlook.Paths);
  // Registered: the bracket installs nothing, and looks at no file.
  if (outlook.Filter == FilterState::Registered) {
    outlook.Outcome = DriverOutcome::NothingToDo;
    return outlook;
  }
  ToolCheck tools = CheckTools(outlook.Paths);
  outlook.Files = tools.Files;
  outlook.ToolsStart = tools.CanStart();
  // ToolsStart and the outcome can differ: with only the INF missing, CanStart is true but
  // Installs is false, so the tools start and the outcome is still MinusThree.
  outlook.Outcome = tools.Installs() ? DriverOutcome::InstallForTheRun : DriverOutcome::MinusThree;
  return outlook;
}

std::string OutlookText(const DriverOutlook& outlook) {
  if (outlook.Outcome == DriverOutcome::NothingToDo)
    return "the filter driver is registered: nothing is installed or removed";
  std::string text = outlook.Filter == FilterState::CannotTell
                         ? "the filter list cannot be read here (the run, finding it so, takes "
                           "the filter as missing)"
                         : "the filter driver is not registered";
  const DriverPaths& p = outlook.Paths;
  const std::string noTool = ": no tool is started, " + EndsMinusThree();
  const std::string limit =
      " characters, and a path must be shorter than " + std::to_string(MaxPath) + noTool;
  // Each misfit returns here, so the code below can rely on paths that fit.
  switch (outlook.Fit) {
  case PathsFit::Fit:
    break;
  case PathsFit::NoStartDirectory:
    return text + ", and the start directory cannot be read" + noTool;
  case PathsFit::InfTooLong:
    return text + ", and the INF path " + p.InfPath + " has " + std::to_string(p.InfPath.size()) +
           limit;
  case PathsFit::RemovalToolTooLong:
    return text + ", and the removal tool's path " + p.RemovalTool + " has " +
           std::to_string(p.RemovalTool.size()) + limit;
  }
  // The tools start, and the installation registers nothing: the run
  // ends with -3 after the removal.
  const std::string thenRemoval =
      ", then " + Quoted(UninstallCommand) + " in " + p.DriverFolder + "; " + EndsMinusThree();
  switch (outlook.Files) {
  case DriverFiles::NoDriverFolder:
    return text + ", and there is no Driver folder, " + p.DriverFolder + noTool;
  case DriverFiles::NoRemovalTool:
    return text + ", and the removal tool " + p.RemovalTool +
           " cannot be opened (the filter would stay registered after the run)" + noTool;
  case DriverFiles::NoInf:
    return text + ", and the INF for this Windows, " + p.InfPath +
           ", cannot be opened: the run starts " + Quoted(p.InstallCommand) +
           ", which has nothing to install" + thenRemoval;
  case DriverFiles::NoInstallTool:
    return text + ", and " + p.InstallTool + ", which the install command " +
           Quoted(p.InstallCommand) +
           " names, cannot be opened: it is not in the Driver folder, where a prepared station "
           "keeps it; the run starts the command as the system finds it" +
           thenRemoval +
           ", taking Rundll64.exe as not found (the system's search, in the program's folder, "
           "the system folders and PATH, may still find one elsewhere, and that one would install "
           "the filter)";
  // CheckTools always examines the folder when the paths fit, so an outlook from ForeseeDriver
  // arrives here with Present.
  case DriverFiles::NotExamined:
  case DriverFiles::Present:
    break;
  }
  return text + ": the run installs it with " + Quoted(p.InstallCommand) + " and removes it with " +
         Quoted(UninstallCommand) + " in " + p.DriverFolder + "; " + EndsMinusThree() +
         " if the installation does not register it";
}

} // namespace prerequisites
