// Setting.ini: the reader and its grammar, the typed key reader, the run
// switches of [Misc], the loaders of the target table, the hub chain and the
// module definitions, and the matching of attached hubs to a module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/Context.h"

constexpr const char* SettingFileName = "Setting.ini";

// Run mode of a run without arguments ([Misc] FunctionType).
extern int32_t FunctionType;

// How a loader reports a Setting.ini that cannot be opened: "!!!Error NAME
// not fopen!" or "!!!Error NAME not found!" (the loaders differ here).
enum class IniMissingText { NotFopen, NotFound };

// The typed key readers: one key of one section of the file fileName, read by
// the type of dest and logged as "KEY: VALUE". 0 when found and stored, 1
// when the file, the section or the key is missing (a missing file is
// reported as "!!!Error NAME not fopen!").
//   uint8_t:  decimal, the low 8 bits ("%d" in the log)
//   uint16_t: hexadecimal, the low 16 bits ("%x")
//   int32_t:  decimal, the low 32 bits ("%d")
//   char[N]:  one word, up to IniLineSize - 1 characters and its NUL
uint8_t GetIniKeyValue(const char* key, const char* fileName, const char* section, uint8_t& dest);
uint8_t GetIniKeyValue(const char* key, const char* fileName, const char* section, uint16_t& dest);
uint8_t GetIniKeyValue(const char* key, const char* fileName, const char* section, int32_t& dest);
// The word reader behind the char[N] overload: dest has room for IniLineSize bytes.
uint8_t GetIniKeyWord(const char* key, const char* fileName, const char* section, char* dest);

// Loads FunctionType and PrintshowMsg from [Misc].
void LoadMsgSetting();

// Loaders: nonzero on success.
uint8_t LoadIniSetting(HubContext& ctx);
uint8_t LoadHubSetting(HubContext& ctx);
uint8_t LoadModuleTypeIniSetting(HubContext& ctx);

// Module matching: 1 when a module fits the enumerated hubs.
uint8_t CompareIniModule(HubContext& ctx);
uint8_t SetHubSettingFromModule(HubContext& ctx, ModuleEntry module);

// --- The grammar every reader of Setting.ini applies ---
//
// The file is read in binary mode and turned into text as Windows text mode
// does: CR LF reads as LF, a Ctrl-Z byte (0x1A) ends the file. Lines are read
// in pieces of at most IniLineSize - 1 characters, each piece handled as a
// line; one trailing LF is removed. A NUL byte ends the text of its piece.

constexpr size_t IniLineSize = 200;
using IniLine = char[IniLineSize];

// A word can fill a whole piece of a line: the array must hold IniLineSize bytes.
template <size_t N>
uint8_t GetIniKeyValue(const char* key, const char* fileName, const char* section,
                       char (&dest)[N]) {
  static_assert(N >= IniLineSize, "a word read from Setting.ini can be IniLineSize - 1 characters");
  return GetIniKeyWord(key, fileName, section, dest);
}

// Setting.ini opened for reading; closed when it goes out of scope.
struct IniFile {
  std::FILE* File = nullptr;
  int Pending = EOF;  // byte read ahead after a CR
  bool Ended = false; // end of file, Ctrl-Z or a read error seen
  IniFile() = default;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  ~IniFile();
};

// Opens fileName (a Windows path) for reading; false when it cannot be opened.
bool OpenIniFile(IniFile& ini, const char* fileName);
// Opens fileName for reading; when it cannot be opened, prints the loader's
// "!!!Error NAME not fopen!" or "not found!" line and returns false.
bool OpenIniFileOrReport(IniFile& ini, const char* fileName, IniMissingText text);
// The next line (piece) as NUL-terminated text; false at the end of the file.
bool ReadIniLine(IniFile& ini, IniLine& line);
// Skips to the first line that holds header anywhere (case-sensitive); false
// when the file ends first. The header line itself is consumed.
bool FindIniSection(IniFile& ini, const char* header);
// The next key line (one holding '=') of the section being read; false at
// the first line holding '[' or at the end of the file.
bool ReadIniKeyLine(IniFile& ini, IniLine& line);
// The value text of a key line: what follows its first '='.
const char* IniValueText(const char* line);

// Value readers. Each skips leading white space. A number keeps the low 32
// bits of its exact value (a leading '-' negates it modulo 2^32); false, with
// value untouched, when no digit follows.
bool ReadIniDecimal(const char* text, uint32_t& value);
// Hexadecimal digits of either case after an optional sign and an optional
// "0x"/"0X" prefix. end, when given, receives the first character not taken.
bool ReadIniHex(const char* text, uint32_t& value, const char** end = nullptr);
// The first run of characters up to white space, copied with its NUL into
// dest (room for IniLineSize bytes); false, dest untouched, when empty.
bool ReadIniWord(const char* text, char* dest);
// One target line scanned as "%X=%X" into the two working numbers: a number
// that cannot be read keeps its working value, and the second is read only
// when '=' follows the first directly.
void ScanTargetLine(const char* line, uint32_t& targetId, uint32_t& header);

// A new hub chain of count zero-filled nodes (null for 0).
std::unique_ptr<HubModuleEntry> BuildHubChain(int count);
