// The entry and the two flows: the help forms, the machine lock, outputs of
// an earlier run removed, run switches loaded, the option chosen, the stages
// run in their fixed order.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/App.h"
#include "app/Record.h"
#include "core/HubLibrary.h"
#include "core/RunStatus.h"
#include "core/StationFiles.h"
#include "core/Writers.h"
#include "firmware/Approval.h"
#include "firmware/Firmware.h"
#include "hub/Hub.h"
#include "platform/Platform.h"
#include "prerequisites/Prerequisites.h"
#include "settings/Settings.h"

namespace {

struct OptionRow {
  const char* lower;
  const char* upper;
  RunMode mode;
  const char* logLine;
  const char* resultFile;
};

constexpr OptionRow Options[] = {
    {"/i", "/I", RunMode::CheckVersion, "---1. check fw version\n", CheckResultFileName},
    {"/u", "/U", RunMode::Update, "---2. update fw\n", UpdateResultFileName},
    {"/fwb", "/FWB", RunMode::BinFileVersion, "---3. check Bin File fw version\n",
     BinFileResultFileName},
    {"/fwc", "/FWC", RunMode::FlashVersion, "---4. check SPI fw version\n", FlashResultFileName},
};

// The outputs of an earlier run: every station output (core/StationFiles.h);
// a result file is one a calling tool could take for this run's.
constexpr const auto& OldOutputs = StationOutputs;

// Deletes the outputs of an earlier run, read-only ones too, and says each
// that stays. False when a result file stays: the run must then end before
// it touches a hub or the registry, so that no old result is read as its own.
bool RemoveOldOutputs() {
  bool resultStays = false;
  for (const StationOutput& old : OldOutputs) {
    std::string reason;
    if (platform::RemoveOldFile(old.Name, reason)) continue;
    std::printf("%s of an earlier run cannot be deleted: %s\n", old.Name, reason.c_str());
    if (old.Kind == OutputKind::ResultFile) resultStays = true;
  }
  return !resultStays;
}

// The context starts all zero (value-initialised) apart from the console
// handle and the run's settings file, read once for the whole run.
void CreateContext(HubContext& ctx, std::shared_ptr<SettingsFile> settings) {
  ctx.ConsoleHandle = platform::StdOutHandle();
  ctx.Settings = std::move(settings);
}

// Loads the hub library from the program's folder into the context; true
// when it speaks our interface version. A library that cannot be loaded, or
// lacks an operation, is said on its own line and then reads as a library
// of another version.
bool ApiVersionMatches(HubContext& ctx) {
  int32_t version = 0;
  std::string message;
  if (LoadHubApi(ctx.Api, message)) {
    ctx.Api.GetAPIVersion(&version);
    RecordLibraryInterface(version);
  } else {
    std::printf("%s\n", message.c_str());
  }
  if (version == ToolVersion) return true;
  std::printf("APIVersion is not equal ToolVersion\n");
  ResultFileSink resultFile;
  ApiVersionMismatch(resultFile);
  return false;
}

// The filter-driver bracket around the hub stages: the filter installed
// for the run when it is missing, and removed again at the end of the flow.
struct DriverBracket {
  prerequisites::WindowsFlags Flags;
  bool DriverInstalledByRun = false;
  int64_t LeftByCutRun = 0; // the record's cut run whose filter this run removes
  std::string StartDirectory;

  // False when the filter driver is still missing after the installation.
  bool Prepare() {
    Flags = prerequisites::QueryWindowsFlags();
    if (prerequisites::IsDriverInstallNeeded(Flags, true)) {
      LeftByCutRun = FilterLeftByCutRun();
      if (LeftByCutRun != 0 && !platform::GetCurrentDir(StartDirectory)) StartDirectory.clear();
      return true;
    }
    if (!platform::GetCurrentDir(StartDirectory)) StartDirectory.clear();
    prerequisites::SetupFilterDriver(StartDirectory.c_str(), true, Flags);
    platform::SetCurrentDir(StartDirectory.c_str());
    DriverInstalledByRun = true;
    RecordDriverInstalled();
    return prerequisites::IsDriverInstallNeeded(Flags, false);
  }

  void Finish() {
    if (!DriverInstalledByRun && LeftByCutRun == 0) return;
    prerequisites::SetupFilterDriver(StartDirectory.c_str(), false, Flags);
    platform::SetCurrentDir(StartDirectory.c_str());
    RecordDriverRemoved(DriverInstalledByRun ? 0 : LeftByCutRun);
  }
};

int32_t RunReport(HubContext& ctx, const char* heading, int32_t (*report)(HubContext&, ResultSink&),
                  void (*failed)(int32_t, ResultSink&)) {
  WriteDebugLog("%s", heading);
  bool ok = LoadIniSetting(ctx) && LoadHubSetting(ctx);
  WriteDebugLog("LoadIniSetting()+LoadHubSetting() Status: %d\n", ok ? 1 : 0);
  ResultFileSink resultFile;
  if (ok) return report(ctx, resultFile);
  failed(StatusSettings, resultFile);
  return StatusSettings;
}

// The status of a failed start-up, with its debug log line.
int32_t StartUpFailed(StartUp result) {
  WriteDebugLog(result == StartUp::SettingsFailed ? "check ini setting Fail\n"
                                                  : "check device Fail\n");
  return StartUpStatus(result);
}

} // namespace

int32_t ToDoFunction(RunMode mode, std::shared_ptr<SettingsFile> settings) {
  WriteDebugLog("ToDoFunction: %d\n", static_cast<int32_t>(mode));
  HubContext ctx{};
  CreateContext(ctx, std::move(settings));
  if (!ApiVersionMatches(ctx)) return StatusApiVersion;

  if (mode == RunMode::BinFileVersion)
    return RunReport(ctx, "\n3. check bin file fw version\n", DoGetBinFileFWVersion,
                     BinFileReportFailed);
  if (mode == RunMode::FlashVersion)
    return RunReport(ctx, "\n4. check spi fw version\n", DoGetSPIFWVersion, SPIReportFailed);

  ResultFileSink resultFile;
  DriverBracket bracket;
  int32_t status = StatusFilterMissing;
  if (bracket.Prepare()) {
    // A run that writes hubs reads the station's list of approved images.
    ApprovalList approvals;
    StartUp r = mode == RunMode::Update ? Initialization(ctx, approvals) : Initialization(ctx);
    if (r == StartUp::Ready) {
      if (mode == RunMode::CheckVersion) {
        WriteDebugLog("\n1. check fw version\n");
        status = DoCheckFWVersion(ctx, resultFile);
      } else if (mode == RunMode::Update) {
        WriteDebugLog("\n2. update fw\n");
        RecordedUpdate recorded;
        status = DoUpdateFW(ctx, resultFile, approvals, recorded);
      } else {
        status = StartUpStatus(r);
      }
    } else {
      status = StartUpFailed(r);
      if (mode == RunMode::CheckVersion) {
        CheckFwStartUpFailed(status, resultFile);
      } else if (mode == RunMode::Update) {
        WriteDebugLog("\n2. update fw\n");
        UpdateStartUpFailed(status, resultFile);
      }
    }
  }
  bracket.Finish();
  return status;
}

int32_t ToDoUpdate(std::shared_ptr<SettingsFile> settings, platform::MachineLock*& lock) {
  WriteDebugLog("ToDoUpdate()\n");
  int32_t status = StatusApiVersion;
  HubContext ctx{};
  CreateContext(ctx, std::move(settings));
  if (ApiVersionMatches(ctx)) {
    DriverBracket bracket;
    status = StatusFilterMissing;
    if (bracket.Prepare()) {
      ApprovalList approvals;
      StartUp r = Initialization(ctx, approvals);
      // The result file is off in this flow: its pieces are written nowhere.
      ResultFileSink resultFile;
      RecordedUpdate recorded;
      status =
          r == StartUp::Ready ? DoUpdateFW(ctx, resultFile, approvals, recorded) : StartUpFailed(r);
    }
    bracket.Finish();
  }
  // The lock goes before the pause: a person may leave the prompt standing.
  RecordRunEnd(status);
  platform::ReleaseMachineLock(lock);
  lock = nullptr;
  platform::Pause();
  return status;
}

namespace {

// Whether a run without arguments is the interactive flow, asked of
// Setting.ini without a trace: both writers off (the first debug message
// would delete the last run's log) and the console quiet.
bool RunsTheInteractiveFlow() {
  WritersOff();
  platform::SetConsoleQuiet(true);
  SettingsFile settings(SettingFileName);
  LoadMsgSetting(settings);
  platform::SetConsoleQuiet(false);
  return FunctionType == 0;
}

// Takes the machine lock at the run's first step, before an earlier output
// is deleted. False when another update holds it: this run then says so on
// one console line (the interactive flow pauses after it, for a person who
// started it by a double click) and ends, having deleted, written, asked
// and started nothing.
bool TakeRunLock(int argc, platform::MachineLock*& lock) {
  platform::LockState state = platform::LockState::Held;
  platform::LockHolder holder;
  std::string reason;
  lock = platform::TakeMachineLock(state, holder, reason);
  if (state == platform::LockState::Owned) return true;
  if (state == platform::LockState::Unlocked) {
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "The machine lock cannot be held (%s): this run goes on unlocked\n",
                       reason.c_str());
    return true;
  }
  std::string who;
  if (!reason.empty())
    who = " (the lock cannot be had: " + reason + ")";
  else if (holder.Pid != 0)
    who = " (process " + std::to_string(holder.Pid) +
          (holder.Since.empty() ? "" : ", since " + holder.Since) + ")";
  platform::PrintInColour(platform::StdOutHandle(), platform::ColourError,
                          "An update is already running on this machine%s: this run changed "
                          "nothing\n",
                          who.c_str());
  if (argc <= 1 && RunsTheInteractiveFlow()) platform::Pause();
  return false;
}

int32_t RunLocked(int argc, char** argv, platform::MachineLock*& lock) {
  if (!RemoveOldOutputs()) {
    RecordRunStart(argc, argv, false);
    return StatusSettings;
  }
  auto settings = std::make_shared<SettingsFile>(SettingFileName);
  LoadMsgSetting(*settings);
  RecordRunStart(argc, argv, true);
  if (argc <= 1 && FunctionType == 0) return ToDoUpdate(std::move(settings), lock);

  ResultFileEnabled = true;
  RunMode mode = RunMode::None;
  if (argc <= 1) {
    // Any number of FunctionType is taken: one of no mode only starts up.
    mode = static_cast<RunMode>(FunctionType);
  } else {
    for (const OptionRow& row : Options) {
      if (std::strcmp(argv[1], row.lower) == 0 || std::strcmp(argv[1], row.upper) == 0) {
        WriteDebugLog("%s", row.logLine);
        ResultFileName = row.resultFile;
        mode = row.mode;
        break;
      }
    }
    if (mode == RunMode::Update && argc > 2 &&
        (std::strcmp(argv[2], "/hmd") == 0 || std::strcmp(argv[2], "/HMD") == 0))
      WriteDebugLog("---2. update fw to HMD\n");
  }
  int32_t status = ToDoFunction(mode, std::move(settings));
  WriteDebugLog("\nFinal Status: %x\n", static_cast<unsigned>(status));
  return status;
}

} // namespace

RunMode OptionMode(const char* option) {
  for (const OptionRow& row : Options)
    if (std::strcmp(option, row.lower) == 0 || std::strcmp(option, row.upper) == 0) return row.mode;
  return RunMode::None;
}

int32_t RunMain(int argc, char** argv) {
  // Help touches nothing, and answers while an update runs.
  if (argc > 1 && ShowHelpForm(argv[1])) return 0;
  platform::MachineLock* lock = nullptr;
  if (!TakeRunLock(argc, lock)) return StatusUpdateRunning;
  int32_t status = RunLocked(argc, argv, lock);
  RecordRunEnd(status);
  platform::ReleaseMachineLock(lock);
  return status;
}
