// The updater's hooks into the station's record: facts of the run, its
// hubs and its bracket turned into history's records.
#include "app/Record.h"

#include <chrono>

#include "app/App.h"
#include "core/Writers.h"
#include "firmware/Approval.h"
#include "history/History.h"
#include "platform/Platform.h"
#include "prerequisites/Prerequisites.h"
#include "settings/Settings.h"

namespace {

const char* ModeName(RunMode mode) {
  switch (mode) {
  case RunMode::CheckVersion:
    return history::mode::Check;
  case RunMode::Update:
    return history::mode::Update;
  case RunMode::BinFileVersion:
    return history::mode::ImageVersions;
  case RunMode::FlashVersion:
    return history::mode::FlashVersions;
  case RunMode::None:
    break;
  }
  return history::mode::None; // no mode, or a FunctionType of none
}

// The mode as RunLocked chooses it.
const char* RunModeName(int argc, char** argv, bool settingsRead) {
  if (argc <= 1) {
    if (!settingsRead) return history::mode::None;
    return FunctionType == 0 ? history::mode::Interactive
                             : ModeName(static_cast<RunMode>(FunctionType));
  }
  return ModeName(OptionMode(argv[1]));
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* DecisionName(ShareRole role, BinFileStatus status) {
  if (role == ShareRole::SkipLast) return history::decision::ShareSkip;
  switch (status) {
  case BinFileStatus::Found:
    return history::decision::Write;
  case BinFileStatus::SameLevel:
    return history::decision::SameLevel;
  case BinFileStatus::HubNewer:
    return history::decision::Newer;
  case BinFileStatus::SkipImage:
    return history::decision::SkipImage;
  case BinFileStatus::NotFound:
  default:
    return history::decision::NoImage;
  }
}

} // namespace

void RecordRunStart(int argc, char** argv, bool settingsRead) {
  std::string folder;
  if (!platform::GetCurrentDir(folder)) folder.clear();
  history::Record& r = history::TheRun();
  if (!history::Open(r, folder)) return;
  history::StartFacts facts;
  facts.Program = "HubFWUpdate";
  facts.Version = HUBFW_VERSION;
  facts.Mode = RunModeName(argc, argv, settingsRead);
  for (int i = 1; i < argc; ++i)
    facts.Arguments.emplace_back(argv[i]);
  history::WriteStart(r, facts);
}

void RecordLibraryInterface(int32_t version) { history::TheRun().LibraryInterface = version; }

void RecordRunEnd(int32_t status) {
  history::WriteEnd(history::TheRun(), status, ResultFileEnabled ? ResultFileName : "");
}

namespace {

// The filter list read again: 1 registered, 0 not, -1 cannot tell.
int RegisteredNow() {
  prerequisites::FilterState state = prerequisites::QueryFilterState();
  return state == prerequisites::FilterState::Registered      ? 1
         : state == prerequisites::FilterState::NotRegistered ? 0
                                                              : -1;
}

} // namespace

void RecordDriverInstalled() {
  history::Record& r = history::TheRun();
  if (r.On) history::WriteDriver(r, history::driver::Installed, 0, RegisteredNow());
}

void RecordDriverRemoved(int64_t by) {
  history::Record& r = history::TheRun();
  if (!r.On) return;
  int registered = RegisteredNow();
  history::WriteDriver(r, registered == 1 ? history::driver::NotRemoved : history::driver::Removed,
                       by, registered);
}

int64_t FilterLeftByCutRun() { return history::FilterLeftBehind(history::TheRun()); }

void RecordedUpdate::Decided(const HubContext& ctx, int index, ShareRole role, BinFileStatus status,
                             const char* path, const ImageApproval* approval, bool refused) {
  history::Record& r = history::TheRun();
  if (r.On) {
    const HubInfo& hub = ctx.HubInfoList.Hubs[index];
    history::HubFacts facts;
    facts.Hub = index + 1;
    if (ctx.AppSettings.ModuleType != 0) {
      ModuleMatch match = MatchModule(ctx.HubInfoList, ctx.AppSettings);
      facts.Module = match.Module + 1;
    } else if (role != ShareRole::SkipLast) {
      facts.ChainEntry = notes_.ChainEntry;
    }
    facts.Vid = hub.VID;
    facts.Pid = hub.PID;
    facts.Running = hub.FWVer;
    facts.Decision = DecisionName(role, status);
    if (approval) {
      facts.Judged = true;
      facts.Listed = approval->Listed;
      facts.HashMatches = approval->HashMatches;
      facts.ListLine = approval->Line;
      // The hub's own image not approved, or held back for another's.
      if (refused)
        facts.Decision = approval->Verdict == ApprovalVerdict::Approved
                             ? history::decision::Refused
                             : history::decision::NotApproved;
    }
    bool taken = role != ShareRole::SkipLast && status != BinFileStatus::NotFound &&
                 status != BinFileStatus::SkipImage && path && *path;
    if (taken) {
      facts.HasImage = true;
      facts.Image.Path = path;
      facts.Image.Hash = history::HashImage(r, path);
      facts.Image.Version = notes_.ImageVersion;
    } else if (status == BinFileStatus::NotFound && role != ShareRole::SkipLast) {
      facts.Why = ChoiceEndName(notes_.End);
    }
    history::WriteHub(r, facts);
  }
  notes_ = ChoiceNotes{};
}

void RecordedUpdate::Writing(const HubContext& ctx, int index, const char* path,
                             uint8_t shareSPIType) {
  history::Record& r = history::TheRun();
  if (r.On) {
    const HubInfo& hub = ctx.HubInfoList.Hubs[index];
    history::WritingFacts facts;
    facts.Hub = index + 1;
    facts.Vid = hub.VID;
    facts.Pid = hub.PID;
    facts.Image.Path = path;
    facts.Image.Hash = history::HashImage(r, path);
    facts.Share = shareSPIType;
    facts.VersionBefore = hub.FWVer;
    history::WriteWriting(r, facts);
  }
  writeBegan_ = NowMs();
}

void RecordedUpdate::Written(int index, int32_t result, bool success) {
  history::WriteWritten(history::TheRun(), index + 1, result, success, NowMs() - writeBegan_);
}

void RecordedUpdate::Finished(uint32_t failureMask) { history::TheRun().FailureMask = failureMask; }
