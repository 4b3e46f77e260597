// The plan: the stages of an update run in the updater's order, from the
// same code, with the one write of each hub (QZ_UpdateISP) left out.
#include <cstdio>
#include <cstring>
#include <string>

#include "checker/Checker.h"
#include "core/Context.h"
#include "core/QZRHubAPI.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "hub/Hub.h"
#include "settings/Settings.h"

namespace checker {

namespace {

// Bit n of a failure mask, n counted modulo 32 (as the update counts them).
uint32_t HubBit(int n) { return 1u << (static_cast<unsigned>(n) % 32u); }

// The label that the listing puts between V/PID and the version.
std::string ListingLabel(const HubInfo& hub, int index) {
  std::string line = HubListingLine(hub, index, true);
  size_t start = line.find(", ", line.find("V/PID = "));
  size_t version = line.find("FW Ver");
  if (start == std::string::npos || version == std::string::npos || version < start + 2) return "";
  std::string label = line.substr(start + 2, version - start - 2);
  while (!label.empty() && (label.back() == ' ' || label.back() == ','))
    label.pop_back();
  return label;
}

// The target entry that the image choice takes for the hub: the first in
// table order whose TargetId is the hub's vendor and product ID.
std::string TargetText(const TargetIdTable& table, const HubInfo& hub) {
  uint32_t key = static_cast<uint32_t>(hub.VID) << 16 | hub.PID;
  int count = table.TargetIdCount < MaxTargetIds ? table.TargetIdCount : MaxTargetIds;
  for (int k = 0; k < count; ++k) {
    const TargetIdEntry& e = table.Entries[k];
    if (e.TargetId == key)
      return FormatMessage("entry %d of the target table: %08X=%04X in [TargetID_U%d]", k + 1,
                           static_cast<unsigned>(e.TargetId), e.TarHeader, e.SectionU);
  }
  return FormatMessage("none: %04X:%04X is in no line of [TargetID_U2] or [TargetID_U3]", hub.VID,
                       hub.PID);
}

// The hub chain entry whose image name the choice wants for the hub.
std::string ChainText(const HubContext& ctx, const HubInfo& hub) {
  const AppSettings& s = ctx.AppSettings;
  const char* from = s.ModuleTotalNumber != 0 ? "the matched module's chain" : "[HUBModule]";
  if (s.HUBNumber == 0) return FormatMessage("none: HUBNumber is 0 in %s", from);
  if (s.HUBNumber == 1) {
    std::string name = s.HubChain ? s.HubChain->HUBWantUpdateBinFile : "";
    std::string text = FormatMessage("NO.1 of %s, the only entry, whatever the hub's position: "
                                     "wants \"%s\"",
                                     from, name.c_str());
    if (s.ModuleType == 0) text += "; with one entry and no modules every image is a candidate";
    return text;
  }
  char wanted[262] = {};
  if (!GetWantedBinFile(ctx, hub, wanted))
    return hub.Depth == 0 ? FormatMessage("none: no entry of %s has depth 0", from)
                          : FormatMessage("none: no entry of %s has depth %d and port %d", from,
                                          hub.Depth, hub.Port);
  int n = 1;
  for (const HubModuleEntry* e = s.HubChain.get(); e && n <= s.HUBNumber; e = e->Next.get(), ++n) {
    bool belongs = hub.Depth == 0
                       ? e->HUBDepth == 0
                       : e->HUBDepth == hub.Depth && e->HUBConnectionPortIndex == hub.Port;
    if (belongs) break;
  }
  return FormatMessage("NO.%d of %s (depth %d, port %d): wants \"%s\"", n, from, hub.Depth,
                       hub.Depth == 0 ? 0 : hub.Port, wanted);
}

std::string ModuleText(const HubContext& ctx) {
  const AppSettings& s = ctx.AppSettings;
  if (s.ModuleTotalNumber == 0) return "none: module mode is off; the chain is [HUBModule]";
  const HubInfoList& list = ctx.HubInfoList;
  int hubs = HubsInList(list);
  int modules = s.ModuleTotalNumber < MaxModules ? s.ModuleTotalNumber : MaxModules;
  for (int h = 0; h < hubs; ++h) {
    for (int m = 0; m < modules; ++m) {
      const ModuleEntry& mod = s.ModuleList[m];
      if (list.HubCount == mod.HubNum && list.Hubs[h].VID == mod.VID && list.Hubs[h].PID == mod.PID)
        return FormatMessage("[Module_%d] (HubNum %d, %04X:%04X), matched through hub %d", m + 1,
                             mod.HubNum, mod.VID, mod.PID, h + 1);
    }
  }
  return "none";
}

// The hub's line(s) in the result file, as the update's result pass writes them.
std::string ResultLineFor(int status, int n, bool failed) {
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

HubPlan DescribeHub(const HubContext& ctx, const HubInfoList& flash, int i) {
  const HubInfo& hub = ctx.HubInfoList.Hubs[i];
  HubPlan h;
  h.Index = i + 1;
  h.VID = hub.VID;
  h.PID = hub.PID;
  h.FWVer = hub.FWVer;
  h.FlashVer = i < HubsInList(flash) ? flash.Hubs[i].FWVer : 0;
  h.HUBType = hub.HUBType;
  h.Depth = hub.Depth;
  h.Port = hub.Port;
  h.Listing = HubListingLine(hub, i, true);
  h.Label = ListingLabel(hub, i);
  h.Module = ModuleText(ctx);
  h.Target = TargetText(ctx.TargetIdTable, hub);
  h.ChainEntry = ChainText(ctx, hub);
  return h;
}

const char* StatusName(int status) {
  switch (status) {
  case NotFound:
    return "NotFound";
  case Found:
    return "Found";
  case SameLevel:
    return "SameLevel";
  case HubNewer:
    return "HubNewer";
  case SkipImage:
    return "SkipImage";
  default:
    return "unknown";
  }
}

// DoUpdateFW with every write taken as a success: the outcome of each hub,
// its result line and the status.
void PlanUpdate(const HubContext& ctx, const HubInfoList& flash, Plan& plan) {
  const AppSettings& s = ctx.AppSettings;
  int count = HubsInList(ctx.HubInfoList);
  uint32_t mask = 0;
  char path[ImagePathSize] = {};
  for (int i = count - 1; i >= 0; --i) {
    const HubInfo& hub = ctx.HubInfoList.Hubs[i];
    HubPlan h = DescribeHub(ctx, flash, i);
    if (s.SPIShareType != 0) {
      if (i == count - 1 && hub.Depth != 0) {
        h.Result = Outcome::ShareSkip;
        h.Reasons.push_back(FormatMessage("share rule: SPIShareType is on and the last listed hub "
                                          "is at depth %d, so it is left to the hub that shares "
                                          "its flash",
                                          hub.Depth));
        plan.Hubs.push_back(h);
        continue;
      }
      if (i == count - 2 || hub.Depth == 0) {
        h.Share = true;
        h.Reasons.push_back(i == count - 2
                                ? "share rule: written with ShareSPIType 1 (the hub before the "
                                  "last listed one)"
                                : "share rule: written with ShareSPIType 1 (a hub at depth 0)");
      }
    }
    int status = GetBinFile(ctx, hub, path);
    h.Reasons.push_back(FormatMessage("image choice: %s", StatusName(status)));
    switch (status) {
    case SameLevel:
      h.Result = Outcome::SameLevel;
      break;
    case HubNewer:
      h.Result = Outcome::Newer;
      break;
    case SkipImage:
      h.Result = Outcome::SkipImage;
      break;
    case NotFound:
      h.Result = Outcome::NoImage;
      mask |= HubBit(i);
      if (h.Share) mask |= HubBit(i + 1);
      break;
    default:
      h.Result = Outcome::Write;
      h.Image = path;
      break;
    }
    plan.Hubs.push_back(h);
  }

  // The result pass: the share rule's own test, then the image choice again.
  for (HubPlan& h : plan.Hubs) {
    int j = h.Index - 1;
    h.FailureBit = (mask & HubBit(j)) != 0;
    if (s.SPIShareType != 0 && j == count - 1 && j == s.HUBNumber - 1) {
      h.ResultLine = FormatMessage("Hub_%d Skip to Update FW\n", h.Index);
      continue;
    }
    int status = GetBinFile(ctx, ctx.HubInfoList.Hubs[j], path);
    h.ResultLine = ResultLineFor(status, h.Index, h.FailureBit);
  }
  plan.Status = static_cast<int32_t>(mask);
}

// DoCheckFWVersion's lines; the status from the version check itself.
void PlanCheckFw(HubContext& ctx, Plan& plan) {
  const AppSettings& s = ctx.AppSettings;
  CheckFwReport& r = plan.CheckFw;
  r.Lines = {"[Result]", "Get hub success"};
  for (int i = HubsInList(ctx.HubInfoList) - 1; i >= 0; --i) {
    const HubInfo& hub = ctx.HubInfoList.Hubs[i];
    int n = i + 1;
    uint16_t expected = i == 0 ? s.ModuleFWVer1 : i == 1 ? s.ModuleFWVer2 : 0;
    r.Lines.push_back(FormatMessage("Hub%d_VID=%04X", n, hub.VID));
    r.Lines.push_back(FormatMessage("Hub%d_PID=%04X", n, hub.PID));
    r.Lines.push_back(FormatMessage("Hub%d_FWVer=%04x", n, hub.FWVer));
    if (hub.FWVer > expected)
      r.Lines.push_back(FormatMessage("Device[%d] firmware version is the newer.", n));
    else if (hub.FWVer == expected)
      r.Lines.push_back(FormatMessage("Device[%d] firmware version is the same.", n));
  }
  r.Status = DoCheckFWVersion(ctx);
  r.Lines.push_back(FormatMessage("return code=%d", r.Status));
}

// DoGetBinFileFWVersion after its own loads ([HUBModule] also in module mode).
void PlanBinFile(Plan& plan) {
  BinFileReport& r = plan.BinFile;
  HubContext ctx{};
  if (!LoadIniSetting(ctx) || !LoadHubSetting(ctx)) {
    r.Lines = {"[Result]", "Get FW Version of Bin File", "return code=255"};
    r.Status = 255;
    return;
  }
  r.Lines = {"[Result]", "Get FW Version of Bin File"};
  uint32_t mask = 0;
  for (int n = ctx.AppSettings.HUBNumber; n >= 1; --n) {
    uint16_t version = 0;
    if (CheckFWVersion(ctx, n, &version) != 0) mask |= HubBit(n - 1);
    r.Lines.push_back(FormatMessage("Hub_%d_FW_Ver=%04X", n, version));
  }
  r.Status = static_cast<int32_t>(mask);
  r.Lines.push_back(FormatMessage("return code=%d", r.Status));
}

void Fail(Plan& plan, const char* stage, int32_t status, const std::string& why) {
  plan.FailureStage = stage;
  plan.Failure = why;
  plan.Status = status;
}

// The settings failure of the update's start-up, with the reason as far as
// the file shows it.
std::string SettingsFailure(const char* loader) {
  IniFile ini;
  if (!OpenIniFile(ini, SettingFileName))
    return FormatMessage("%s fails: %s cannot be opened", loader, SettingFileName);
  if (std::strcmp(loader, "LoadIniSetting") == 0)
    return "LoadIniSetting fails: neither [TargetID_U2] nor [TargetID_U3] is in Setting.ini";
  if (std::strcmp(loader, "LoadHubSetting") == 0) {
    if (!FindIniSection(ini, "[HUBModule]"))
      return "LoadHubSetting fails: [HUBModule] is not in Setting.ini";
    return "LoadHubSetting fails: a key of the hub chain (NO.nHUBDepth, "
           "NO.nHUBConnectionPortIndex or NO.nHUBWantUpdateBinFile) is missing in [HUBModule]";
  }
  if (std::strcmp(loader, "LoadModuleTypeIniSetting") == 0)
    return "LoadModuleTypeIniSetting fails: a [Module_n] section or one of its keys is missing";
  return "CompareIniModule fails: the hubs match no [Module_n] (HubNum, VID and PID against the "
         "number of hubs and each hub's IDs)";
}

void PlanStartUpFailure(Plan& plan, int32_t status) {
  plan.CheckFw.Lines = {"[Result]", "Get Hub Info failed",
                        FormatMessage("check fw, return code=%d", status)};
  plan.CheckFw.Status = status;
}

} // namespace

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
  case Outcome::Write:
    return "write";
  case Outcome::SameLevel:
    return "sameLevel";
  case Outcome::Newer:
    return "newer";
  case Outcome::SkipImage:
    return "skipImage";
  case Outcome::ShareSkip:
    return "shareSkip";
  case Outcome::NoImage:
    return "noImage";
  }
  return "noImage";
}

bool BuildPlan(const Source& source, Plan& plan, std::string& error) {
  if (!source.BenchFile.empty()) {
    error = "--bench is not available in this build";
    return false;
  }
  HubContext ctx{};
  int32_t version = 0;
  QZ_GetAPIVersion(&version);
  plan.APIVersion = version;
  if (version != RequiredAPIVersion) {
    std::string why = FormatMessage("the library's interface version is %d, not %d: /u, /i and "
                                    "/fwb stop with -2 before any hub is touched",
                                    version, RequiredAPIVersion);
    Fail(plan, "apiVersion", -2, why);
    plan.CheckFw = {{"APIVersion is not equal ToolVersion", "return code=-2"}, -2};
    plan.BinFile = {{"APIVersion is not equal ToolVersion", "return code=-2"}, -2};
    return true;
  }
  PlanBinFile(plan);

  // Initialization's loads, then the enumeration and in module mode the matching.
  bool loaded = LoadIniSetting(ctx) != 0;
  const AppSettings& s = ctx.AppSettings;
  plan.FWCompare = s.FWCompare;
  plan.SPIShareType = s.SPIShareType;
  plan.ModuleType = s.ModuleType;
  plan.ModuleTotalNumber = s.ModuleTotalNumber;
  bool moduleMode = s.ModuleTotalNumber != 0;
  if (!loaded || (!moduleMode && !LoadHubSetting(ctx))) {
    Fail(plan, "settings", 255, SettingsFailure(loaded ? "LoadHubSetting" : "LoadIniSetting"));
    PlanStartUpFailure(plan, 255);
    return true;
  }
  plan.HUBNumber = s.HUBNumber;
  if (!EnumDevices(ctx)) {
    Fail(plan, "noHub", -1, "no hub found: /u stops with -1 (\"!!!No device found!\")");
    PlanStartUpFailure(plan, -1);
    return true;
  }
  plan.HubCount = HubsInList(ctx.HubInfoList);
  HubContext flash{};
  flash.TargetIdTable = ctx.TargetIdTable;
  GetEnumDevices(flash);
  if (moduleMode) {
    const char* failed = !LoadModuleTypeIniSetting(ctx) ? "LoadModuleTypeIniSetting"
                         : !CompareIniModule(ctx)       ? "CompareIniModule"
                                                        : nullptr;
    if (failed) {
      Fail(plan, "settings", 255, SettingsFailure(failed));
      PlanStartUpFailure(plan, 255);
      return true;
    }
  }
  plan.HUBNumber = s.HUBNumber;
  PlanUpdate(ctx, flash.HubInfoList, plan);
  PlanCheckFw(ctx, plan);
  return true;
}

int ExitStatusFor(const Plan& plan) {
  if (plan.FailureStage == "apiVersion") return ExitBadVersion;
  if (!plan.FailureStage.empty()) return ExitNoPlan;
  return plan.Status != 0 ? ExitSomeFail : ExitAllFine;
}

} // namespace checker
