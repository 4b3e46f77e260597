// DoUpdateFW: every attached hub, last listed first, gets its image written
// when it needs one; the outcome is shown in colour, written to the result
// file, and failures become bits of the returned mask.
#include <cstdio>
#include <cstring>

#include "core/FailureMask.h"
#include "core/QZRHubAPI.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

namespace {

// The hub's bit, and its neighbour's when it shares a flash chip.
void MarkFailed(uint32_t& mask, int index, bool shared) {
  // index counts from 0 and the neighbour is the next hub listed: a shared failure at index 1
  // marks 1 and 2.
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

// Goes through ResultPassText, which runs the image choice again after the updates; mask supplies
// only whether the hub failed. path is working space for that choice.
void WriteResultLines(const HubContext& ctx, int count, uint32_t mask, ImagePath& path,
                      ImageCatalogue& catalogue) {
  ImageChoiceObserver none;
  WriteResult("[Result]\nUpdate FW\n");
  for (int j = count - 1; j >= 0; --j) {
    bool failed = (mask & FailureBitModulo32(j)) != 0;
    WriteResult("%s", ResultPassText(ctx, j, count, failed, path, catalogue, none).c_str());
  }
}

} // namespace

// The order of the tests decides. With sharing on and three hubs, index 2 with a nonzero Depth is
// SkipLast, index 1 is BeforeLast whatever its Depth, and index 0 is AtDepth0 only if its Depth is
// 0. A last hub at Depth 0 is not skipped but falls through to AtDepth0.
ShareRole ShareRoleOf(const AppSettings& s, const HubInfo& hub, int index, int count) {
  if (s.SPIShareType == 0) return ShareRole::None;
  if (index == count - 1 && hub.Depth != 0) return ShareRole::SkipLast;
  if (index == count - 2) return ShareRole::BeforeLast;
  if (hub.Depth == 0) return ShareRole::AtDepth0;
  return ShareRole::None;
}

// The 1 is handed to UpdateISP and also makes DoUpdateFW mark the next hub when this one fails.
uint8_t ShareSPIType(ShareRole role) {
  return role == ShareRole::BeforeLast || role == ShareRole::AtDepth0 ? 1 : 0;
}

// With sharing on, the two index tests together require count to equal HUBNumber: for HUBNumber 3,
// index 2 is skipped when three hubs are listed, and none is when two are.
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

// failed matters only for Found and for values without a case of their own; a NotFound hub keeps
// its own text although its bit is set in the mask.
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

int32_t DoUpdateFW(HubContext& ctx) {
  UpdateObserver none;
  return DoUpdateFW(ctx, none);
}

int32_t DoUpdateFW(HubContext& ctx, UpdateObserver& observer) {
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

  WriteDebugLog("2. DoUpdateFW()\n");
  // The list holds at most MaxHubs records; a larger reported count is
  // handled up to the list's end and never reads as complete success.
  int hubCount = ctx.HubInfoList.HubCount;
  int count = HubsInList(ctx.HubInfoList);

  for (int i = count - 1; i >= 0; --i) {
    int n = i + 1;
    const HubInfo& hub = ctx.HubInfoList.Hubs[i];
    WriteDebugLog("Do Update FW Hub[%d]\n", n);
    ShareRole role = ShareRoleOf(s, hub, i, count);
    if (role == ShareRole::SkipLast) {
      observer.Decided(ctx, i, role, BinFileStatus::NotFound, "");
      std::printf("Device(%d) Skip to Update FW\n", n);
      WriteDebugLog("Do Update FW Skip this Hub[%d]\n", n);
      ++okCount;
      continue;
    }
    uint8_t shareSPIType = ShareSPIType(role);
    if (shareSPIType != 0) WriteDebugLog("ShareSPIType: %d\n", shareSPIType);

    BinFileStatus status = GetBinFile(ctx, hub, path, catalogue, observer.Choice());
    observer.Decided(ctx, i, role, status, path);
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

    if (!bannerShown) {
      ShowBanner(console);
      bannerShown = true;
    }
    std::printf("Device(%d) Update %s In Progress...\n", n, path);
    // The write takes seconds: on a terminal the elapsed time shows meanwhile.
    observer.Writing(ctx, i, path, shareSPIType);
    platform::Progress* progress = platform::StartProgress();
    int32_t result = ctx.Api.UpdateISP(i, path, 1, shareSPIType);
    platform::StopProgress(progress);
    observer.Written(i, result, result == 0);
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
  observer.Finished(returnError);
  return static_cast<int32_t>(returnError);
}
