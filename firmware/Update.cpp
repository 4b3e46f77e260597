// DoUpdateFW: every attached hub, last listed first, gets its image written
// when it needs one; the outcome is shown in colour, written to the result
// file, and failures become bits of the returned mask.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FailureMask.h"
#include "core/QZRHubAPI.h"
#include "core/Writers.h"
#include "firmware/Approval.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

namespace {

// The head lines of the update's result file, also when its start-up failed.
constexpr const char* UpdateResultHead = "[Result]\nUpdate FW\n";

void ShowBanner(void* console) {
  std::printf("Please wait while FW is updated...\n");
  platform::PrintInColour(console, platform::ColourBanner,
                          "---------------------------------------------------\n"
                          "|  DO NOT DISCONNECT THE AC ADAPTER OR USB CABLE  |\n"
                          "---------------------------------------------------\n");
}

// The green message of a hub that needs no update; a skipped hub has none
// (an empty green passage, its line follows in the normal colour).
void ShowNoUpdate(void* console, BinFileStatus status, int n) {
  const char* state = status == BinFileStatus::SameLevel  ? "at the same level"
                      : status == BinFileStatus::HubNewer ? "newer"
                                                          : nullptr;
  if (state)
    platform::PrintInColour(console, platform::ColourNoUpdate,
                            "Device(%d) firmware version is %s. Update is unnecessary.\n\n", n,
                            state);
  else
    platform::PrintInColour(console, platform::ColourNoUpdate, "%s", "");
}

// An image that is not approved, on the console and in the debug log.
void SayNotApproved(const ImageApproval& approval) {
  std::string text = NotApprovedText(approval);
  std::printf("%s", text.c_str());
  WriteDebugLog("%s", text.c_str());
}

} // namespace

HubUpdate DecideHubUpdate(const HubContext& ctx, int i, int count, ImagePath& path,
                          ImageCatalogue& catalogue, ImageChoiceObserver& observer) {
  int n = i + 1;
  const HubInfo& hub = ctx.HubInfoList.Hubs[i];
  HubUpdate d;
  WriteDebugLog("Do Update FW Hub[%d]\n", n);
  d.Role = ShareRoleOf(ctx.AppSettings, hub, i, count);
  if (d.Role == ShareRole::SkipLast) {
    WriteDebugLog("Do Update FW Skip this Hub[%d]\n", n);
    d.Step = UpdateStep::ShareSkip;
    return d;
  }
  d.ShareSPIType = ShareSPIType(d.Role);
  if (d.ShareSPIType != 0) WriteDebugLog("ShareSPIType: %d\n", d.ShareSPIType);
  // The hub's bit, and its neighbour's when it shares a flash chip.
  d.FailureBits = FailureBitModulo32(i);
  if (d.ShareSPIType == 1) d.FailureBits |= FailureBitModulo32(i + 1);

  d.Status = GetBinFile(ctx, hub, path, catalogue, observer);
  WriteDebugLog("Device(%d) GetBinFile() Status: %d\n", n, static_cast<int>(d.Status));
  d.Step = d.Status == BinFileStatus::NotFound ? UpdateStep::NoImage
           : d.Status == BinFileStatus::Found  ? UpdateStep::Write
                                               : UpdateStep::NoUpdate;
  return d;
}

uint32_t FailureBitsOf(const HubUpdate& d, bool writeFailed) {
  if (d.Step == UpdateStep::NoImage || (d.Step == UpdateStep::Write && writeFailed))
    return d.FailureBits;
  return 0;
}

void UpdateResultPass(const HubContext& ctx, int count, uint32_t mask, ImagePath& path,
                      ImageCatalogue& catalogue, ResultSink& out) {
  ImageChoiceObserver consoleOnly; // the choice's console lines are said again, nothing kept
  out.Add(0, UpdateResultHead);
  for (int j = count - 1; j >= 0; --j) {
    bool failed = (mask & FailureBitModulo32(j)) != 0;
    out.Add(j + 1, ResultPassText(ctx, j, count, failed, path, catalogue, consoleOnly));
  }
  out.Add(0, ReturnCodeText(static_cast<int32_t>(mask)));
}

void UpdateStartUpFailed(int32_t status, ResultSink& out) {
  out.Add(0, UpdateResultHead);
  out.Add(0, ReturnCodeText(status));
}

ShareRole ShareRoleOf(const AppSettings& s, const HubInfo& hub, int index, int count) {
  if (s.SPIShareType == 0) return ShareRole::None;
  if (index == count - 1 && hub.Depth != 0) return ShareRole::SkipLast;
  if (index == count - 2) return ShareRole::BeforeLast;
  if (hub.Depth == 0) return ShareRole::AtDepth0;
  return ShareRole::None;
}

uint8_t ShareSPIType(ShareRole role) {
  return role == ShareRole::BeforeLast || role == ShareRole::AtDepth0 ? 1 : 0;
}

bool ResultPassSkips(const AppSettings& s, int index, int count) {
  return s.SPIShareType != 0 && index == count - 1 && index == s.HUBNumber - 1;
}

std::string ResultPassText(const HubContext& ctx, int j, int count, bool failed, ImagePath& path,
                           ImageCatalogue& catalogue, ImageChoiceObserver& observer) {
  if (ResultPassSkips(ctx.AppSettings, j, count)) return ShareSkipResultText(j + 1);
  BinFileStatus status = GetBinFile(ctx, ctx.HubInfoList.Hubs[j], path, catalogue, observer);
  return UpdateResultText(status, j + 1, failed);
}

std::string ShareSkipResultText(int n) { return FormatMessage("Hub_%d Skip to Update FW\n", n); }

std::string UpdateResultText(BinFileStatus status, int n, bool failed) {
  switch (status) {
  case BinFileStatus::SameLevel:
    return FormatMessage("Hub_%d firmware version is at the same level as this updater.\nUpdate "
                         "is unnecessary.\n\n",
                         n);
  case BinFileStatus::HubNewer:
    return FormatMessage("Hub_%d firmware version is the newer.\nUpdate is unnecessary.\n\n", n);
  case BinFileStatus::SkipImage:
    return FormatMessage("Hub_%d Skip x.bin to Update FW\n", n);
  case BinFileStatus::NotFound:
    return FormatMessage("Hub_%d Tool do not find match bin file.\n", n);
  case BinFileStatus::Found:
  default:
    return failed ? FormatMessage("Hub_%d Update FW Failed\n", n)
                  : FormatMessage("Hub_%d Update FW successfully\n", n);
  }
}

int32_t DoUpdateFW(HubContext& ctx, ResultSink& out) {
  UpdateObserver none;
  return DoUpdateFW(ctx, out, ApprovalList{}, none);
}

int32_t DoUpdateFW(HubContext& ctx, ResultSink& out, const ApprovalList& approvals,
                   UpdateObserver& observer) {
  void* console = ctx.ConsoleHandle;
  uint32_t returnError = 0;
  int okCount = 0;
  bool bannerShown = false;
  ImagePath path = {};
  ErrorName errorName = {};
  // Binfile is listed, and each image read, once for all hubs and both
  // choices of each.
  ImageCatalogue catalogue;

  WriteDebugLog("2. DoUpdateFW()\n");
  // The list holds at most MaxHubs records; a larger reported count is
  // handled up to the list's end and never reads as complete success.
  int hubCount = ctx.HubInfoList.HubCount;
  int count = HubsInList(ctx.HubInfoList);

  // With the station's list, one image that is not approved means no hub
  // is written: each such image is named once, before the first hub.
  bool listed = approvals.State == ApprovalListState::Loaded;
  bool refuseWrites = false;
  if (listed) {
    for (const ImageApproval& approval : ImagesNotApproved(ctx, count, catalogue, approvals)) {
      SayNotApproved(approval);
      refuseWrites = true;
    }
  }

  for (int i = count - 1; i >= 0; --i) {
    int n = i + 1;
    // The choice's console lines are said; the observer keeps what it wants.
    HubUpdate d = DecideHubUpdate(ctx, i, count, path, catalogue, observer.Choice());
    // With the list, a hub's image is hashed again just before its write: a
    // file changed since the first look refuses this write and every later
    // one.
    ImageApproval approval;
    bool judged = listed && d.Step == UpdateStep::Write;
    if (judged) {
      approval = ApproveImage(approvals, path);
      if (!refuseWrites && approval.Verdict != ApprovalVerdict::Approved) {
        SayNotApproved(approval);
        refuseWrites = true;
      }
    }
    bool refused = judged && refuseWrites;
    observer.Decided(ctx, i, d.Role, d.Status, path, judged ? &approval : nullptr, refused);
    if (d.Step == UpdateStep::ShareSkip) {
      std::printf("Device(%d) Skip to Update FW\n", n);
      ++okCount;
      continue;
    }
    if (d.Step == UpdateStep::NoUpdate) {
      ShowNoUpdate(console, d.Status, n);
      if (d.Status == BinFileStatus::SkipImage)
        std::printf("Device(%d) Skip x.bin to Update FW\n", n);
      ++okCount;
      continue;
    }
    if (d.Step == UpdateStep::NoImage) {
      returnError |= FailureBitsOf(d, false);
      std::printf("Device(%d): Tool do not find match bin file.\n", n);
      continue;
    }

    if (refused) {
      returnError |= FailureBitsOf(d, true);
      continue;
    }

    if (!bannerShown) {
      ShowBanner(console);
      bannerShown = true;
    }
    std::printf("Device(%d) Update %s In Progress...\n", n, path);
    // The write takes seconds: on a terminal the elapsed time shows meanwhile.
    observer.Writing(ctx, i, path, d.ShareSPIType);
    platform::Progress* progress = platform::StartProgress();
    int32_t result = ctx.Api.UpdateISP(i, path, 1, d.ShareSPIType);
    platform::StopProgress(progress);
    observer.Written(i, result, result == 0);
    WriteDebugLog("QZ_UpdateSPI: %d\n", result);
    if (result == 0) {
      ++okCount;
      std::printf("Device(%d): Update FW => SUCCESS\n", n);
    } else {
      returnError |= FailureBitsOf(d, true);
      UpdateErrorName(result, errorName);
      platform::PrintInColour(console, platform::ColourError,
                              " => Warning!!! Upgrade FW Failed %s!!!\n\a\a\a", errorName);
    }
  }

  if (okCount == hubCount) {
    platform::PrintInColour(console, platform::ColourSuccess,
                            "\nFirmware Update Completely\n"
                            "Please Power-Cycle your device for the update to take effect!\n\n");
  }
  WriteDebugLog("DoUpdateFW() ReturndwError: %x\n", returnError);

  UpdateResultPass(ctx, count, returnError, path, catalogue, out);
  observer.Finished(returnError);
  return static_cast<int32_t>(returnError);
}
