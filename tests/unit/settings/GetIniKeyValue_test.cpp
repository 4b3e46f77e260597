// The grammar of Setting.ini as GetIniKeyValue applies it, and its typed
// value reading: one table of settings texts with the key asked for.
#include <cstring>
#include <string>

#include "SettingsFixture.h"
#include "settings/Settings.h"

namespace settingstest {
namespace {

// The destination of a case: which typed reader it calls.
enum ValueType : int { Word = 0, Dec8 = 1, Hex16 = 2, Dec32 = 3 };

// A result of 0 means a line with the key and an equal sign was found, even when its value holds
// nothing to read: "HubNum=abc" gives 0, keeps the start value 7 and logs "HubNum: 7". A result of
// 1 means no such line, and then the log must stay empty.
struct KeyCase {
  const char* name;
  std::string text; // Setting.ini
  const char* key;
  ValueType type;
  int result;
  std::string stored; // the destination afterwards (Dec8 and Dec32 decimal, Hex16 hex, Word text)
  std::string log;    // debug log after the call
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// Destinations start with these values, so "unchanged" shows.
constexpr uint8_t StartDec8 = 7;
// Written as text these are "7777", "77" and "keep", the strings that the unchanged rows of the
// table expect, so a new start value needs those rows changed too.
constexpr uint16_t StartHex16 = 0x7777;
constexpr int32_t StartDec32 = 77;
constexpr const char* StartWord = "keep";

// With "X=" or "W=" in front this makes 199 characters, the longest piece of a line that is read
// at once. It must stay above KeyCases, because objects of one source file are initialized in the
// order they are defined.
const std::string Long197(197, 'x');

// Gives lower case digits without prefix or leading zeros, so 0x001F becomes "1f", the form the
// stored column uses for Hex16.
std::string Hex(unsigned v) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%x", v);
  return text;
}

// Numbers wrap to the width of the destination: 300 is 256 + 44 and stores 44, 4294967297 is 2^32
// + 1 and stores 1. The key may stand anywhere in the line, while the value starts after the first
// equal sign: "X=HubNum" matches HubNum, but its value has no digits, so 7 stays. In
// LongLineNumberCutAtPiece, 7 characters of "HubNum=" and 190 zeros leave room for two more in a
// piece of 199, so "12" is read and "3" falls into the next piece. NulEndsLineText passes its
// length, 23, because a plain literal would end at the NUL.
const KeyCase KeyCases[] = {
    // values
    {"Dec8Plain", "[S]\nHubNum=2\n", "HubNum", Dec8, 0, "2", "HubNum: 2\n"},
    {"Dec8SpacesAroundEqual", "[S]\nHubNum = 2\n", "HubNum", Dec8, 0, "2", "HubNum: 2\n"},
    {"Dec8KeepsLow8Bits", "[S]\nHubNum=300\n", "HubNum", Dec8, 0, "44", "HubNum: 44\n"},
    {"Dec8Negative", "[S]\nHubNum=-1\n", "HubNum", Dec8, 0, "255", "HubNum: 255\n"},
    {"Dec8PlusSign", "[S]\nHubNum=+5x\n", "HubNum", Dec8, 0, "5", "HubNum: 5\n"},
    {"Dec8HundredDigits", "[S]\nHubNum=1" + std::string(97, '0') + "300\n", "HubNum", Dec8, 0, "44",
     "HubNum: 44\n"},
    {"Dec8NoDigitsKeepsValue", "[S]\nHubNum=abc\n", "HubNum", Dec8, 0, "7", "HubNum: 7\n"},
    {"Dec8SignWithoutDigit", "[S]\nHubNum=- 3\n", "HubNum", Dec8, 0, "7", "HubNum: 7\n"},
    {"Dec8EmptyValue", "[S]\nHubNum=\n", "HubNum", Dec8, 0, "7", "HubNum: 7\n"},
    {"Dec8TabBeforeDigits", "[S]\nHubNum=\t 9\n", "HubNum", Dec8, 0, "9", "HubNum: 9\n"},
    {"Hex16Plain", "[S]\nVID=5A3C\n", "VID", Hex16, 0, "5a3c", "VID: 5a3c\n"},
    {"Hex16LowerCasePrefix", "[S]\nVID= 0x5a3c\n", "VID", Hex16, 0, "5a3c", "VID: 5a3c\n"},
    {"Hex16UpperCasePrefix", "[S]\nVID=0X1f\n", "VID", Hex16, 0, "1f", "VID: 1f\n"},
    {"Hex16KeepsLow16Bits", "[S]\nVID=12345\n", "VID", Hex16, 0, "2345", "VID: 2345\n"},
    {"Hex16BeyondThirtyTwoBits", "[S]\nVID=123456789ABCDEF\n", "VID", Hex16, 0, "cdef",
     "VID: cdef\n"},
    {"Hex16PrefixWithoutDigitReadsZero", "[S]\nVID=0xZ\n", "VID", Hex16, 0, "0", "VID: 0\n"},
    {"Hex16NoDigitsKeepsValue", "[S]\nVID=G1\n", "VID", Hex16, 0, "7777", "VID: 7777\n"},
    {"Hex16StopsAtOtherCharacter", "[S]\nPID=04_57\n", "PID", Hex16, 0, "4", "PID: 4\n"},
    {"WordStopsAtSpace", "[S]\nHub_FW = A B.BIN\n", "Hub_FW", Word, 0, "A", "Hub_FW: A\n"},
    {"WordStopsAtTab", "[S]\nHub_FW=A.BIN\tnote\n", "Hub_FW", Word, 0, "A.BIN", "Hub_FW: A.BIN\n"},
    {"WordEmptyKeepsValue", "[S]\nHub_FW=   \n", "Hub_FW", Word, 0, "keep", "Hub_FW: keep\n"},
    {"WordLongest", "[S]\nW=" + Long197 + "\n", "W", Word, 0, Long197, "W: " + Long197 + "\n"},
    {"WordCopiesCrAndPunctuation", "[S]\nHub_FW=A;B,C\rD\n", "Hub_FW", Word, 0, "A;B,C",
     "Hub_FW: A;B,C\n"},
    {"Dec32Plain", "[S]\nCount=123456\n", "Count", Dec32, 0, "123456", "Count: 123456\n"},
    {"Dec32Negative", "[S]\nCount=-5\n", "Count", Dec32, 0, "-5", "Count: -5\n"},
    {"Dec32KeepsLow32Bits", "[S]\nCount=4294967297\n", "Count", Dec32, 0, "1", "Count: 1\n"},
    {"Dec32NoDigitsKeepsValue", "[S]\nCount=x\n", "Count", Dec32, 0, "77", "Count: 77\n"},
    {"Dec32Missing", "[S]\nOther=1\n", "Count", Dec32, 1, "77", ""},
    // keys
    {"KeyMatchesAsSubstring", "[S]\nHub_FW=VID_A.BIN\nVID=5A3C\n", "VID", Hex16, 0, "7777",
     "VID: 7777\n"},
    {"KeyInsideLongerName", "[S]\nMyHubNumber=5\n", "HubNum", Dec8, 0, "5", "HubNum: 5\n"},
    {"KeyAfterEqual", "[S]\nX=HubNum\nHubNum=3\n", "HubNum", Dec8, 0, "7", "HubNum: 7\n"},
    {"KeyIsCaseSensitive", "[S]\nhubnum=5\n", "HubNum", Dec8, 1, "7", ""},
    {"CommentLookingLineIsKeyLine", "[S]\n;HubNum=3\n", "HubNum", Dec8, 0, "3", "HubNum: 3\n"},
    {"FirstMatchWins", "[S]\nHubNum=1\nHubNum=2\n", "HubNum", Dec8, 0, "1", "HubNum: 1\n"},
    {"ValueAfterFirstEqual", "[S]\nHubNum==4\n", "HubNum", Dec8, 0, "7", "HubNum: 7\n"},
    {"LineWithoutEqualIgnored", "[S]\nHubNum 6\nHubNum=4\n", "HubNum", Dec8, 0, "4", "HubNum: 4\n"},
    // sections
    {"SectionMissing", "[T]\nHubNum=4\n", "HubNum", Dec8, 1, "7", ""},
    {"HeaderWithSurroundingText", "  [S]   ; module switches\nHubNum=4\n", "HubNum", Dec8, 0, "4",
     "HubNum: 4\n"},
    {"HeaderOtherCaseNotFound", "[s]\nHubNum=4\n", "HubNum", Dec8, 1, "7", ""},
    {"HeaderLineNotReadForKeys", "[S] HubNum=5\nX=1\n", "HubNum", Dec8, 1, "7", ""},
    {"LinesBeforeHeaderSkipped", "HubNum=9\n[S]\nHubNum=4\n", "HubNum", Dec8, 0, "4",
     "HubNum: 4\n"},
    {"NextSectionEnds", "[S]\nA=1\n[T]\nHubNum=4\n", "HubNum", Dec8, 1, "7", ""},
    {"SecondSameSectionIgnored", "[S]\nA=1\n[T]\n[S]\nHubNum=5\n", "HubNum", Dec8, 1, "7", ""},
    {"BracketInValueEndsSection", "[S]\nName=HUB[1]\nHubNum=3\n", "HubNum", Dec8, 1, "7", ""},
    {"BracketInKeyLineNotApplied", "[S]\nHubNum=3 [x]\n", "HubNum", Dec8, 1, "7", ""},
    {"BracketWithoutEqualEnds", "[S]\nnote ]][ here\nHubNum=3\n", "HubNum", Dec8, 1, "7", ""},
    // lines
    {"LongLineSecondPieceIsLine", "[S]\nX=" + Long197 + "HubNum=8\n", "HubNum", Dec8, 0, "8",
     "HubNum: 8\n"},
    {"LongLineNumberCutAtPiece", "[S]\nHubNum=" + std::string(190, '0') + "123\n", "HubNum", Dec8,
     0, "12", "HubNum: 12\n"},
    {"BracketInSecondPieceEnds", "[S]\nX=" + Long197 + "[\nHubNum=4\n", "HubNum", Dec8, 1, "7", ""},
    {"LineOfExactly199", "[S]\nX=" + Long197 + "\nHubNum=4\n", "HubNum", Dec8, 0, "4",
     "HubNum: 4\n"},
    {"CrLfLines", "[S]\r\nHub_FW=A.BIN\r\n", "Hub_FW", Word, 0, "A.BIN", "Hub_FW: A.BIN\n"},
    {"CrLfHex", "[S]\r\nVID=5A3C\r\n", "VID", Hex16, 0, "5a3c", "VID: 5a3c\n"},
    {"LoneCrKept", "[S]\nX=1\rHubNum=4\n", "HubNum", Dec8, 0, "1", "HubNum: 1\n"},
    {"CtrlZEndsFile", "[S]\nA=1\x1AHubNum=4\n", "HubNum", Dec8, 1, "7", ""},
    {"CtrlZLineBeforeKey", "[S]\n\x1A\nHubNum=4\n", "HubNum", Dec8, 1, "7", ""},
    {"CtrlZAfterValue", "[S]\nHubNum=4\x1A\n", "HubNum", Dec8, 0, "4", "HubNum: 4\n"},
    {"NoFinalLineFeed", "[S]\nHub_FW=A.BIN", "Hub_FW", Word, 0, "A.BIN", "Hub_FW: A.BIN\n"},
    {"NulEndsLineText", std::string("[S]\nHub\0Num=4\nHubNum=5\n", 23), "HubNum", Dec8, 0, "5",
     "HubNum: 5\n"},
    {"EmptyFile", "", "HubNum", Dec8, 1, "7", ""},
};

// A destination between guard fields of its own type that no store may touch.
template <class T> struct Guarded {
  // The guards have the type of the field, so no padding lies between them and the first byte
  // written past either end of the field lands in a guard.
  T Before[8];
  T Field;
  T After[8];
};

// The text reader needs an array as destination, so the guards are char arrays here. With char
// members there is again no padding.
struct GuardedWord {
  char Before[16];
  char Field[IniLineSize];
  char After[16];
};

// Overwrites the whole object, the field included, so the start value has to be stored after this
// call.
template <class G> void FillGuards(G& g) { std::memset(&g, 0xA5, sizeof g); }

// Looks at the object as raw bytes, which lets one function serve numbers and text alike. A stray
// write goes unnoticed only if it happens to store 0xA5.
template <class G> bool GuardsKept(const G& g) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&g);
  const auto* field = reinterpret_cast<const unsigned char*>(&g.Field);
  for (size_t i = 0; i < sizeof g; ++i) {
    // For a uint16_t field the object has 34 bytes: 0 to 15 and 18 to 33 are guards, and 16 and 17
    // are skipped because the reader may change them.
    bool inField = bytes + i >= field && bytes + i < field + sizeof g.Field;
    if (!inField && bytes[i] != 0xA5) return false;
  }
  return true;
}

// Calls the typed reader of the case; the destination's text afterwards.
template <class T>
std::string ReadNumber(const KeyCase& c, T start, int& result, bool& guardsKept) {
  Guarded<T> g;
  FillGuards(g);
  g.Field = start;
  SettingsFile file;
  // The type of g.Field selects the overload, so T alone decides whether the value is read as
  // decimal or hexadecimal and how many bits are kept.
  result = GetIniKeyValue(c.key, file, "[S]", g.Field);
  guardsKept = GuardsKept(g);
  // Among the types used here only uint16_t has two bytes, so this picks out the Hex16 cases.
  if constexpr (sizeof(T) == 2) return Hex(g.Field);
  // A uint8_t is promoted to int here, so 255 becomes "255" and not a single character.
  return std::to_string(g.Field);
}

std::string ReadWord(const KeyCase& c, int& result, bool& guardsKept) {
  GuardedWord g;
  FillGuards(g);
  // The added 1 copies the terminating NUL too. Without it the text would run on into the 0xA5
  // filling.
  std::memcpy(g.Field, StartWord, std::strlen(StartWord) + 1);
  SettingsFile file;
  result = GetIniKeyValue(c.key, file, "[S]", g.Field);
  guardsKept = GuardsKept(g);
  // The conversion to std::string copies up to the first NUL before g goes out of scope.
  return g.Field;
}

// Joining the fixture with the parameter interface gives these cases the same file, log and
// console helpers that the TEST_F tests below use.
class GetIniKeyValueTest : public SettingsTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(GetIniKeyValueTest, ReadsKey) {
  const KeyCase& c = GetParam();
  SetSettings(c.text);
  // Neither -1 nor false is a value that passes, so a reader that was not called cannot look like
  // a success.
  int result = -1;
  bool guardsKept = false;
  std::string stored;
  if (c.type == Dec8)
    stored = ReadNumber(c, StartDec8, result, guardsKept);
  else if (c.type == Hex16)
    stored = ReadNumber(c, StartHex16, result, guardsKept);
  else if (c.type == Dec32)
    stored = ReadNumber(c, StartDec32, result, guardsKept);
  else
    stored = ReadWord(c, result, guardsKept);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(stored, c.stored);
  // The whole log is compared, so a line logged twice or a line for a key not found fails the case
  // as well.
  EXPECT_EQ(Log(), c.log);
  EXPECT_TRUE(guardsKept) << "a byte beside the field was written";
}

INSTANTIATE_TEST_SUITE_P(Grammar, GetIniKeyValueTest, testing::ValuesIn(KeyCases),
                         [](const testing::TestParamInfo<KeyCase>& tc) {
                           // The name becomes part of the test name, as in
                           // Grammar/GetIniKeyValueTest.ReadsKey/Dec8Plain, so it must be unique
                           // in the table and hold only letters, digits and underscores.
                           return std::string(tc.param.name);
                         });

TEST_F(SettingsTest, GetIniKeyValueMissingFileIsReported) {
  RemoveSettings();
  uint8_t value = 3;
  // Capturing starts before either SettingsFile exists, so the messages are caught whether they
  // come from opening the object or from the read.
  CaptureConsole();
  SettingsFile settings;
  SettingsFile other("Other.ini");
  // A missing file gives the same result as a missing key. Only the console message, which carries
  // the file name, tells the two apart.
  EXPECT_EQ(GetIniKeyValue("HubNum", settings, "[S]", value), 1);
  EXPECT_EQ(GetIniKeyValue("HubNum", other, "[S]", value), 1);
  EXPECT_EQ(Console(), "!!!Error Setting.ini not fopen!\n!!!Error Other.ini not fopen!\n");
  EXPECT_EQ(value, 3);
}

TEST_F(SettingsTest, GetIniKeyValueUsesTheNamedFile) {
  SetSettings("[S]\nHubNum=1\n");
  // Both files hold the same section and key with different numbers, and value starts at 0, so a 2
  // can only come from Other.ini.
  PutFile("Other.ini", "[S]\nHubNum=2\n");
  uint8_t value = 0;
  SettingsFile other("Other.ini");
  EXPECT_EQ(GetIniKeyValue("HubNum", other, "[S]", value), 0);
  EXPECT_EQ(value, 2);
}

// A section header longer than any line can never be found.
TEST_F(SettingsTest, GetIniKeyValueHeaderLongerThanLine) {
  // The file does contain this header exactly, but its 252 characters exceed a piece of 199, so no
  // single piece holds all of it and the section is not found.
  std::string header(252, 'H');
  header.front() = '[';
  header.back() = ']';
  SetSettings(header + "\nHubNum=4\n");
  uint8_t value = 7;
  SettingsFile file;
  EXPECT_EQ(GetIniKeyValue("HubNum", file, header.c_str(), value), 1);
  EXPECT_EQ(value, 7);
}

// Binary and very large files are read to their end without harm.
TEST_F(SettingsTest, GetIniKeyValueBinaryAndHugeFiles) {
  std::string binary = "[S]\n";
  for (int i = 0; i < 256 * 64; ++i) {
    // As 37 is odd, 256 steps in a row run through every byte value once, and the loop makes 64
    // such rounds. Neighbouring bytes differ by 37 modulo 256 while "H" and "u" differ by 45, so
    // Hub_FW cannot turn up by chance.
    char c = static_cast<char>((i * 37 + 11) % 256);
    // A 0x1A byte would count as the end of the file, and what follows it would not be read.
    binary += c == 0x1A ? '\0' : c;
  }
  SetSettings(binary);
  char word[IniLineSize] = "keep";
  SettingsFile binaryFile;
  EXPECT_EQ(GetIniKeyValue("Hub_FW", binaryFile, "[S]", word), 1);

  // The 8388608 letters form one line without equal sign or bracket. It is passed over in pieces,
  // the section stays open, and the key is found on the last line, which has no line feed.
  std::string huge = "[S]\n" + std::string(size_t{8} * 1024 * 1024, 'A') + "\nHub_FW=Z.BIN";
  SetSettings(huge);
  SettingsFile hugeFile;
  EXPECT_EQ(GetIniKeyValue("Hub_FW", hugeFile, "[S]", word), 0);
  EXPECT_STREQ(word, "Z.BIN");
}

} // namespace
} // namespace settingstest
