// The two enumerations and the listing of the hubs.
#include <cstdio>
#include <string>

#include "core/QZRHubAPI.h"
#include "core/Writers.h"
#include "hub/Hub.h"
#include "platform/Platform.h"

namespace {

// The label that a hub's type and variant flags give it.
const char* HubLabel(const HubInfo& hub) {
  switch (hub.HUBType) {
  case 8:
    return "(B3)";
  case 11: {
    // For type 11 both halves of the label come from KT7746Value, not from HUBIsQ7 or HUBIsPD: bit
    // 0 chooses Q8 over Q7 and bit 1 PD over Data, so 3 gives (Q8_PD) and 2 gives (Q7_PD).
    bool q8 = hub.KT7746Value & 0x01, pd = hub.KT7746Value & 0x02;
    if (q8) return pd ? "(Q8_PD)" : "(Q8_Data)";
    return pd ? "(Q7_PD)" : "(Q7_Data)";
  }
  case 12:
    return (hub.HUBIsQ7 & 0x01) ? "(Q7)" : "(Q5)";
  case 13:
    return (hub.HUBIsPD & 0x01) ? "(PD)" : "(Data)";
  default:
    return "";
  }
}

// The version form of the listing writes 0x0457 and 0x0458 hubs' versions
// as V<major>.<minor><build>, without a label.
bool DottedVersion(const HubInfo& hub, bool versionForm) {
  // Goes by the product ID alone; vendor and hub type play no part.
  return versionForm && (hub.PID == 0x0457 || hub.PID == 0x0458);
}

void ListHub(const HubInfo& hub, int index, bool versionForm) {
  std::printf("%s\n", HubListingLine(hub, index, versionForm).c_str());
}

} // namespace

std::string HubListingLine(const HubInfo& hub, int index, bool versionForm) {
  int n = index + 1;
  std::string line;
  if (index == 0)
    line = FormatMessage("(%d)Device, Depth = %d, V/PID = %04X/%04X, ", n, hub.Depth, hub.VID,
                         hub.PID);
  else
    line = FormatMessage("(%d)Device, Depth = %d, Port = %d, V/PID = %04X/%04X, ", n, hub.Depth,
                         hub.Port, hub.VID, hub.PID);

  unsigned ver = hub.FWVer;
  // The digits are taken out of order: 0x9013 gives 1, 3 and 9, hence V1.39. Bits 8 to 11 are not
  // shown. This test comes before the type 8 one, so a dotted hub never gets a label.
  if (DottedVersion(hub, versionForm))
    return line + FormatMessage("FW Version = V%X.%X%X", (ver >> 4) & 0xF, ver & 0xF, ver >> 12);
  // Type 8 has its own wording, FW Ver instead of FW Version, so it cannot share the ending below.
  if (hub.HUBType == 8) return line + FormatMessage("%s, FW Ver = %04X", HubLabel(hub), ver);
  std::string label = HubLabel(hub);
  if (!label.empty()) line += label + ", ";
  return line + FormatMessage("FW Version = %04X", ver);
}

// Uses the same test as HubListingLine, which keeps the two in agreement about when the label is
// left out.
std::string HubListingLabel(const HubInfo& hub, bool versionForm) {
  return DottedVersion(hub, versionForm) ? "" : HubLabel(hub);
}

// HubCount is not cleared, so a library call that leaves it alone leaves the earlier count to be
// judged.
void PrepareHubList(HubInfoList& list) {
  for (HubInfo& hub : list.Hubs) {
    hub.Depth = 0;
    hub.TailFlag = 0;
  }
}

int LimitHubCount(HubContext& ctx) {
  // Keeps the reported number for both messages, since the list's own count is overwritten
  // afterwards. A second call finds MaxHubs and stays silent.
  int reported = ctx.HubInfoList.HubCount;
  if (reported <= MaxHubs) return reported;
  WriteDebugLog("HubCount %d is above %d, only the first %d hubs are used\n", reported, MaxHubs,
                MaxHubs);
  platform::PrintInColour(ctx.ConsoleHandle, platform::ColourError,
                          "!!!Error %d devices reported, only the first %d are used!\n", reported,
                          MaxHubs);
  ctx.HubInfoList.HubCount = MaxHubs;
  return MaxHubs;
}

void ListHubs(const HubInfoList& list, bool versionForm) {
  int count = HubsInList(list);
  std::printf("%d device%s found:\n", count, count == 1 ? "" : "s");
  for (int i = 0; i < count; ++i)
    ListHub(list.Hubs[i], i, versionForm);
}

namespace {

// The part that EnumDevices and GetEnumDevices share after their library call.
bool ShowEnumeration(HubContext& ctx, bool versionForm) {
  // Zero hubs ends the enumeration as a failure before a listing is printed.
  if (ctx.HubInfoList.HubCount == 0) {
    platform::PrintInColour(ctx.ConsoleHandle, platform::ColourError, "!!!No device found!\n");
    return false;
  }
  // Has to come before the listing, so that later stages and the printed count work from the
  // limited number.
  LimitHubCount(ctx);
  ListHubs(ctx.HubInfoList, versionForm);
  return true;
}

} // namespace

bool EnumDevices(HubContext& ctx) {
  WriteDebugLog("1.3 EnumDevices()\n");
  // Must come before the library call; afterwards it would wipe the depths the library filled in.
  PrepareHubList(ctx.HubInfoList);
  ctx.Api.EnumHubInfo(&ctx.HubInfoList, &ctx.TargetIdTable, 1);
  return ShowEnumeration(ctx, true);
}

bool GetEnumDevices(HubContext& ctx) {
  WriteDebugLog("1.3 GetEnumDevices()\n");
  PrepareHubList(ctx.HubInfoList);
  ctx.Api.EnumHubFWInfo(&ctx.HubInfoList, &ctx.TargetIdTable);
  // Without the version form, 0x0457 and 0x0458 hubs are listed with a label, if they have one,
  // and four plain hex digits.
  return ShowEnumeration(ctx, false);
}
