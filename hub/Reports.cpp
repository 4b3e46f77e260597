// The two hub version reports: the version check (/i) against the expected
// versions, and the flash version report (/fwc) with its failure mask.
#include <cstdio>

#include "core/FailureMask.h"
#include "core/Writers.h"
#include "hub/Hub.h"
#include "platform/Platform.h"

namespace {

// The hub whose flash version marks a chain whose last hub shares its flash.
constexpr uint16_t SharedFlashVersion = 0x0050;

// Expected version of hub position i in the version check.
uint16_t ExpectedVersion(const AppSettings& settings, int position) {
  if (position == 0) return settings.ModuleFWVer1;
  if (position == 1) return settings.ModuleFWVer2;
  return 0;
}

// The FWVer of the record at a 0-based position, whatever the count says;
// 0 beyond the list, where no hub can be. Records the enumeration did not
// write hold what the fresh context put there: 0.
uint16_t FlashVersionAt(const HubInfoList& list, int position) {
  if (position < 0 || position >= MaxHubs) return 0;
  return list.Hubs[position].FWVer;
}

// A chain of N hubs where fewer (or more) were found and the hub at N - 2
// reports the shared-flash version is reported without failures.
bool ExemptionHolds(const HubInfoList& list, int number) {
  return HubsInList(list) != number && number >= 2 &&
         FlashVersionAt(list, number - 2) == SharedFlashVersion;
}

void WarnChainTooLong(const HubContext& ctx, int number) {
  WriteDebugLog("HUBNumber %d is above %d, positions above %d fail in bit %d\n", number, MaxHubs,
                MaxHubs, FoldedTopBit);
  platform::PrintInColour(
      ctx.ConsoleHandle, platform::ColourError,
      "!!!Error HUBNumber %d is above %d, hubs above %d are reported as failed!\n", number, MaxHubs,
      MaxHubs);
}

} // namespace

std::string CheckFwHubText(const HubContext& ctx, int i) {
  const HubInfo& hub = ctx.HubInfoList.Hubs[i];
  int n = i + 1;
  std::string text = FormatMessage("Hub%d_VID=%04X\nHub%d_PID=%04X\nHub%d_FWVer=%04x\n", n, hub.VID,
                                   n, hub.PID, n, hub.FWVer);
  uint16_t expected = ExpectedVersion(ctx.AppSettings, i);
  if (hub.FWVer > expected)
    text += FormatMessage("Device[%d] firmware version is the newer.\n", n);
  else if (hub.FWVer == expected)
    text += FormatMessage("Device[%d] firmware version is the same.\n", n);
  return text;
}

int32_t DoCheckFWVersion(HubContext& ctx, ResultSink& out) {
  WriteDebugLog("DoCheckFWVersion()\n");
  out.Add(0, "[Result]\nGet hub success\n");
  int32_t result = 0;
  for (int i = HubsInList(ctx.HubInfoList) - 1; i >= 0; --i) {
    out.Add(i + 1, CheckFwHubText(ctx, i));
    if (ctx.HubInfoList.Hubs[i].FWVer >= ExpectedVersion(ctx.AppSettings, i)) result = 1;
  }
  out.Add(0, ReturnCodeText(result));
  return result;
}

void CheckFwStartUpFailed(int32_t status, ResultSink& out) {
  out.Add(0, FormatMessage("[Result]\nGet Hub Info failed\ncheck fw, return code=%d\n", status));
}

int32_t DoGetSPIFWVersion(HubContext& ctx, ResultSink& out) {
  GetEnumDevices(ctx);
  WriteDebugLog("DoGetSPIFWVersion()\n");
  out.Add(0, "[Result]\nGet FW Version of Chip\n");

  const HubInfoList& list = ctx.HubInfoList;
  int number = ctx.AppSettings.HUBNumber;
  if (number > MaxHubs) WarnChainTooLong(ctx, number);
  bool exempt = ExemptionHolds(list, number);

  uint32_t ReturndwError = 0;
  for (int k = number; k >= 1; --k) {
    uint16_t version = FlashVersionAt(list, k - 1);
    out.Add(k, FormatMessage("Hub_%d_FW_Ver=%04X\n", k, version));
    if (exempt || version != 0) continue;
    WriteDebugLog("Fail HubIdx: %d\n", k);
    ReturndwError |= FailureBitFoldedAbove32(k - 1);
  }

  WriteDebugLog("DoGetSPIFWVersion() ReturndwError: %x\n", ReturndwError);
  out.Add(0, ReturnCodeText(static_cast<int32_t>(ReturndwError)));
  return static_cast<int32_t>(ReturndwError);
}

void SPIReportFailed(int32_t status, ResultSink& out) {
  out.Add(0, "[Result]\nGet FW Version of SPI\n");
  out.Add(0, ReturnCodeText(status));
}
