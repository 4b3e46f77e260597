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
void ShowNoUpdate(void* console, int status, int n) {
  const char* state = status == SameLevel  ? "at the same level"
                      : status == HubNewer ? "newer"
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
  const AppSettings& s = ctx.AppSettings;
  WriteResult("[Result]\nUpdate FW\n");
  for (int j = count - 1; j >= 0; --j) {
    int n = j + 1;
    if (s.SPIShareType != 0 && j == count - 1 && j == s.HUBNumber - 1) {
      WriteResult("%s", ShareSkipResultText(n).c_str());
      continue;
    }
    int status = GetBinFile(ctx, ctx.HubInfoList.Hubs[j], path, catalogue, none);
    WriteResult("%s", UpdateResultText(status, n, (mask & FailureBitModulo32(j)) != 0).c_str());
  }
}

} // namespace

std::string ShareSkipResultText(int n) { return FormatMessage("Hub_%d Skip to Update FW\n", n); }

std::string UpdateResultText(int status, int n, bool failed) {
  switch (status) {
  case SameLevel:
    return FormatMessage("Hub_%d firmware version is at the same level as this updater.\nUpdate "
                         "is unnecessary.\n\n",
                         n);
  case HubNewer:
    return FormatMessage("Hub_%d firmware version is the newer.\nUpdate is unnecessary.\n\n", n);
  case SkipImage:
    return FormatMessage("Hub_%d Skip x.bin to Update FW\n", n);
  case NotFound:
    return FormatMessage("Hub_%d Tool do not find match bin file.\n", n);
  default:
    return failed ? FormatMessage("Hub_%d Update FW Failed\n", n)
                  : FormatMessage("Hub_%d Update FW successfully\n", n);
  }
}

int32_t DoUpdateFW(HubContext& ctx) {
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

  for (int i = count - 1; i >= 0; --i) {
    int n = i + 1;
    const HubInfo& hub = ctx.HubInfoList.Hubs[i];
    WriteDebugLog("Do Update FW Hub[%d]\n", n);
    uint8_t shareSPIType = 0;
    if (s.SPIShareType != 0) {
      if (i == count - 1 && hub.Depth != 0) {
        std::printf("Device(%d) Skip to Update FW\n", n);
        WriteDebugLog("Do Update FW Skip this Hub[%d]\n", n);
        ++okCount;
        continue;
      }
      if (i == count - 2 || hub.Depth == 0) {
        shareSPIType = 1;
        WriteDebugLog("ShareSPIType: %d\n", 1);
      }
    }

    int status = GetBinFile(ctx, hub, path, catalogue, none);
    WriteDebugLog("Device(%d) GetBinFile() Status: %d\n", n, status);
    if (status == SameLevel || status == HubNewer || status == SkipImage) {
      ShowNoUpdate(console, status, n);
      if (status == SkipImage) std::printf("Device(%d) Skip x.bin to Update FW\n", n);
      ++okCount;
      continue;
    }
    if (status == NotFound) {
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
