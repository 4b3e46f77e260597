// The Setting.ini reader: text-mode line reading, sections, key lines, value
// reading, the typed key reader GetIniKeyValue and the [Misc] run switches.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Writers.h"
#include "platform/Platform.h"
#include "settings/Settings.h"

int32_t FunctionType = 0;

namespace {

constexpr int CtrlZ = 0x1A;

// The most of Setting.ini that is read: a station's file is a few kilobytes,
// and files of megabytes still read as they always did; a longer one (or a
// pipe or a device behind its name) reads as a missing file.
constexpr size_t MaxSettingsFileBytes = size_t{64} * 1024 * 1024;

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

// The start of a number scan: white space skipped, the number's start noted
// (nothing taken yet) and an optional sign read. Returns where the digits
// (or the hexadecimal prefix) would begin.
const char* StartNumberScan(const char* text, IniNumberScan& scan) {
  const char* p = SkipSpace(text);
  scan.Start = p;
  scan.End = text;
  scan.Negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  return p;
}

// A scan whose digits gave v and ended before end: the sign applied.
IniNumberScan& FinishNumberScan(IniNumberScan& scan, uint32_t v, const char* end) {
  scan.Read = true;
  scan.Value = scan.Negative ? 0u - v : v;
  scan.End = end;
  return scan;
}

// The file's bytes being read into a SettingsFile, as text mode delivers them.
struct TextReader {
  std::string_view Bytes;
  size_t Next = 0;
  int Pending = EOF;  // byte read ahead after a CR
  bool Ended = false; // end of file or Ctrl-Z seen
};

int NextByte(TextReader& r) {
  if (r.Next >= r.Bytes.size()) return EOF;
  return static_cast<unsigned char>(r.Bytes[r.Next++]);
}

// One byte of the file as text mode delivers it, or EOF.
int ReadTextByte(TextReader& r) {
  if (r.Ended) return EOF;
  int c = r.Pending;
  r.Pending = EOF;
  if (c == EOF) c = NextByte(r);
  if (c == EOF || c == CtrlZ) {
    r.Ended = true;
    return EOF;
  }
  if (c == '\r') {
    int next = NextByte(r);
    if (next == '\n') return '\n';
    r.Pending = next;
  }
  return c;
}

// The next piece as NUL-terminated text; false at the end of the file.
// raw: the characters read; endsLine: the piece took its line's LF.
bool ReadPiece(TextReader& r, IniLine& line, size_t& raw, bool& endsLine) {
  size_t n = 0;
  endsLine = false;
  while (n < IniLineSize - 1) {
    int c = ReadTextByte(r);
    if (c == EOF) break;
    line[n++] = static_cast<char>(c);
    if (c == '\n') {
      endsLine = true;
      break;
    }
  }
  raw = n;
  if (n == 0) return false;
  line[n] = '\0';
  size_t len = std::strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
  return true;
}

void ReadPieces(SettingsFile& file, std::string_view bytes) {
  TextReader r;
  r.Bytes = bytes;
  IniLine text;
  size_t raw = 0;
  bool endsLine = false;
  bool lineOpen = false; // the last piece did not end its line
  uint32_t line = 1;
  while (ReadPiece(r, text, raw, endsLine)) {
    // A piece holding only the LF of a line of exactly 199 characters adds nothing to it.
    if (lineOpen && !(raw == 1 && endsLine)) file.Pieces.back().Cut = true;
    IniPiece piece;
    piece.Offset = file.Chars.size();
    piece.Line = line;
    file.Chars.append(text, std::strlen(text));
    file.Chars += '\0';
    file.Pieces.push_back(piece);
    lineOpen = !endsLine;
    if (endsLine) ++line;
  }
}

// Where the section of header starts and ends, and its key lines.
IniSection ScanSection(const SettingsFile& file, const char* header) {
  IniSection section;
  size_t count = file.Pieces.size();
  size_t p = 0;
  while (p < count && !std::strstr(IniPieceText(file, p), header))
    ++p;
  if (p < count) {
    section.Header = p;
    for (++p; p < count; ++p) {
      const char* text = IniPieceText(file, p);
      if (std::strchr(text, '[')) break;
      if (std::strchr(text, '=')) section.KeyLines.push_back(p);
    }
  }
  section.End = p;
  return section;
}

// The file's own record of the section of header, scanned at the first
// call; null when the file or the header is missing.
IniSection* KeptSection(SettingsFile& file, const char* header) {
  if (!header || !LoadSettingsFile(file)) return nullptr;
  auto it = file.Sections.find(std::string_view(header));
  if (it == file.Sections.end())
    it = file.Sections.emplace(header, ScanSection(file, header)).first;
  IniSection& section = it->second;
  return section.Header == NoPiece ? nullptr : &section;
}

} // namespace

uint32_t LineOf(const SettingsFile& file, size_t piece) {
  return piece < file.Pieces.size() ? file.Pieces[piece].Line : 0;
}

// Tells the observer that a search read the section up to piece last
// (NoPiece: to its end).
void ObserveConsult(const SettingsFile& file, const char* header, const IniSection* section,
                    const char* key, size_t last) {
  if (!file.Observer) return;
  IniConsult c;
  c.Section = header;
  c.Key = key;
  if (section) {
    c.HeaderLine = LineOf(file, section->Header);
    size_t end = last == NoPiece ? section->End : last + 1;
    if (end > section->Header + 1) {
      c.FirstLine = LineOf(file, section->Header + 1);
      c.LastLine = LineOf(file, end - 1);
    }
    c.EndLine = LineOf(file, section->End);
  }
  file.Observer->Consulted(c);
}

// The value text of key line piece, told to the observer as applied to key.
const char* ObserveAnswer(const SettingsFile& file, const char* header, const char* key,
                          size_t piece) {
  const char* value = IniValueText(IniPieceText(file, piece));
  if (file.Observer) {
    IniAnswer a;
    a.Section = header;
    a.Key = key;
    a.Line = LineOf(file, piece);
    a.Value = value;
    a.Cut = file.Pieces[piece].Cut;
    file.Observer->Answered(a);
  }
  return value;
}

void IniObserver::Consulted(const IniConsult&) {}
void IniObserver::Answered(const IniAnswer&) {}
void IniObserver::NumberRead(const IniNumberRead&) {}

SettingsFile::SettingsFile(std::string fileName, IniObserver* observer)
    : FileName(std::move(fileName)), Observer(observer) {}

SettingsFile& SettingsOf(HubContext& ctx) {
  if (!ctx.Settings) ctx.Settings = std::make_shared<SettingsFile>();
  return *ctx.Settings;
}

bool LoadSettingsFile(SettingsFile& file) {
  if (file.Read) return file.Opened;
  file.Read = true;
  // Only a disk file, read whole within its bound: a pipe, a device or a
  // file past the bound is a file that cannot be opened.
  std::string bytes;
  if (platform::ReadDiskFile(file.FileName.c_str(), MaxSettingsFileBytes, bytes) !=
      platform::WholeRead::Read)
    return false;
  file.Opened = true;
  ReadPieces(file, bytes);
  return true;
}

const char* IniPieceText(const SettingsFile& file, size_t piece) {
  return file.Chars.c_str() + file.Pieces[piece].Offset;
}

const IniSection* FindIniSection(SettingsFile& file, const char* header) {
  return KeptSection(file, header);
}

bool OpenSettingsOrReport(SettingsFile& file, IniMissingText text) {
  if (LoadSettingsFile(file)) return true;
  std::printf("!!!Error %s %s!\n", file.FileName.c_str(),
              text == IniMissingText::NotFopen ? "not fopen" : "not found");
  return false;
}

void ObserveNumber(const SettingsFile& file, const char* header, const char* key, size_t piece,
                   const IniNumberScan& scan, int bits, bool isSigned, uint32_t stored) {
  if (!file.Observer) return;
  IniNumberRead n;
  n.Section = header;
  n.Key = key;
  n.Line = LineOf(file, piece);
  n.Bits = bits;
  n.Signed = isSigned;
  n.Read = scan.Read;
  n.Fits = IniNumberFits(scan, bits, isSigned);
  n.Stored = stored;
  n.Text = scan.Start;
  n.Length = scan.Read ? static_cast<size_t>(scan.End - scan.Start) : 0;
  file.Observer->NumberRead(n);
}

const char* IniValueText(const char* line) {
  const char* equal = std::strchr(line, '=');
  return equal ? equal + 1 : line + std::strlen(line);
}

IniNumberScan ScanIniDecimal(const char* text) {
  IniNumberScan scan;
  const char* p = StartNumberScan(text, scan);
  if (!IsDecDigit(*p)) return scan;
  uint64_t exact = 0;
  uint32_t v = 0;
  for (; IsDecDigit(*p); ++p) {
    uint32_t d = static_cast<uint32_t>(*p - '0');
    v = v * 10u + d;
    if (!scan.Beyond32) exact = exact * 10u + d;
    if (exact > 0xFFFFFFFFu) scan.Beyond32 = true;
  }
  return FinishNumberScan(scan, v, p);
}

IniNumberScan ScanIniHex(const char* text) {
  IniNumberScan scan;
  const char* p = StartNumberScan(text, scan);
  // The prefix counts only when a digit follows it; "0x" alone reads as 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0) p += 2;
  if (HexDigitValue(*p) < 0) return scan;
  uint32_t v = 0;
  for (int d; (d = HexDigitValue(*p)) >= 0; ++p) {
    if ((v >> 28) != 0) scan.Beyond32 = true;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return FinishNumberScan(scan, v, p);
}

bool IniNumberFits(const IniNumberScan& scan, int bits, bool isSigned) {
  if (!scan.Read) return true;
  if (scan.Beyond32) return false;
  uint32_t magnitude = scan.Negative ? 0u - scan.Value : scan.Value;
  if (isSigned) {
    uint64_t limit = uint64_t{1} << (bits - 1);
    return scan.Negative ? magnitude <= limit : magnitude < limit;
  }
  if (scan.Negative) return magnitude == 0;
  return bits >= 32 || magnitude < (uint32_t{1} << bits);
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

void ScanTargetNumbers(const char* line, uint32_t& targetId, uint32_t& header, IniNumberScan& id,
                       IniNumberScan& value) {
  id = ScanIniHex(line);
  value = IniNumberScan{};
  if (!id.Read) return;
  targetId = id.Value;
  if (*id.End != '=') return;
  value = ScanIniHex(id.End + 1);
  if (value.Read) header = value.Value;
}

namespace {

// The first key line of section that holds key, or NoPiece.
size_t FirstKeyLine(const SettingsFile& file, const IniSection& section, const char* key) {
  for (size_t p : section.KeyLines) {
    if (std::strstr(IniPieceText(file, p), key)) return p;
  }
  return NoPiece;
}

// The answer of the first key line of section that holds key, told to the
// observer; null when the file, the section or the key is missing (a
// missing file is reported).
const char* FindKeyValue(SettingsFile& file, const char* key, const char* header, size_t& piece) {
  if (!key || !header) return nullptr;
  if (!OpenSettingsOrReport(file, IniMissingText::NotFopen)) return nullptr;
  // The section's answers are kept in its record, beside its key lines.
  IniSection* section = KeptSection(file, header);
  if (!section) {
    ObserveConsult(file, header, nullptr, key, NoPiece);
    return nullptr;
  }
  auto it = section->Keys.find(std::string_view(key));
  if (it == section->Keys.end())
    it = section->Keys.emplace(key, FirstKeyLine(file, *section, key)).first;
  piece = it->second;
  ObserveConsult(file, header, section, key, piece);
  if (piece == NoPiece) return nullptr;
  return ObserveAnswer(file, header, key, piece);
}

template <class T>
uint8_t ReadNumberKey(const char* key, SettingsFile& file, const char* header, T& dest, bool hex) {
  size_t piece = NoPiece;
  const char* text = FindKeyValue(file, key, header, piece);
  if (!text) return 1;
  StoreNumber(file, header, key, piece, hex ? ScanIniHex(text) : ScanIniDecimal(text), dest);
  return 0;
}

} // namespace

uint8_t GetIniKeyValue(const char* key, SettingsFile& file, const char* section, uint8_t& dest) {
  if (ReadNumberKey(key, file, section, dest, false)) return 1;
  WriteDebugLog("%s: %d\n", key, dest);
  return 0;
}

uint8_t GetIniKeyValue(const char* key, SettingsFile& file, const char* section, uint16_t& dest) {
  if (ReadNumberKey(key, file, section, dest, true)) return 1;
  WriteDebugLog("%s: %x\n", key, dest);
  return 0;
}

uint8_t GetIniKeyValue(const char* key, SettingsFile& file, const char* section, int32_t& dest) {
  if (ReadNumberKey(key, file, section, dest, false)) return 1;
  WriteDebugLog("%s: %d\n", key, dest);
  return 0;
}

uint8_t GetIniKeyWord(const char* key, SettingsFile& file, const char* section, char* dest) {
  if (!dest) return 1;
  size_t piece = NoPiece;
  const char* text = FindKeyValue(file, key, section, piece);
  if (!text) return 1;
  ReadIniWord(text, dest);
  WriteDebugLog("%s: %s\n", key, dest);
  return 0;
}

void LoadMsgSetting(SettingsFile& file) {
  constexpr const char* Misc = "[Misc]";
  FunctionType = 0;
  WriteDebugLog("LoadMsgSetting()\n");
  if (!OpenSettingsOrReport(file, IniMissingText::NotFopen)) return;
  const IniSection* section = FindIniSection(file, Misc);
  ObserveConsult(file, Misc, section, "ReturnLog", NoPiece);
  ObserveConsult(file, Misc, section, "FunctionType", NoPiece);
  if (!section) return;
  int32_t returnLog = 0;
  for (size_t piece : section->KeyLines) {
    const char* line = IniPieceText(file, piece);
    if (std::strstr(line, "ReturnLog")) {
      StoreNumber(file, Misc, "ReturnLog", piece,
                  ScanIniDecimal(ObserveAnswer(file, Misc, "ReturnLog", piece)), returnLog);
      WriteDebugLog("PrintshowMsg: %d\n", returnLog);
      if (returnLog != 0) PrintshowMsg = true;
    }
    if (std::strstr(line, "FunctionType")) {
      StoreNumber(file, Misc, "FunctionType", piece,
                  ScanIniDecimal(ObserveAnswer(file, Misc, "FunctionType", piece)), FunctionType);
      WriteDebugLog("FunctionType: %d\n", FunctionType);
    }
  }
}
