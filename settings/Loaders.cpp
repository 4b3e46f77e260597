// The loaders: [Misc] switches and the target table (LoadIniSetting), the
// hub chain of [HUBModule] (LoadHubSetting) and the module definitions
// [Module_n] (LoadModuleTypeIniSetting).
#include <cstdio>
#include <cstring>

#include "core/Writers.h"
#include "settings/Settings.h"

namespace {

constexpr const char* MiscHeader = "[Misc]";
constexpr const char* HubModuleHeader = "[HUBModule]";

// A decimal value into an 8-bit field; the field keeps its value without digits.
void ReadDec8(const char* text, uint8_t& field) {
  uint32_t value = field;
  if (ReadIniDecimal(text, value)) field = static_cast<uint8_t>(value);
}

// The text after '=' verbatim into TargetHUBName (cut to the field).
void CopyHubName(AppSettings& s, const char* text) {
  size_t len = std::strlen(text);
  if (len > sizeof s.TargetHUBName - 1) len = sizeof s.TargetHUBName - 1;
  std::memcpy(s.TargetHUBName, text, len);
  s.TargetHUBName[len] = '\0';
}

// The tests made on every [Misc] key line, each on its own.
void ApplyMiscLine(AppSettings& s, const char* line) {
  const char* value = IniValueText(line);
  if (std::strstr(line, "WantUpdateHUBName")) {
    CopyHubName(s, value);
    WriteDebugLog("TargetHUBName: %s\n", s.TargetHUBName);
  }
  if (std::strstr(line, "FWCompare")) {
    ReadDec8(value, s.FWCompare);
    WriteDebugLog("FWCompare: %d\n", s.FWCompare);
  }
  if (std::strstr(line, "SPIShareType")) {
    ReadDec8(value, s.SPIShareType);
    WriteDebugLog("SPIShareFlag: %d\n", s.SPIShareType);
  }
  if (std::strstr(line, "ModuleType")) {
    ReadDec8(value, s.ModuleType);
    WriteDebugLog("ModuleType: %d\n", s.ModuleType);
    s.ModuleTotalNumber = 1;
  }
  if (s.ModuleType != 0 && std::strstr(line, "ModuleTotalNumber")) {
    ReadDec8(value, s.ModuleTotalNumber);
    WriteDebugLog("ModuleNumber: %d\n", s.ModuleTotalNumber);
  }
}

// [Misc] of LoadIniSetting; false when the file cannot be opened.
bool LoadMiscSwitches(AppSettings& s) {
  IniFile ini;
  if (!OpenIniFileOrReport(ini, SettingFileName, IniMissingText::NotFopen)) return false;
  if (FindIniSection(ini, MiscHeader)) {
    IniLine line;
    while (ReadIniKeyLine(ini, line))
      ApplyMiscLine(s, line);
  }
  if (s.ModuleType == 0) s.ModuleTotalNumber = 0;
  if (s.ModuleTotalNumber > MaxModules) {
    std::printf("!!!Error ModuleTotalNumber %d is above %d: only [Module_1] to [Module_%d] are "
                "read\n",
                s.ModuleTotalNumber, MaxModules, MaxModules);
    s.ModuleTotalNumber = MaxModules;
  }
  return true;
}

struct TargetScan {
  uint8_t Found = 0;
  uint8_t Count = 0;
  uint32_t TargetId = 0; // working numbers, kept from line to line
  uint32_t Header = 0;
  bool SurplusReported = false;
};

// One [TargetID_Un] section into the table; false when the file cannot be opened.
bool LoadTargetSection(TargetIdTable& table, TargetScan& scan, int n) {
  IniFile ini;
  if (!OpenIniFileOrReport(ini, SettingFileName, IniMissingText::NotFopen)) return false;
  char header[32];
  std::snprintf(header, sizeof header, "[TargetID_U%d]", n);
  if (!FindIniSection(ini, header)) return true;
  scan.Found = 1;
  IniLine line;
  while (ReadIniKeyLine(ini, line)) {
    if (scan.Count >= MaxTargetIds) {
      if (!scan.SurplusReported) {
        std::printf("!!!Error more than %d target lines in [TargetID_U2] and [TargetID_U3]: only "
                    "the first %d are used\n",
                    MaxTargetIds, MaxTargetIds);
        scan.SurplusReported = true;
      }
      continue;
    }
    ScanTargetLine(line, scan.TargetId, scan.Header);
    TargetIdEntry& entry = table.Entries[scan.Count++];
    entry.TargetId = scan.TargetId;
    entry.TarHeader = static_cast<uint16_t>(scan.Header);
    entry.SectionU = static_cast<uint8_t>(n);
  }
  return true;
}

// The keys of the chain's nodes; false at the first missing key.
bool ReadHubChainKeys(AppSettings& s) {
  HubModuleEntry* node = s.HubChain.get();
  char key[48];
  for (int n = 1; n <= s.HUBNumber && node; ++n, node = node->Next.get()) {
    if (n >= 2) {
      std::snprintf(key, sizeof key, "NO.%dHUBDepth", n);
      if (GetIniKeyValue(key, SettingFileName, HubModuleHeader, node->HUBDepth)) return false;
      std::snprintf(key, sizeof key, "NO.%dHUBConnectionPortIndex", n);
      if (GetIniKeyValue(key, SettingFileName, HubModuleHeader, node->HUBConnectionPortIndex))
        return false;
    }
    std::snprintf(key, sizeof key, "NO.%dHUBWantUpdateBinFile", n);
    if (GetIniKeyValue(key, SettingFileName, HubModuleHeader, node->HUBWantUpdateBinFile))
      return false;
  }
  return true;
}

// The keys of one [Module_n] section, in their fixed order; false at the
// first missing key.
bool ReadModuleKeys(ModuleEntry& mod, const char* header) {
  if (GetIniKeyValue("HubNum", SettingFileName, header, mod.HubNum)) return false;
  if (GetIniKeyValue("VID", SettingFileName, header, mod.VID)) return false;
  if (GetIniKeyValue("PID", SettingFileName, header, mod.PID)) return false;
  if (GetIniKeyValue("Hub_FW", SettingFileName, header, mod.Hub_FW)) return false;
  if (GetIniKeyValue("FW_Ver", SettingFileName, header, mod.FW_Ver)) return false;
  if (mod.HubNum < 2) return true;
  if (GetIniKeyValue("Hub2_PortIndex", SettingFileName, header, mod.Hub2_PortIndex)) return false;
  if (GetIniKeyValue("Hub2_FW", SettingFileName, header, mod.Hub2_FW)) return false;
  if (GetIniKeyValue("FW2_Ver", SettingFileName, header, mod.FW2_Ver)) return false;
  return true;
}

// One module slot; false when the file, the section or a key is missing.
bool LoadModule(AppSettings& s, int m) {
  IniFile ini;
  if (!OpenIniFileOrReport(ini, SettingFileName, IniMissingText::NotFound)) return false;
  ModuleEntry& mod = s.ModuleList[m - 1];
  mod = ModuleEntry{};
  char header[32];
  std::snprintf(header, sizeof header, "[Module_%d]", m);
  WriteDebugLog("Search Module Setting: %d - %s\n", m, header);
  IniLine line;
  if (!FindIniSection(ini, header) || !ReadIniKeyLine(ini, line)) return false;
  if (!ReadModuleKeys(mod, header)) return false;
  WriteDebugLog("Module[%d] - VID: %04X, PID: %04X, FWVer: %04X, FW_1: %s\n", m, mod.VID, mod.PID,
                mod.FW_Ver, mod.Hub_FW);
  if (mod.HubNum == 2)
    WriteDebugLog("Hub2_PortIndex: %d - FWVer: %04X, FW_2: %s\n", mod.Hub2_PortIndex, mod.FW2_Ver,
                  mod.Hub2_FW);
  return true;
}

} // namespace

std::unique_ptr<HubModuleEntry> BuildHubChain(int count) {
  std::unique_ptr<HubModuleEntry> first;
  for (int i = 0; i < count; ++i) {
    auto node = std::make_unique<HubModuleEntry>();
    node->Next = std::move(first);
    first = std::move(node);
  }
  return first;
}

uint8_t LoadIniSetting(HubContext& ctx) {
  AppSettings& s = ctx.AppSettings;
  s.FWCompare = 0;
  s.SPIShareType = 0;
  s.ModuleType = 0;
  s.ModuleTotalNumber = 0;
  s.ModuleFWVer1 = 0;
  WriteDebugLog("1.2 LoadIniSetting()\n");
  if (!LoadMiscSwitches(s)) return 0;

  TargetScan scan;
  for (int n = 2; n <= 3; ++n) {
    if (!LoadTargetSection(ctx.TargetIdTable, scan, n)) return 0;
  }
  ctx.TargetIdTable.TargetIdCount = scan.Count;
  for (int i = 0; i < scan.Count; ++i) {
    const TargetIdEntry& entry = ctx.TargetIdTable.Entries[i];
    WriteDebugLog("%08X=%04X %d\n", static_cast<unsigned>(entry.TargetId),
                  static_cast<unsigned>(entry.TarHeader), entry.SectionU);
  }
  return scan.Found;
}

uint8_t LoadHubSetting(HubContext& ctx) {
  AppSettings& s = ctx.AppSettings;
  WriteDebugLog("1.4 LoadHubSetting()\n");
  IniFile ini;
  if (!OpenIniFileOrReport(ini, SettingFileName, IniMissingText::NotFound)) return 0;
  if (!FindIniSection(ini, HubModuleHeader)) {
    std::printf("!!!Error %s not found!\n", HubModuleHeader);
    return 0;
  }
  IniLine line;
  while (ReadIniKeyLine(ini, line)) {
    if (!std::strstr(line, "HUBNumber")) continue;
    ReadDec8(IniValueText(line), s.HUBNumber);
    WriteDebugLog("HUBNumber: %d\n", s.HUBNumber);
    s.HubChain = BuildHubChain(s.HUBNumber);
    bool readKeys = s.HUBNumber >= 2 || (s.HUBNumber == 1 && s.SPIShareType != 0);
    if (readKeys && !ReadHubChainKeys(s)) return 0;
  }
  return 1;
}

uint8_t LoadModuleTypeIniSetting(HubContext& ctx) {
  AppSettings& s = ctx.AppSettings;
  WriteDebugLog("1.5 LoadModuleTypeIniSetting()\n");
  WriteDebugLog("Total Module Number: %d\n", s.ModuleTotalNumber);
  int total = s.ModuleTotalNumber < MaxModules ? s.ModuleTotalNumber : MaxModules;
  for (int m = 1; m <= total; ++m) {
    if (!LoadModule(s, m)) return 0;
  }
  return 1;
}
