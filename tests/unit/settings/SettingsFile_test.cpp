// Setting.ini as one run reads it: read once and served from memory, a
// missing file missing for the whole run, the pieces and their line numbers,
// and what the observer is told.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "core/Writers.h"
#include "settings/Settings.h"

namespace settingstest {
namespace {

// The text serves two loaders: LoadIniSetting uses the first two sections, LoadHubSetting the
// third. Two hubs with different nodes make a wrong or partial chain visible.
const std::string Station = "[Misc]\nFWCompare=1\n[TargetID_U2]\n5A3C0457=1234\n"
                            "[HUBModule]\nHUBNumber=2\nNO.1HUBWantUpdateBinFile=A.BIN\n"
                            "NO.2HUBDepth=1\nNO.2HUBConnectionPortIndex=3\n"
                            "NO.2HUBWantUpdateBinFile=B.BIN\n";

// The run reads the file at its first read; later loaders are served from
// what was read, whatever happens to the file meanwhile.
TEST_F(SettingsTest, ReadOncePerRun) {
  SetSettings(Station);
  HubContext ctx{};
  // This first load reads the file and leaves its contents with the context, which is why the same
  // ctx must be handed to the loads below.
  EXPECT_EQ(LoadIniSetting(ctx), 1);
  RemoveSettings();
  EXPECT_EQ(LoadHubSetting(ctx), 1);
  EXPECT_EQ(ChainOf(ctx.AppSettings), (std::vector<Node>{{0, 0, "A.BIN"}, {1, 3, "B.BIN"}}));
  // The new file asks for one hub. Getting 2 again shows that the second load of the chain did not
  // go back to the disk either.
  SetSettings("[HUBModule]\nHUBNumber=1\n");
  EXPECT_EQ(LoadHubSetting(ctx), 1);
  EXPECT_EQ(ctx.AppSettings.HUBNumber, 2);
}

// A file missing at the run's first read stays missing: every loader reports
// it as it always did, also when the file appears later in the run.
TEST_F(SettingsTest, MissingFileStaysMissingForTheRun) {
  RemoveSettings();
  // The failed read is remembered in this object. Sharing it with the context below makes all the
  // loaders part of the same run.
  auto settings = std::make_shared<SettingsFile>();
  CaptureConsole();
  LoadMsgSetting(*settings);
  // From here on the file exists and is valid, so each failure that follows can only come from the
  // remembered state.
  SetSettings(Station);
  HubContext ctx{};
  ctx.Settings = settings;
  EXPECT_EQ(LoadIniSetting(ctx), 0);
  EXPECT_EQ(LoadHubSetting(ctx), 0);
  ctx.AppSettings.ModuleTotalNumber = 1;
  EXPECT_EQ(LoadModuleTypeIniSetting(ctx), 0);
  // GetIniKeyValue reports failure with 1 and success with 0, the reverse of the loaders. On
  // failure the caller's value is left alone, so 5 must survive.
  uint8_t value = 5;
  EXPECT_EQ(GetIniKeyValue("HUBNumber", *settings, "[HUBModule]", value), 1);
  // One message per call, in call order: the loaders for the hub chain and the modules say "not
  // found", the other three calls "not fopen".
  EXPECT_EQ(Console(), "!!!Error Setting.ini not fopen!\n!!!Error Setting.ini not fopen!\n"
                       "!!!Error Setting.ini not found!\n!!!Error Setting.ini not found!\n"
                       "!!!Error Setting.ini not fopen!\n");
  EXPECT_EQ(value, 5);
  EXPECT_EQ(FunctionType, 0);
}

// Builds the node keys for a chain of the given length, without the HUBNumber line. The first hub
// gets only a file name. Depth and port follow from the remainders by 5 and 7, so neighbouring
// nodes differ and a mixed-up answer is noticed.
std::string FullChain(int hubs) {
  std::string text;
  // For hub 40 the longest text is 46 characters, the depth and port lines together, so 96 leaves
  // ample room.
  char line[96];
  for (int n = 1; n <= hubs; ++n) {
    if (n >= 2) {
      (void)std::snprintf(line, sizeof line, "NO.%dHUBDepth=%d\nNO.%dHUBConnectionPortIndex=%d\n",
                          n, n % 5, n, n % 7);
      text += line;
    }
    (void)std::snprintf(line, sizeof line, "NO.%dHUBWantUpdateBinFile=H%d.BIN\n", n, n);
    text += line;
  }
  return text;
}

// Repeated HUBNumber lines rebuild the chain from answers already found:
// each line logs what a single line logs, and the chain is the same.
TEST_F(SettingsTest, RepeatedHubNumberLinesAnswerAsOne) {
  const std::string chain = FullChain(40);
  PrintshowMsg = true;
  SetSettings("[HUBModule]\nHUBNumber=40\n" + chain);
  {
    // A context of its own, gone at the end of this block, so the second load below reads the
    // rewritten file and not this one's contents.
    HubContext once{};
    EXPECT_EQ(LoadHubSetting(once), 1);
  }
  std::string one = Log();
  // rfind with position 0 tests whether the log starts with this line. It must hold before the
  // line is cut off to get the block that one HUBNumber line logs.
  ASSERT_EQ(one.rfind("1.4 LoadHubSetting()\n", 0), 0u);
  std::string block = one.substr(std::string("1.4 LoadHubSetting()\n").size());
  // The log grows from load to load, so it is deleted here and the comparison below sees only the
  // entries of the repeated run.
  ASSERT_EQ(std::remove(PathOf("debug_UI.log").c_str()), 0);

  std::string repeated = "[HUBModule]\n";
  for (int i = 0; i < 20; ++i)
    repeated += "HUBNumber=40\n";
  SetSettings(repeated + chain);
  HubContext ctx{};
  EXPECT_EQ(LoadHubSetting(ctx), 1);
  std::string expected = "1.4 LoadHubSetting()\n";
  // The opening line of the loader appears once, but the block appears twenty times: answers taken
  // from memory are logged again in full.
  for (int i = 0; i < 20; ++i)
    expected += block;
  EXPECT_EQ(Log(), expected);
  std::vector<Node> nodes = ChainOf(ctx.AppSettings);
  ASSERT_EQ(nodes.size(), 40u);
  // For hub 40, 40 % 5 gives depth 0 and 40 % 7 gives port 5.
  EXPECT_EQ(nodes[39], (Node{0, 5, "H40.BIN"}));
}

// --- the pieces and their lines ---

struct PieceView {
  std::string Text;
  // Counted from 1 in the file, so pieces cut from one line share the number.
  uint32_t Line;
  // True when the text of the line goes on in the next piece; the last piece of a long line is not
  // marked.
  bool Cut;
  bool operator==(const PieceView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PieceView& p) {
  return os << "{\"" << p.Text << "\", line " << p.Line << (p.Cut ? ", cut}" : "}");
}

// Writes the text to a file and loads it through its own SettingsFile. A failed load also yields
// an empty list, so an empty result alone does not tell the two apart.
std::vector<PieceView> PiecesOf(const std::string& text) {
  testfiles::WriteBytes("Pieces.ini", text);
  SettingsFile file("Pieces.ini");
  std::vector<PieceView> pieces;
  if (!LoadSettingsFile(file)) return pieces;
  for (size_t i = 0; i < file.Pieces.size(); ++i)
    pieces.push_back({IniPieceText(file, i), file.Pieces[i].Line, file.Pieces[i].Cut});
  return pieces;
}

// A piece holds up to 199 characters. "V=" with 250 letters makes 252: the first piece takes "V="
// and 197 letters, the second the remaining 53. The text with control characters is given its
// length, 22, because the NUL would otherwise end it early, and its literal is split after \x1A so
// that the F behind it is not read as another hex digit.
TEST_F(SettingsTest, PiecesKeepTheLinesOfTheFile) {
  const std::string x199(199, 'x');
  const std::string y250(250, 'y');
  EXPECT_EQ(PiecesOf("[S]\r\nA=1\r\n\r\nB=2"),
            (std::vector<PieceView>{
                {"[S]", 1, false}, {"A=1", 2, false}, {"", 3, false}, {"B=2", 4, false}}));
  // A long line is cut into pieces of one line; a line of exactly 199
  // characters leaves only its LF, which cuts nothing.
  EXPECT_EQ(PiecesOf("V=" + y250 + "\n" + x199 + "\nC=3\n"),
            (std::vector<PieceView>{{"V=" + y250.substr(0, 197), 1, true},
                                    {y250.substr(197), 1, false},
                                    {x199, 2, false},
                                    {"", 2, false},
                                    {"C=3", 3, false}}));
  // A lone CR stays in its line; a NUL ends a piece's text; Ctrl-Z ends the file.
  EXPECT_EQ(PiecesOf(std::string("A=1\rB=2\nC\0D=4\nE=5\x1A"
                                 "F=6\n",
                                 22)),
            (std::vector<PieceView>{{"A=1\rB=2", 1, false}, {"C", 2, false}, {"E=5", 3, false}}));
  // An empty file has no pieces at all, not one empty piece.
  EXPECT_EQ(PiecesOf(""), std::vector<PieceView>{});
}

// --- the observer ---

struct Event {
  std::string What; // consult, answer, number
  std::string Section;
  std::string Key; // "-" for none
  // A consult records four lines: the header, the first and last line looked at, and the line that
  // ends the section. The other events record one. 0 stands for a line that does not exist.
  std::vector<uint32_t> Lines;
  // For an answer this is the value, with " cut" if its line went on. For a number it is the text,
  // the width with s or u for signed or unsigned, and the value stored.
  std::string Detail;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  os << "{" << e.What << " " << e.Section << " " << e.Key << " [";
  for (uint32_t l : e.Lines)
    os << " " << l;
  return os << " ] " << e.Detail << "}";
}

// Turns each callback into an Event made of strings, so the records stay valid after the callback
// returns and a whole run can be compared with one list.
struct Recorder : IniObserver {
  std::vector<Event> Events;
  // Target sections are consulted without a key, and building a std::string from a null pointer is
  // undefined, hence the "-".
  static std::string Name(const char* key) { return key ? key : "-"; }
  void Consulted(const IniConsult& c) override {
    Events.push_back({"consult",
                      c.Section,
                      Name(c.Key),
                      {c.HeaderLine, c.FirstLine, c.LastLine, c.EndLine},
                      ""});
  }
  void Answered(const IniAnswer& a) override {
    Events.push_back(
        {"answer", a.Section, Name(a.Key), {a.Line}, std::string(a.Value) + (a.Cut ? " cut" : "")});
  }
  void NumberRead(const IniNumberRead& n) override {
    // The text is taken with its length, so only the characters of the number are recorded and not
    // the rest of the line.
    std::string detail = std::string(n.Text, n.Length) + " " + std::to_string(n.Bits) +
                         (n.Signed ? "s" : "u") + " -> " + std::to_string(n.Stored);
    // " unread" marks a value without digits, where nothing new was stored; " beyond" marks a
    // number too large or too small for its field.
    if (!n.Read) detail += " unread";
    if (!n.Fits) detail += " beyond";
    Events.push_back({"number", n.Section, Name(n.Key), {n.Line}, detail});
  }
};

TEST_F(SettingsTest, ObserverSeesKeyLookups) {
  SetSettings("[S]\nHub_FW=VID_A.BIN\nVID=5A3C\nHubNum=300\nnote\n[T]\nPID=1\n");
  Recorder recorder;
  SettingsFile file(SettingFileName, &recorder);
  uint16_t vid = 0;
  uint8_t hubNum = 0;
  uint16_t pid = 0;
  // The return value tells whether the key was found, not whether a number was read: "VID_A.BIN"
  // does not start with a hex digit, so the call succeeds and vid stays 0.
  EXPECT_EQ(GetIniKeyValue("VID", file, "[S]", vid), 0);
  // 300 does not fit into 8 bits, and the low byte, 300 - 256 = 44, is stored.
  EXPECT_EQ(GetIniKeyValue("HubNum", file, "[S]", hubNum), 0);
  EXPECT_EQ(GetIniKeyValue("PID", file, "[S]", pid), 1);
  EXPECT_EQ(GetIniKeyValue("PID", file, "[U]", pid), 1);
  EXPECT_EQ(GetIniKeyValue("VID", file, "[S]", vid), 0); // answered again from memory
  const std::vector<Event> expected = {
      // The earlier line holding "VID" shadows the VID line.
      {"consult", "[S]", "VID", {1, 2, 2, 6}, ""},
      {"answer", "[S]", "VID", {2}, "VID_A.BIN"},
      {"number", "[S]", "VID", {2}, " 16u -> 0 unread"},
      {"consult", "[S]", "HubNum", {1, 2, 4, 6}, ""},
      {"answer", "[S]", "HubNum", {4}, "300"},
      {"number", "[S]", "HubNum", {4}, "300 8u -> 44 beyond"},
      // Not found: the whole section up to the '[' of line 6.
      {"consult", "[S]", "PID", {1, 2, 5, 6}, ""},
      {"consult", "[U]", "PID", {0, 0, 0, 0}, ""},
      {"consult", "[S]", "VID", {1, 2, 2, 6}, ""},
      {"answer", "[S]", "VID", {2}, "VID_A.BIN"},
      {"number", "[S]", "VID", {2}, " 16u -> 0 unread"},
  };
  EXPECT_EQ(recorder.Events, expected);
}

TEST_F(SettingsTest, ObserverSeesCutValues) {
  // The line is longer than one piece. "Hub_FW=" takes 7 of the 199 characters, which leaves 192
  // for the value.
  const std::string longName(230, 'N');
  SetSettings("[S]\nHub_FW=" + longName + "\n");
  Recorder recorder;
  SettingsFile file(SettingFileName, &recorder);
  char word[IniLineSize];
  EXPECT_EQ(GetIniKeyValue("Hub_FW", file, "[S]", word), 0);
  // A text value causes a consult and an answer but no number event. The count is asserted because
  // Events[1] is read next.
  ASSERT_EQ(recorder.Events.size(), 2u);
  EXPECT_EQ(recorder.Events[1],
            (Event{"answer", "[S]", "Hub_FW", {2}, longName.substr(0, 192) + " cut"}));
}

// The loaders report what they apply, in the order they apply it.
TEST_F(SettingsTest, ObserverSeesTheLoaders) {
  SetSettings("junk\n[Misc]\nFunctionType=4294967297\nFWCompare=-1\nOther=1\n"
              "[TargetID_U3]\n12345678=1ABCD\n5A3C0457 = 12\n");
  Recorder recorder;
  auto settings = std::make_shared<SettingsFile>(SettingFileName, &recorder);
  // The calls follow the order of a run, and both use the same object, so one recorder collects
  // the events of both loaders in sequence.
  LoadMsgSetting(*settings);
  EXPECT_EQ(FunctionType, 1);
  HubContext ctx{};
  ctx.Settings = settings;
  EXPECT_EQ(LoadIniSetting(ctx), 1);
  const std::vector<Event> expected = {
      {"consult", "[Misc]", "ReturnLog", {2, 3, 5, 6}, ""},
      {"consult", "[Misc]", "FunctionType", {2, 3, 5, 6}, ""},
      {"answer", "[Misc]", "FunctionType", {3}, "4294967297"},
      {"number", "[Misc]", "FunctionType", {3}, "4294967297 32s -> 1 beyond"},
      {"consult", "[Misc]", "WantUpdateHUBName", {2, 3, 5, 6}, ""},
      {"consult", "[Misc]", "FWCompare", {2, 3, 5, 6}, ""},
      {"consult", "[Misc]", "SPIShareType", {2, 3, 5, 6}, ""},
      {"consult", "[Misc]", "ModuleType", {2, 3, 5, 6}, ""},
      {"consult", "[Misc]", "ModuleTotalNumber", {2, 3, 5, 6}, ""},
      {"answer", "[Misc]", "FWCompare", {4}, "-1"},
      {"number", "[Misc]", "FWCompare", {4}, "-1 8u -> 255 beyond"},
      {"consult", "[TargetID_U2]", "-", {0, 0, 0, 0}, ""},
      {"consult", "[TargetID_U3]", "-", {6, 7, 8, 0}, ""},
      {"answer", "[TargetID_U3]", "-", {7}, "1ABCD"},
      {"number", "[TargetID_U3]", "TargetId", {7}, "12345678 32u -> 305419896"},
      {"number", "[TargetID_U3]", "TarHeader", {7}, "1ABCD 16u -> 43981 beyond"},
      // The space before '=' stops the scan: the header is not read.
      {"answer", "[TargetID_U3]", "-", {8}, " 12"},
      {"number", "[TargetID_U3]", "TargetId", {8}, "5A3C0457 32u -> 1513882711"},
      {"number", "[TargetID_U3]", "TarHeader", {8}, " 16u -> 43981 unread"},
  };
  EXPECT_EQ(recorder.Events, expected);
}

// One number text, the base to scan it in, and the width and sign of the field that should hold
// it.
struct FitCase {
  const char* text;
  bool hex;
  int bits;
  bool isSigned;
  bool fits;
};

TEST(IniNumberFits, ByFieldWidth) {
  // The rows stand on both sides of a limit. The signed range is uneven: -2147483648 fits into 32
  // bits but 2147483648 does not. The value decides and not its spelling, so "-0" fits an unsigned
  // field, leading zeros do no harm, and "abc", which has no digits, counts as fitting.
  const FitCase cases[] = {
      {"255", false, 8, false, true},
      {"256", false, 8, false, false},
      {"-0", false, 8, false, true},
      {"-1", false, 8, false, false},
      {"FFFF", true, 16, false, true},
      {"10000", true, 16, false, false},
      {"2147483647", false, 32, true, true},
      {"2147483648", false, 32, true, false},
      {"-2147483648", false, 32, true, true},
      {"-2147483649", false, 32, true, false},
      {"4294967295", false, 32, false, true},
      {"4294967296", false, 32, false, false},
      {"FFFFFFFF", true, 32, false, true},
      {"1FFFFFFFF", true, 32, false, false},
      {"000000000000000000001", false, 8, false, true},
      {"abc", false, 8, false, true},
  };
  for (const FitCase& c : cases) {
    // Scanning and judging are separate steps: one scan result carries no field width, which is
    // why the width and sign are passed only to IniNumberFits.
    IniNumberScan scan = c.hex ? ScanIniHex(c.text) : ScanIniDecimal(c.text);
    EXPECT_EQ(IniNumberFits(scan, c.bits, c.isSigned), c.fits) << c.text;
  }
}

} // namespace
} // namespace settingstest

namespace settingstest {
namespace {

// What stands under the name Setting.ini when the run reads it.
enum class Standing { Pipe, LinkToZero, PastTheBound };

struct NoDiskFileRow {
  const char* label;
  Standing standing;
};

const NoDiskFileRow NoDiskFileRows[] = {
    {"pipe", Standing::Pipe},
    {"linkToDevZero", Standing::LinkToZero},
    {"pastTheBound", Standing::PastTheBound},
};

class SettingsNoDiskFile : public SettingsTest,
                           public testing::WithParamInterface<NoDiskFileRow> {};

// A Setting.ini that is no disk file, or longer than the most that is read,
// reads as the missing file at once: never a wait on a pipe's writer, never
// a read without end.
TEST_P(SettingsNoDiskFile, ReadsAsTheMissingFile) {
  RemoveSettings();
  switch (GetParam().standing) {
  case Standing::Pipe:
    ASSERT_EQ(mkfifo("Setting.ini", 0644), 0);
    break;
  case Standing::LinkToZero:
    ASSERT_EQ(symlink("/dev/zero", "Setting.ini"), 0);
    break;
  case Standing::PastTheBound:
    SetSettings("[Misc]\nFWCompare=1\n" + std::string(size_t{64} * 1024 * 1024, 'A'));
    break;
  }
  SettingsFile file;
  CaptureConsole();
  auto start = std::chrono::steady_clock::now();
  LoadMsgSetting(file);
  uint8_t value = 5;
  EXPECT_EQ(GetIniKeyValue("FWCompare", file, "[Misc]", value), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(Console(), "!!!Error Setting.ini not fopen!\n!!!Error Setting.ini not fopen!\n");
  EXPECT_EQ(value, 5);
}

INSTANTIATE_TEST_SUITE_P(Standings, SettingsNoDiskFile, testing::ValuesIn(NoDiskFileRows),
                         [](const auto& tc) { return std::string(tc.param.label); });

} // namespace
} // namespace settingstest
