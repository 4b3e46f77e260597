// Setting.ini: the reader and its grammar, the typed key reader, the run
// switches of [Misc], the loaders of the target table, the hub chain and the
// module definitions, the matching of attached hubs to a module, and the
// observer through which the checker sees what the reader did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Context.h"

constexpr const char* SettingFileName = "Setting.ini";

// Run mode of a run without arguments ([Misc] FunctionType).
extern int32_t FunctionType;

// --- The grammar every reader of Setting.ini applies ---
//
// The file is read in binary mode and turned into text as Windows text mode
// does: CR LF reads as LF, a Ctrl-Z byte (0x1A) ends the file. Lines are read
// in pieces of at most IniLineSize - 1 characters, each piece handled as a
// line; one trailing LF is removed. A NUL byte ends the text of its piece.
// A section starts at the first piece holding its header anywhere and ends
// at the first later piece holding '['; its key lines are its pieces holding
// '='. A key line answers a key when it holds the key's name anywhere.

constexpr size_t IniLineSize = 200;
using IniLine = char[IniLineSize];

struct IniObserver;

// One piece of a line of the file, as the grammar hands it on.
struct IniPiece {
  size_t Offset = 0; // of its NUL-terminated text in SettingsFile::Chars
  uint32_t Line = 0; // 1-based line of the file; the pieces of a long line share it
  bool Cut = false;  // the line goes on beyond this piece (more characters follow)
};

constexpr size_t NoPiece = static_cast<size_t>(-1);

// Hashes a key name as a string or a view of one, so that a look-up makes no copy.
struct IniKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// A section as found once: its header piece, where it ends, its key lines.
struct IniSection {
  size_t Header = NoPiece;      // NoPiece: no piece holds the header
  size_t End = 0;               // the piece holding '[' that ends it, or Pieces.size()
  std::vector<size_t> KeyLines; // pieces holding '=' between the two, in file order
  std::unordered_map<std::string, size_t, IniKeyHash, std::equal_to<>>
      Keys; // key: answer or NoPiece
};

// Setting.ini as one run reads it. The file is read at the first use, once:
// the files a run reads do not change during it, so every later read is
// served from here, and a file that could not be opened stays missing for
// the run. Sections and key answers are kept as they are first found, so a
// repeated key costs a look-up. Owned by the run (RunMain passes it to the
// flow, which keeps it in the HubContext); never shared between runs.
struct SettingsFile {
  explicit SettingsFile(std::string fileName = SettingFileName, IniObserver* observer = nullptr);

  std::string FileName;
  IniObserver* Observer = nullptr; // told what the reader does; none in the updater
  bool Read = false;               // the file was looked for
  bool Opened = false;             // and could be opened
  std::string Chars;               // the text of every piece, each followed by a NUL
  std::vector<IniPiece> Pieces;    // in file order
  std::map<std::string, IniSection, std::less<>> Sections; // by header, as first found
};

// The run's settings file, made (unread) when the context has none yet.
SettingsFile& SettingsOf(HubContext& ctx);

// Reads the file at the first call; false when it cannot be opened.
bool LoadSettingsFile(SettingsFile& file);
// The text of a piece.
const char* IniPieceText(const SettingsFile& file, size_t piece);
// The section of header, found at the first call; null when the file or the
// header is missing.
const IniSection* FindIniSection(SettingsFile& file, const char* header);

// How a loader reports a Setting.ini that cannot be opened: "!!!Error NAME
// not fopen!" or "!!!Error NAME not found!" (the loaders differ here).
enum class IniMissingText { NotFopen, NotFound };
// The file read; when it cannot be opened, prints the loader's line and
// returns false (at every call: the run reports it wherever it did).
bool OpenSettingsOrReport(SettingsFile& file, IniMissingText text);

// The typed key readers: one key of one section, read by the type of dest and
// logged as "KEY: VALUE". 0 when found and stored, 1 when the file, the
// section or the key is missing (a missing file is reported as "!!!Error NAME
// not fopen!"). The first key line of the section that holds the key answers.
//   uint8_t:  decimal, the low 8 bits ("%d" in the log)
//   uint16_t: hexadecimal, the low 16 bits ("%x")
//   int32_t:  decimal, the low 32 bits ("%d")
//   char[N]:  one word, up to IniLineSize - 1 characters and its NUL
uint8_t GetIniKeyValue(const char* key, SettingsFile& file, const char* section, uint8_t& dest);
uint8_t GetIniKeyValue(const char* key, SettingsFile& file, const char* section, uint16_t& dest);
uint8_t GetIniKeyValue(const char* key, SettingsFile& file, const char* section, int32_t& dest);
// The word reader behind the char[N] overload: dest has room for IniLineSize bytes.
uint8_t GetIniKeyWord(const char* key, SettingsFile& file, const char* section, char* dest);

// A word can fill a whole piece of a line: the array must hold IniLineSize bytes.
template <size_t N>
uint8_t GetIniKeyValue(const char* key, SettingsFile& file, const char* section, char (&dest)[N]) {
  static_assert(N >= IniLineSize, "a word read from Setting.ini can be IniLineSize - 1 characters");
  return GetIniKeyWord(key, file, section, dest);
}

// Loads FunctionType and PrintshowMsg from [Misc].
void LoadMsgSetting(SettingsFile& file);

// Loaders, reading SettingsOf(ctx): nonzero on success.
uint8_t LoadIniSetting(HubContext& ctx);
uint8_t LoadHubSetting(HubContext& ctx);
uint8_t LoadModuleTypeIniSetting(HubContext& ctx);

// The module-match rule: the first hub of the list, in listing order, and
// for it the first of the ModuleTotalNumber modules (at most MaxModules)
// whose HubNum is the hub count the library reported and whose VID and PID
// are the hub's. With log, each hub and module looked at is written to the
// debug log as CompareIniModule writes them.
struct ModuleMatch {
  int Module = -1; // 0-based index into ModuleList; -1: none fits
  int Hub = -1;    // 0-based index into the hub list of the hub that matched
  bool Found() const { return Module >= 0; }
};
ModuleMatch MatchModule(const HubInfoList& list, const AppSettings& s, bool log = false);
// Module matching: 1 when a module fits the enumerated hubs; the hub chain
// and the module's versions are then taken from it.
uint8_t CompareIniModule(HubContext& ctx);
uint8_t SetHubSettingFromModule(HubContext& ctx, ModuleEntry module);

// The value text of a key line: what follows its first '='.
const char* IniValueText(const char* line);

// Value readers. Each skips leading white space.
// The first run of characters up to white space, copied with its NUL into
// dest (room for IniLineSize bytes); false, dest untouched, when empty.
bool ReadIniWord(const char* text, char* dest);

// A number as the value readers scan it, with what the low 32 bits lose. A
// number keeps the low 32 bits of its exact value (a leading '-' negates it
// modulo 2^32); Read is false when no digit follows. The hexadecimal scan
// takes digits of either case after an optional sign and an optional
// "0x"/"0X" prefix.
struct IniNumberScan {
  bool Read = false;           // a digit was found
  bool Negative = false;       // a '-' stood before the digits
  bool Beyond32 = false;       // the digits' exact value exceeds 32 bits
  uint32_t Value = 0;          // the low 32 bits of the exact value, sign applied
  const char* Start = nullptr; // the number's first character (after white space)
  const char* End = nullptr;   // the first character not taken
};
IniNumberScan ScanIniDecimal(const char* text);
IniNumberScan ScanIniHex(const char* text);
// One target line scanned as "%X=%X" into the two working numbers: a number
// that cannot be read keeps its working value, and the second is read only
// when '=' follows the first directly. id and value: the two scans (value
// unread when not reached).
void ScanTargetNumbers(const char* line, uint32_t& targetId, uint32_t& header, IniNumberScan& id,
                       IniNumberScan& value);
// Whether the number as written fits a field of bits bits (unsigned, or
// signed two's complement), so that it reads back as written.
bool IniNumberFits(const IniNumberScan& scan, int bits, bool isSigned);

// A new hub chain of count zero-filled nodes (null for 0).
std::unique_ptr<HubModuleEntry> BuildHubChain(int count);

// --- What the reader did, for the checker's findings ---
//
// A SettingsFile made with an observer tells it, as they happen, every use
// the loaders and the key readers make of the file; the updater gives none,
// and then nothing is called. Lines are the file's lines, 1-based (LF ends a
// line; the pieces of a long line share its number); 0 means "none". The
// texts point into the file's pieces or the caller's names and live only
// during the call. The pieces themselves (text, line, Cut) are in the
// SettingsFile for the checker to walk; they are what every reader read.
// To watch a run's reads, make its SettingsFile with the observer and set it
// as the context's Settings before the first loader runs. (LoadMsgSetting
// also sets PrintshowMsg, which switches the debug log file on.)
//
// Consulted: one search through one section: for a key (Key set) or for
// every key line (Key null: the target sections, [Misc] scans apply several
// names and report each name, a module's "has a key line" test). HeaderLine
// 0: the header is in no line. Otherwise the lines FirstLine to LastLine
// after the header were read (0 and 0 when none was), and the section ends
// at EndLine, the line whose '[' ends it (0: the end of the file). A key
// answered from what was already read is reported again, the same way.
//
// Answered: a key line was applied to Key (null: a target line, which has no
// key name). Value is the text after its first '='; Cut says the line went
// on beyond the piece, so the value was read from its first 199 characters.
//
// NumberRead: a number was read from an answered line into a field of Bits
// bits; Fits is false when it does not read back as written (300 in an
// 8-bit field reads as 44, -1 as 255); Read false: no digit, the field kept
// Stored. Text and Length: the number as written. A target line tells both
// of its numbers, TargetId and then TarHeader, each as its entry stores it:
// a header that the scan never reaches ('=' not directly after the ID) is
// told unread.
struct IniConsult {
  const char* Section = nullptr;
  const char* Key = nullptr;
  uint32_t HeaderLine = 0;
  uint32_t FirstLine = 0;
  uint32_t LastLine = 0;
  uint32_t EndLine = 0;
};

struct IniAnswer {
  const char* Section = nullptr;
  const char* Key = nullptr;
  uint32_t Line = 0;
  const char* Value = nullptr;
  bool Cut = false;
};

struct IniNumberRead {
  const char* Section = nullptr;
  const char* Key = nullptr; // for a target line: "TargetId" or "TarHeader"
  uint32_t Line = 0;
  int Bits = 0;
  bool Signed = false;
  bool Read = false;
  bool Fits = true;
  uint32_t Stored = 0;
  const char* Text = nullptr;
  size_t Length = 0;
};

struct IniObserver {
  IniObserver() = default;
  IniObserver(const IniObserver&) = delete;
  IniObserver& operator=(const IniObserver&) = delete;
  virtual ~IniObserver() = default;
  virtual void Consulted(const IniConsult& consult);
  virtual void Answered(const IniAnswer& answer);
  virtual void NumberRead(const IniNumberRead& number);
};

// The reader's reports to the file's observer, for the loaders; each does
// nothing without an observer. A search through section (null: header not
// found) that read up to piece last (NoPiece: to the section's end).
void ObserveConsult(const SettingsFile& file, const char* header, const IniSection* section,
                    const char* key, size_t last);
// Key line piece applied to key; returns its value text.
const char* ObserveAnswer(const SettingsFile& file, const char* header, const char* key,
                          size_t piece);
// A number read from piece into a field of bits bits that now holds stored.
void ObserveNumber(const SettingsFile& file, const char* header, const char* key, size_t piece,
                   const IniNumberScan& scan, int bits, bool isSigned, uint32_t stored);
// A number read from piece stored in field, which keeps its value when no
// digit was found, and told to the observer as read into a field of T's
// width and signedness.
template <class T>
void StoreNumber(const SettingsFile& file, const char* header, const char* key, size_t piece,
                 const IniNumberScan& scan, T& field) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint32_t));
  if (scan.Read) field = static_cast<T>(scan.Value);
  ObserveNumber(file, header, key, piece, scan, static_cast<int>(sizeof(T) * 8),
                std::is_signed_v<T>, static_cast<uint32_t>(field));
}
// The line of a piece; 0 for NoPiece or beyond the file.
uint32_t LineOf(const SettingsFile& file, size_t piece);
