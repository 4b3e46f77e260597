// DoUpdateFW: every attached hub, last listed first, gets its image written
// when it needs one; the outcome is shown in colour, written to the result
// file, and failures become bits of the returned mask.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/FailureMask.h"
#include "core/QZRHubAPI.h"
#include "core/Writers.h"
#include "firmware/Approval.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

namespace {

// The hub's bit, and its neighbour's when it shares a flash chip.
void MarkFailed(uint32_t& mask, int index, bool shared) {
  mask |= FailureBitModulo32(index);
  if (shared) mask |= FailureBitModulo32(index + 1);
}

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

void WriteResultLines(const HubContext& ctx, int count, uint32_t mask, ImagePath& path,
                      ImageCatalogue& catalogue) {
  ImageChoiceObserver none;
  WriteResult("[Result]\nUpdate FW\n");
  for (int j = count - 1; j >= 0; --j) {
    bool failed = (mask & FailureBitModulo32(j)) != 0;
    WriteResult("%s", ResultPassText(ctx, j, count, failed, path, catalogue, none).c_str());
  }
}

// The image choice asked without a trace: no console message, and the debug
// log off while it runs (its lines are written by the loop, where they stand).
class SilentChoice final : public ImageChoiceObserver {
public:
  bool ConsoleMessages() const override { return false; }
};

struct DebugLogPaused {
  bool was = PrintshowMsg;
  DebugLogPaused() { PrintshowMsg = false; }
  ~DebugLogPaused() { PrintshowMsg = was; }
  DebugLogPaused(const DebugLogPaused&) = delete;
  DebugLogPaused& operator=(const DebugLogPaused&) = delete;
};

// Every image the loop is going to write, in the loop's order, judged
// against the station's list before the first write; the ones not approved,
// each once. Nothing reaches the console or the debug log.
std::vector<ImageApproval> ImagesNotApproved(const HubContext& ctx, int count,
                                             ImageCatalogue& catalogue, const ApprovalList& list) {
  std::vector<ImageApproval> refused;
  std::vector<std::string> judged;
  DebugLogPaused paused;
  SilentChoice silent;
  ImagePath path = {};
  for (int i = count - 1; i >= 0; --i) {
    const HubInfo& hub = ctx.HubInfoList.Hubs[i];
    if (ShareRoleOf(ctx.AppSettings, hub, i, count) == ShareRole::SkipLast) continue;
    if (GetBinFile(ctx, hub, path, catalogue, silent) != BinFileStatus::Found) continue;
    bool seen = false;
    for (const std::string& earlier : judged)
      if (earlier == path) seen = true;
    if (seen) continue;
    judged.emplace_back(path);
    ImageApproval approval = ApproveImage(list, path);
    if (approval.Verdict != ApprovalVerdict::Approved) refused.push_back(std::move(approval));
  }
  return refused;
}

void SayNotApproved(const ImageApproval& approval) {
  std::string text = NotApprovedText(approval);
  std::printf("%s", text.c_str());
  WriteDebugLog("%s", text.c_str());
}

} // namespace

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

int32_t DoUpdateFW(HubContext& ctx) { return DoUpdateFW(ctx, ApprovalList{}); }

int32_t DoUpdateFW(HubContext& ctx, const ApprovalList& approvals) {
  const AppSettings& s = ctx.AppSettings;
  void* console = ctx.ConsoleHandle;
  uint32_t returnError = 0;
  int okCount = 0;
  bool bannerShown = false;
  ImagePath path = {};
  ErrorName errorName = {};
  // Binfile is listed, and each image read, once for all hubs and both
  // choices of each.
  ImageCatalogue catalogue;
  ImageChoiceObserver none;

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
    const HubInfo& hub = ctx.HubInfoList.Hubs[i];
    WriteDebugLog("Do Update FW Hub[%d]\n", n);
    ShareRole role = ShareRoleOf(s, hub, i, count);
    if (role == ShareRole::SkipLast) {
      std::printf("Device(%d) Skip to Update FW\n", n);
      WriteDebugLog("Do Update FW Skip this Hub[%d]\n", n);
      ++okCount;
      continue;
    }
    uint8_t shareSPIType = ShareSPIType(role);
    if (shareSPIType != 0) WriteDebugLog("ShareSPIType: %d\n", shareSPIType);

    BinFileStatus status = GetBinFile(ctx, hub, path, catalogue, none);
    WriteDebugLog("Device(%d) GetBinFile() Status: %d\n", n, static_cast<int>(status));
    if (status == BinFileStatus::SameLevel || status == BinFileStatus::HubNewer ||
        status == BinFileStatus::SkipImage) {
      ShowNoUpdate(console, status, n);
      if (status == BinFileStatus::SkipImage)
        std::printf("Device(%d) Skip x.bin to Update FW\n", n);
      ++okCount;
      continue;
    }
    if (status == BinFileStatus::NotFound) {
      MarkFailed(returnError, i, shareSPIType == 1);
      std::printf("Device(%d): Tool do not find match bin file.\n", n);
      continue;
    }

    // Each image is hashed again just before its write: a file changed
    // since the check refuses this write and every later one.
    if (listed && !refuseWrites) {
      ImageApproval approval = ApproveImage(approvals, path);
      if (approval.Verdict != ApprovalVerdict::Approved) {
        SayNotApproved(approval);
        refuseWrites = true;
      }
    }
    if (refuseWrites) {
      MarkFailed(returnError, i, shareSPIType == 1);
      continue;
    }

    if (!bannerShown) {
      ShowBanner(console);
      bannerShown = true;
    }
    std::printf("Device(%d) Update %s In Progress...\n", n, path);
    // The write takes seconds: on a terminal the elapsed time shows meanwhile.
    platform::Progress* progress = platform::StartProgress();
    int32_t result = ctx.Api.UpdateISP(i, path, 1, shareSPIType);
    platform::StopProgress(progress);
    WriteDebugLog("QZ_UpdateSPI: %d\n", result);
    if (result == 0) {
      ++okCount;
      std::printf("Device(%d): Update FW => SUCCESS\n", n);
    } else {
      MarkFailed(returnError, i, shareSPIType == 1);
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

  WriteResultLines(ctx, count, returnError, path, catalogue);
  WriteResult("return code=%d\n", static_cast<int32_t>(returnError));
  return static_cast<int32_t>(returnError);
}
