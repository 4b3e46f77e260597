// The Setting.ini reader: text-mode line reading, sections, key lines, value
// reading, the typed key reader GetIniKeyValue and the [Misc] run switches.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Writers.h"
#include "platform/Platform.h"
#include "settings/Settings.h"

int32_t FunctionType = 0;

namespace {

constexpr int CtrlZ = 0x1A;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDecDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* SkipSpace(const char* text) {
  while (IsSpace(*text))
    ++text;
  return text;
}

// One byte of the file as text mode delivers it, or EOF.
int ReadTextByte(IniFile& ini) {
  if (ini.Ended) return EOF;
  int c = ini.Pending;
  ini.Pending = EOF;
  if (c == EOF) c = std::getc(ini.File);
  if (c == EOF || c == CtrlZ) {
    ini.Ended = true;
    return EOF;
  }
  if (c == '\r') {
    int next = std::getc(ini.File);
    if (next == '\n') return '\n';
    ini.Pending = next;
  }
  return c;
}

// The value text of the first line of section that holds key; null when the
// file, the section or the key is missing (a missing file is reported).
const char* FindKeyValue(IniFile& ini, IniLine& line, const char* key, const char* fileName,
                         const char* section) {
  if (!key || !section) return nullptr;
  const std::string header(section);
  if (!OpenIniFileOrReport(ini, fileName, IniMissingText::NotFopen)) return nullptr;
  if (!FindIniSection(ini, header.c_str())) return nullptr;
  while (ReadIniKeyLine(ini, line)) {
    if (std::strstr(line, key)) return IniValueText(line);
  }
  return nullptr;
}

} // namespace

IniFile::~IniFile() {
  if (File) std::fclose(File);
}

bool OpenIniFile(IniFile& ini, const char* fileName) {
  if (ini.File) std::fclose(ini.File);
  ini.Pending = EOF;
  ini.Ended = false;
  ini.File = fileName ? platform::OpenFile(fileName, "rb") : nullptr;
  return ini.File != nullptr;
}

bool OpenIniFileOrReport(IniFile& ini, const char* fileName, IniMissingText text) {
  if (OpenIniFile(ini, fileName)) return true;
  std::printf("!!!Error %s %s!\n", fileName ? fileName : "",
              text == IniMissingText::NotFopen ? "not fopen" : "not found");
  return false;
}

bool ReadIniLine(IniFile& ini, IniLine& line) {
  if (!ini.File) return false;
  size_t n = 0;
  while (n < IniLineSize - 1) {
    int c = ReadTextByte(ini);
    if (c == EOF) break;
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return false;
  line[n] = '\0';
  size_t len = std::strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
  return true;
}

bool FindIniSection(IniFile& ini, const char* header) {
  IniLine line;
  while (ReadIniLine(ini, line)) {
    if (std::strstr(line, header)) return true;
  }
  return false;
}

bool ReadIniKeyLine(IniFile& ini, IniLine& line) {
  while (ReadIniLine(ini, line)) {
    if (std::strchr(line, '[')) return false;
    if (std::strchr(line, '=')) return true;
  }
  return false;
}

const char* IniValueText(const char* line) {
  const char* equal = std::strchr(line, '=');
  return equal ? equal + 1 : line + std::strlen(line);
}

bool ReadIniDecimal(const char* text, uint32_t& value) {
  const char* p = SkipSpace(text);
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!IsDecDigit(*p)) return false;
  uint32_t v = 0;
  for (; IsDecDigit(*p); ++p)
    v = v * 10u + static_cast<uint32_t>(*p - '0');
  value = negative ? 0u - v : v;
  return true;
}

bool ReadIniHex(const char* text, uint32_t& value, const char** end) {
  const char* p = SkipSpace(text);
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // The prefix counts only when a digit follows it; "0x" alone reads as 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0) p += 2;
  if (HexDigitValue(*p) < 0) {
    if (end) *end = text;
    return false;
  }
  uint32_t v = 0;
  for (int d; (d = HexDigitValue(*p)) >= 0; ++p)
    v = (v << 4) | static_cast<uint32_t>(d);
  value = negative ? 0u - v : v;
  if (end) *end = p;
  return true;
}

bool ReadIniWord(const char* text, char* dest) {
  const char* p = SkipSpace(text);
  size_t len = 0;
  while (p[len] && !IsSpace(p[len]) && len < IniLineSize - 1)
    ++len;
  if (len == 0) return false;
  std::memcpy(dest, p, len);
  dest[len] = '\0';
  return true;
}

void ScanTargetLine(const char* line, uint32_t& targetId, uint32_t& header) {
  const char* end = line;
  uint32_t value = 0;
  if (!ReadIniHex(line, value, &end)) return;
  targetId = value;
  if (*end != '=') return;
  if (ReadIniHex(end + 1, value)) header = value;
}

uint8_t GetIniKeyValue(const char* key, const char* fileName, const char* section, uint8_t& dest) {
  IniFile ini;
  IniLine line;
  const char* text = FindKeyValue(ini, line, key, fileName, section);
  if (!text) return 1;
  uint32_t value = 0;
  if (ReadIniDecimal(text, value)) dest = static_cast<uint8_t>(value);
  WriteDebugLog("%s: %d\n", key, dest);
  return 0;
}

uint8_t GetIniKeyValue(const char* key, const char* fileName, const char* section, uint16_t& dest) {
  IniFile ini;
  IniLine line;
  const char* text = FindKeyValue(ini, line, key, fileName, section);
  if (!text) return 1;
  uint32_t value = 0;
  if (ReadIniHex(text, value)) dest = static_cast<uint16_t>(value);
  WriteDebugLog("%s: %x\n", key, dest);
  return 0;
}

uint8_t GetIniKeyValue(const char* key, const char* fileName, const char* section, int32_t& dest) {
  IniFile ini;
  IniLine line;
  const char* text = FindKeyValue(ini, line, key, fileName, section);
  if (!text) return 1;
  uint32_t value = static_cast<uint32_t>(dest);
  if (ReadIniDecimal(text, value)) dest = static_cast<int32_t>(value);
  WriteDebugLog("%s: %d\n", key, dest);
  return 0;
}

uint8_t GetIniKeyWord(const char* key, const char* fileName, const char* section, char* dest) {
  if (!dest) return 1;
  IniFile ini;
  IniLine line;
  const char* text = FindKeyValue(ini, line, key, fileName, section);
  if (!text) return 1;
  ReadIniWord(text, dest);
  WriteDebugLog("%s: %s\n", key, dest);
  return 0;
}

void LoadMsgSetting() {
  FunctionType = 0;
  WriteDebugLog("LoadMsgSetting()\n");
  IniFile ini;
  if (!OpenIniFileOrReport(ini, SettingFileName, IniMissingText::NotFopen)) return;
  if (!FindIniSection(ini, "[Misc]")) return;
  uint32_t returnLog = 0;
  IniLine line;
  while (ReadIniKeyLine(ini, line)) {
    const char* value = IniValueText(line);
    if (std::strstr(line, "ReturnLog")) {
      ReadIniDecimal(value, returnLog);
      WriteDebugLog("PrintshowMsg: %d\n", static_cast<int32_t>(returnLog));
      if (returnLog != 0) PrintshowMsg = true;
    }
    if (std::strstr(line, "FunctionType")) {
      uint32_t type = static_cast<uint32_t>(FunctionType);
      ReadIniDecimal(value, type);
      FunctionType = static_cast<int32_t>(type);
      WriteDebugLog("FunctionType: %d\n", FunctionType);
    }
  }
}
