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

// A line being applied: the file, the section and the key line's piece.
struct KeyLine {
  const SettingsFile& File;
  const char* Header;
  size_t Piece;
  const char* Text;
};

// The value of the line as applied to key (told to the observer).
const char* ValueFor(const KeyLine& line, const char* key) {
  return ObserveAnswer(line.File, line.Header, key, line.Piece);
}

// A decimal value into an 8-bit field; the field keeps its value without digits.
void ReadDec8(const KeyLine& line, const char* key, uint8_t& field) {
  StoreNumber(line.File, line.Header, key, line.Piece, ScanIniDecimal(ValueFor(line, key)), field);
}

// The text after '=' verbatim into TargetHUBName (cut to the field).
void CopyHubName(AppSettings& s, const char* text) {
  size_t len = std::strlen(text);
  if (len > sizeof s.TargetHUBName - 1) len = sizeof s.TargetHUBName - 1;
  std::memcpy(s.TargetHUBName, text, len);
  s.TargetHUBName[len] = '\0';
}

constexpr const char* MiscKeys[] = {"WantUpdateHUBName", "FWCompare", "SPIShareType", "ModuleType",
                                    "ModuleTotalNumber"};

// The tests made on every [Misc] key line, each on its own.
void ApplyMiscLine(AppSettings& s, const KeyLine& line) {
  if (std::strstr(line.Text, "WantUpdateHUBName")) {
    CopyHubName(s, ValueFor(line, "WantUpdateHUBName"));
    WriteDebugLog("TargetHUBName: %s\n", s.TargetHUBName);
  }
  if (std::strstr(line.Text, "FWCompare")) {
    ReadDec8(line, "FWCompare", s.FWCompare);
    WriteDebugLog("FWCompare: %d\n", s.FWCompare);
  }
  if (std::strstr(line.Text, "SPIShareType")) {
    ReadDec8(line, "SPIShareType", s.SPIShareType);
    WriteDebugLog("SPIShareFlag: %d\n", s.SPIShareType);
  }
  if (std::strstr(line.Text, "ModuleType")) {
    ReadDec8(line, "ModuleType", s.ModuleType);
    WriteDebugLog("ModuleType: %d\n", s.ModuleType);
    s.ModuleTotalNumber = 1;
  }
  if (s.ModuleType != 0 && std::strstr(line.Text, "ModuleTotalNumber")) {
    ReadDec8(line, "ModuleTotalNumber", s.ModuleTotalNumber);
    WriteDebugLog("ModuleNumber: %d\n", s.ModuleTotalNumber);
  }
}

// [Misc] of LoadIniSetting; false when the file cannot be opened.
bool LoadMiscSwitches(SettingsFile& file, AppSettings& s) {
  if (!OpenSettingsOrReport(file, IniMissingText::NotFopen)) return false;
  const IniSection* misc = FindIniSection(file, MiscHeader);
  for (const char* key : MiscKeys)
    ObserveConsult(file, MiscHeader, misc, key, NoPiece);
  if (misc) {
    for (size_t piece : misc->KeyLines)
      ApplyMiscLine(s, KeyLine{file, MiscHeader, piece, IniPieceText(file, piece)});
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

// One target line into the table, its numbers told to the observer.
void AddTarget(TargetIdTable& table, TargetScan& scan, const KeyLine& line, int n) {
  IniNumberScan id;
  IniNumberScan value;
  ValueFor(line, nullptr); // a target line answers no key name; it is read from its start
  ScanTargetNumbers(line.Text, scan.TargetId, scan.Header, id, value);
  ObserveNumber(line.File, line.Header, "TargetId", line.Piece, id, 32, false, scan.TargetId);
  // The header is told also when the scan stops before it: unread, the entry
  // keeps the working header.
  if (!id.Read || *id.End != '=') value.Start = value.End = id.End;
  ObserveNumber(line.File, line.Header, "TarHeader", line.Piece, value, 16, false,
                scan.Header & 0xFFFFu);
  TargetIdEntry& entry = table.Entries[scan.Count++];
  entry.TargetId = scan.TargetId;
  entry.TarHeader = static_cast<uint16_t>(scan.Header);
  entry.SectionU = static_cast<uint8_t>(n);
}

// One [TargetID_Un] section into the table; false when the file cannot be opened.
bool LoadTargetSection(SettingsFile& file, TargetIdTable& table, TargetScan& scan, int n) {
  if (!OpenSettingsOrReport(file, IniMissingText::NotFopen)) return false;
  char header[32];
  (void)std::snprintf(header, sizeof header, "[TargetID_U%d]", n);
  const IniSection* section = FindIniSection(file, header);
  ObserveConsult(file, header, section, nullptr, NoPiece);
  if (!section) return true;
  scan.Found = 1;
  for (size_t piece : section->KeyLines) {
    if (scan.Count >= MaxTargetIds) {
      if (!scan.SurplusReported) {
        std::printf("!!!Error more than %d target lines in [TargetID_U2] and [TargetID_U3]: only "
                    "the first %d are used\n",
                    MaxTargetIds, MaxTargetIds);
        scan.SurplusReported = true;
      }
      continue;
    }
    AddTarget(table, scan, KeyLine{file, header, piece, IniPieceText(file, piece)}, n);
  }
  return true;
}

// The keys of the chain's nodes; false at the first missing key.
bool ReadHubChainKeys(SettingsFile& file, AppSettings& s) {
  HubModuleEntry* node = s.HubChain.get();
  char key[48];
  for (int n = 1; n <= s.HUBNumber && node; ++n, node = node->Next.get()) {
    if (n >= 2) {
      (void)std::snprintf(key, sizeof key, "NO.%dHUBDepth", n);
      if (GetIniKeyValue(key, file, HubModuleHeader, node->HUBDepth)) return false;
      (void)std::snprintf(key, sizeof key, "NO.%dHUBConnectionPortIndex", n);
      if (GetIniKeyValue(key, file, HubModuleHeader, node->HUBConnectionPortIndex)) return false;
    }
    (void)std::snprintf(key, sizeof key, "NO.%dHUBWantUpdateBinFile", n);
    if (GetIniKeyValue(key, file, HubModuleHeader, node->HUBWantUpdateBinFile)) return false;
  }
  return true;
}

// The keys of one [Module_n] section, in their fixed order; false at the
// first missing key.
bool ReadModuleKeys(SettingsFile& file, ModuleEntry& mod, const char* header) {
  if (GetIniKeyValue("HubNum", file, header, mod.HubNum)) return false;
  if (GetIniKeyValue("VID", file, header, mod.VID)) return false;
  if (GetIniKeyValue("PID", file, header, mod.PID)) return false;
  if (GetIniKeyValue("Hub_FW", file, header, mod.Hub_FW)) return false;
  if (GetIniKeyValue("FW_Ver", file, header, mod.FW_Ver)) return false;
  if (mod.HubNum < 2) return true;
  if (GetIniKeyValue("Hub2_PortIndex", file, header, mod.Hub2_PortIndex)) return false;
  if (GetIniKeyValue("Hub2_FW", file, header, mod.Hub2_FW)) return false;
  if (GetIniKeyValue("FW2_Ver", file, header, mod.FW2_Ver)) return false;
  return true;
}

// One module slot; false when the file, the section or a key is missing.
bool LoadModule(SettingsFile& file, AppSettings& s, int m) {
  if (!OpenSettingsOrReport(file, IniMissingText::NotFound)) return false;
  ModuleEntry& mod = s.ModuleList[m - 1];
  mod = ModuleEntry{};
  char header[32];
  (void)std::snprintf(header, sizeof header, "[Module_%d]", m);
  WriteDebugLog("Search Module Setting: %d - %s\n", m, header);
  const IniSection* section = FindIniSection(file, header);
  // The section must hold a key line before anything else is read.
  bool hasKeyLine = section && !section->KeyLines.empty();
  ObserveConsult(file, header, section, nullptr, hasKeyLine ? section->KeyLines.front() : NoPiece);
  if (!hasKeyLine) return false;
  if (!ReadModuleKeys(file, mod, header)) return false;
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
  SettingsFile& file = SettingsOf(ctx);
  if (!LoadMiscSwitches(file, s)) return 0;

  TargetScan scan;
  for (int n = 2; n <= 3; ++n) {
    if (!LoadTargetSection(file, ctx.TargetIdTable, scan, n)) return 0;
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
  SettingsFile& file = SettingsOf(ctx);
  WriteDebugLog("1.4 LoadHubSetting()\n");
  if (!OpenSettingsOrReport(file, IniMissingText::NotFound)) return 0;
  const IniSection* section = FindIniSection(file, HubModuleHeader);
  ObserveConsult(file, HubModuleHeader, section, "HUBNumber", NoPiece);
  if (!section) {
    std::printf("!!!Error %s not found!\n", HubModuleHeader);
    return 0;
  }
  // Each HUBNumber line builds the chain afresh. A line with the count of
  // the chain already built would build the same chain from the same file:
  // when nothing watches the building (the debug log off, no observer), the
  // chain built is kept.
  int builtFor = -1;
  for (size_t piece : section->KeyLines) {
    KeyLine line{file, HubModuleHeader, piece, IniPieceText(file, piece)};
    if (!std::strstr(line.Text, "HUBNumber")) continue;
    ReadDec8(line, "HUBNumber", s.HUBNumber);
    WriteDebugLog("HUBNumber: %d\n", s.HUBNumber);
    if (s.HUBNumber == builtFor && !PrintshowMsg && !file.Observer) continue;
    s.HubChain = BuildHubChain(s.HUBNumber);
    bool readKeys = s.HUBNumber >= 2 || (s.HUBNumber == 1 && s.SPIShareType != 0);
    if (readKeys && !ReadHubChainKeys(file, s)) return 0;
    builtFor = s.HUBNumber;
  }
  return 1;
}

uint8_t LoadModuleTypeIniSetting(HubContext& ctx) {
  AppSettings& s = ctx.AppSettings;
  WriteDebugLog("1.5 LoadModuleTypeIniSetting()\n");
  WriteDebugLog("Total Module Number: %d\n", s.ModuleTotalNumber);
  int total = s.ModuleTotalNumber < MaxModules ? s.ModuleTotalNumber : MaxModules;
  for (int m = 1; m <= total; ++m) {
    if (!LoadModule(SettingsOf(ctx), s, m)) return 0;
  }
  return 1;
}
