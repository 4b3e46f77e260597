// Matching the enumerated hubs against the [Module_n] definitions, and the
// hub chain built from the module that fits.
#include <cstdio>
#include <cstring>

#include "core/Writers.h"
#include "settings/Settings.h"

namespace {

// Copies a module's image name (cut to the node's field, always terminated).
template <size_t N, size_t M> void CopyName(char (&dest)[N], const char (&src)[M]) {
  // Stopping at N - 1 keeps a byte for the terminator, and the bound M ends the copy when src
  // holds no NUL. A 4-byte dest given "abcdef" ends up as "abc".
  size_t len = 0;
  while (len < M && len < N - 1 && src[len] != '\0')
    ++len;
  std::memcpy(dest, src, len);
  dest[len] = '\0';
}

void TakeModule(HubContext& ctx, const ModuleEntry& mod, int slot) {
  AppSettings& s = ctx.AppSettings;
  SetHubSettingFromModule(ctx, mod);
  s.ModuleFWVer1 = mod.FW_Ver;
  // The precision caps the read at the array's size, so a name that fills Hub_FW without a NUL
  // prints no further.
  std::printf("Hub match [Module_%d] - FW_1: %.*s\n", slot + 1, static_cast<int>(sizeof mod.Hub_FW),
              mod.Hub_FW);
  // With a single hub ModuleFWVer2 is not written and keeps its earlier value.
  if (mod.HubNum > 1) {
    s.ModuleFWVer2 = mod.FW2_Ver;
    std::printf("Hub2_PortIndex: %d, FW_2: %.*s\n", mod.Hub2_PortIndex,
                static_cast<int>(sizeof mod.Hub2_FW), mod.Hub2_FW);
  }
}

} // namespace

ModuleMatch MatchModule(const HubInfoList& list, const AppSettings& s, bool log) {
  int hubs = HubsInList(list);
  int modules = s.ModuleTotalNumber < MaxModules ? s.ModuleTotalNumber : MaxModules;
  // Hubs form the outer loop, so listing order beats module order: if hub 0 fits Module_2 and hub
  // 1 fits Module_1, the result is {1, 0}.
  for (int h = 0; h < hubs; ++h) {
    const HubInfo& hub = list.Hubs[h];
    if (log)
      WriteDebugLog("Hub[%d] - VID: 0x%04X, PID: 0x%04X, Rev: 0x%04X\n", h, hub.VID, hub.PID,
                    hub.FWVer);
    for (int m = 0; m < modules; ++m) {
      const ModuleEntry& mod = s.ModuleList[m];
      if (log)
        WriteDebugLog("Module_%d, VID: 0x%04X, PID: 0x%04X, Num: %d\n", m + 1, mod.VID, mod.PID,
                      mod.HubNum);
      // The count the library reported, not the hubs the list holds.
      if (list.HubCount == mod.HubNum && hub.VID == mod.VID && hub.PID == mod.PID) return {m, h};
    }
  }
  return {};
}

uint8_t CompareIniModule(HubContext& ctx) {
  const HubInfoList& list = ctx.HubInfoList;
  WriteDebugLog("1.6 CompareIniModule()\n");
  WriteDebugLog("Total Hub Num: %d\n", list.HubCount);
  ModuleMatch match = MatchModule(list, ctx.AppSettings, true);
  if (match.Found()) {
    TakeModule(ctx, ctx.AppSettings.ModuleList[match.Module], match.Module);
    return 1;
  }
  std::printf("Hub does not match any Setting Module\n");
  return 0;
}

uint8_t SetHubSettingFromModule(HubContext& ctx, ModuleEntry module) {
  AppSettings& s = ctx.AppSettings;
  s.HUBNumber = module.HubNum;
  // The new chain replaces the old one, so node pointers taken earlier must not be used after this
  // call. A HubNum of 0 leaves no first node, which still returns 1.
  s.HubChain = BuildHubChain(module.HubNum);
  HubModuleEntry* first = s.HubChain.get();
  if (!first) return 1;
  CopyName(first->HUBWantUpdateBinFile, module.Hub_FW);
  // Only the first two nodes receive module data; later nodes of a longer chain stay zero-filled.
  if (HubModuleEntry* second = first->Next.get()) {
    second->HUBDepth = 1;
    second->HUBConnectionPortIndex = module.Hub2_PortIndex;
    CopyName(second->HUBWantUpdateBinFile, module.Hub2_FW);
  }
  return 1;
}
