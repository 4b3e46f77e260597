// The observer of the image choice: for each decision the choice takes, the
// call the observer gets, in order; and the choice's outputs are the same
// with an observer as without one.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

using fwtest::ChainNode;
using fwtest::MakeHub;
using imagebuilder::Image;

namespace {

using enum BinFileStatus;

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
Format(const char* format, ...) {
  // vsnprintf cuts a longer line off and still ends it with a null. The longest expected line
  // holds LongName twice, a little over 500 characters, and fits.
  char line[1000];
  va_list args;
  va_start(args, format);
  (void)std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// Every call as one line of text.
class Recorder : public ImageChoiceObserver {
public:
  bool quiet = false;
  std::vector<std::string> calls;

  bool ConsoleMessages() const override { return !quiet; }
  // A hub that matches no target is told as entry -1 with TarHeader 0000. Target entries count
  // from 0.
  void Target(const HubInfo& hub, int entry, uint16_t tarHeader) override {
    Add(Format("target %04X:%04X entry %d TarHeader %04X", hub.VID, hub.PID, entry, tarHeader));
  }
  // Chain entries count from 1. The choice gives 0 when no entry fits the hub; the report also
  // gives 0 for a chain of one, where everyEntry is set and the name is left out.
  void Wanted(int chainEntry, const char* name, bool everyEntry) override {
    Add(Format("wanted chain %d '%s'%s", chainEntry, name, everyEntry ? " every entry" : ""));
  }
  // Starts with the pass, the folder entry, the name looked for and the verdict, then adds a part
  // only where it has something to tell. Rows compare whole lines, so a part that should be
  // missing is checked as well.
  void Image(const ImageLook& l) override {
    std::string line =
        Format("image %d %s as %s: %s", l.Pass, l.Entry, l.Name, ImageVerdictName(l.Verdict));
    if (*l.Path) line += Format(" path %s", l.Path);
    // These three verdicts fall on the name, the path or the opening of the file, so the line has
    // no header word to tell.
    if (l.Verdict != ImageVerdict::PathTooLong && l.Verdict != ImageVerdict::CannotOpen &&
        l.Verdict != ImageVerdict::NameMismatch)
      line += Format(" header %04X", l.FWHeader);
    if (l.CheckIspType) line += Format(" type %d", l.CheckIspType);
    // A version of 0 adds nothing to the line, so an accepted image without a version ends after
    // its header word.
    if (l.Version) line += Format(" version %04X", l.Version);
    if (l.FWHeader == 0x0D12 && l.Verdict == ImageVerdict::WrongVariant)
      line += Format(" option %02X 459 %d", l.OptionByte, l.FWHX459);
    if (l.Verdict == ImageVerdict::NoMarker)
      line += Format(" markers %04X %04X", l.BinVer1, l.BinVer2);
    if (l.Verdict == ImageVerdict::PdMismatch) line += Format(" pd %d", l.PdValue);
    calls.push_back(line);
  }
  // The versions are printed as they were compared, which may differ from what the hub holds: the
  // reorderedDigits row has a hub at 9013 and prints 0139. The number after the arrow is the
  // status that the choice then returns.
  void Comparison(const VersionComparison& c) override {
    Add(Format("compare %s hub %04X image %04X -> %d", CompareRuleName(c.Rule), c.CurrentHUBFWVer,
               c.BinFileFWVer, static_cast<int>(c.Status)));
  }
  void Outcome(const ChoiceOutcome& o) override {
    Add(Format("outcome %d %s '%s'", static_cast<int>(o.Status), ChoiceEndName(o.End), o.Path));
  }
  // CheckFWVersion ends with this call, GetBinFile with Outcome. 0 is success and 1 failure, and
  // success does not imply an image: skipName ends with 0 and an empty path.
  void ReportEnd(const ReportOutcome& o) override {
    Add(Format("report %d %s '%s'", static_cast<int>(o.Result), ChoiceEndName(o.End), o.Path));
  }

private:
  void Add(const std::string& line) { calls.push_back(line); }
};

struct NamedImage {
  std::string name;
  Image image;
};

struct ChoiceCase {
  const char* name;
  uint16_t tarHeader;
  HubInfo hub;
  // One entry makes the choice look at every folder entry. With more, the entry whose first two
  // numbers equal the hub's depth and port gives the wanted name; if none does, the choice ends
  // with noChainEntry.
  std::vector<ChainNode> chain;
  std::vector<NamedImage> images;
  // 0 leaves the comparison out, so a taken image gives status 1; 1 adds a compare line whose
  // status becomes the outcome.
  uint8_t fwCompare;
  std::vector<std::string> calls;
};

constexpr uint16_t QZ = 0x5A3C;

// Depth and port default to 0 and so match the chain entry {0, 0}. The version matters in rows
// that compare, and kt7746 is 1 just for the row that refuses an image over its PD value.
HubInfo Hub(uint8_t type, uint16_t fwVer = 0x0100, uint8_t depth = 0, uint8_t port = 0,
            uint8_t kt7746 = 0) {
  HubInfo hub = MakeHub(QZ, 0x0601, fwVer, type, depth, port);
  hub.KT7746Value = kt7746;
  return hub;
}
Image Kind(uint16_t header, uint8_t option = 0) { return Image(16).Header(header).Option(option); }

// The folder prefix takes 11 characters and the name 245 + 4 = 249, which makes 260.
const std::string LongName = std::string(245, 'L') + ".BIN"; // path of 260 characters

// Images are examined in order of name, not as listed: LongName comes before M.BIN because L sorts
// before M. A path too long or an unfit header lets the scan go on, and noImage ends a scan that
// took nothing. compare_version_word gets 0302 from 0300 and option byte 0x20, whose upper digit 2
// is added. compare_data_side expects 120F, not 1214: the upper digit F is not added to 0x05.
// compare_none tells 0000 for both versions although the hub holds 1234, and gives status 2.
const ChoiceCase Cases[] = {
    {"no_target",
     0x0531,
     MakeHub(0x1111, 0x2222, 0, 10),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x0531)}},
     0,
     {"target 1111:2222 entry -1 TarHeader 0000", "outcome 0 noTarget ''"}},
    {"no_chain_entry",
     0x0531,
     Hub(10, 0, 2, 7),
     {{0, 0, "A.BIN"}, {1, 1, "B.BIN"}},
     {{"A.BIN", Kind(0x0531)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 0 ''", "outcome 0 noChainEntry ''"}},
    {"skip_name",
     0x0531,
     Hub(10, 0, 1, 1),
     {{0, 0, "A.BIN"}, {1, 1, "x.bin"}},
     {},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 2 'x.bin'",
      "outcome 4 skipName ''"}},
    {"search_failed",
     0x0531,
     Hub(10),
     {{0, 0, ""}},
     {{"A.IMG", Kind(0x0531)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 1 '' every entry",
      "outcome 0 searchFailed ''"}},
    {"path_too_long_then_taken",
     0x0531,
     Hub(10),
     {{0, 0, ""}},
     {{"M.BIN", Kind(0x0531)}, {LongName, Kind(0x0531)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 1 '' every entry",
      "image 1 " + LongName + " as " + LongName + ": pathTooLong",
      "image 2 M.BIN as M.BIN: taken path .\\Binfile\\\\M.BIN header 0531 type 10",
      "outcome 1 taken '.\\Binfile\\\\M.BIN'"}},
    {"path_too_long",
     0x0531,
     Hub(10),
     {{0, 0, ""}},
     {{LongName, Kind(0x0531)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 1 '' every entry",
      "image 1 " + LongName + " as " + LongName + ": pathTooLong", "outcome 0 noImage ''"}},
    {"cannot_open_wanted",
     0x0531,
     Hub(10),
     {{0, 0, "W.BIN"}, {1, 1, "Z.BIN"}},
     {{"A.BIN", Kind(0x0531)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 1 'W.BIN'",
      "image 1 A.BIN as W.BIN: cannotOpen path .\\Binfile\\\\W.BIN", "outcome 0 cannotOpen ''"}},
    {"no_kind_and_not_for_target",
     0x0531,
     Hub(10),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x4242)}, {"B.BIN", Kind(0x0538)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 1 '' every entry",
      "image 1 A.BIN as A.BIN: noKind path .\\Binfile\\\\A.BIN header 4242",
      "image 2 B.BIN as B.BIN: notForTarget path .\\Binfile\\\\B.BIN header 0538",
      "outcome 0 noImage ''"}},
    {"wrong_variant",
     0x0D12,
     Hub(3),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x0D12, 0x08).Sig459(0x1000, 0xB770, 0x1000, 0xB770)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0D12", "wanted chain 1 '' every entry",
      "image 1 A.BIN as A.BIN: wrongVariant path .\\Binfile\\\\A.BIN header 0D12 option 08 459 1",
      "outcome 0 noImage ''"}},
    {"no_marker",
     0x0507,
     Hub(9),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x0507).Markers0507(0x00B3, 0x1234)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0507", "wanted chain 1 '' every entry",
      "image 1 A.BIN as A.BIN: noMarker path .\\Binfile\\\\A.BIN header 0507 markers 00B3 1234",
      "outcome 0 noImage ''"}},
    {"pd_mismatch",
     0x0518,
     Hub(11, 0, 0, 0, 1),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x0518).PdValue(0x1000, 0)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0518", "wanted chain 1 '' every entry",
      "image 1 A.BIN as A.BIN: pdMismatch path .\\Binfile\\\\A.BIN header 0518 pd 0",
      "outcome 0 noImage ''"}},
    // The wanted file is examined once per folder entry.
    {"wanted_file_per_entry",
     0x0531,
     Hub(10),
     {{0, 0, "W.BIN"}, {1, 1, "Z.BIN"}},
     {{"A.BIN", Kind(0x0531)}, {"W.BIN", Kind(0x0553)}},
     0,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 1 'W.BIN'",
      "image 1 A.BIN as W.BIN: notForTarget path .\\Binfile\\\\W.BIN header 0553",
      "image 2 W.BIN as W.BIN: notForTarget path .\\Binfile\\\\W.BIN header 0553",
      "outcome 0 noImage ''"}},
    // The comparison, one row per rule.
    {"compare_version_word",
     0x0D12,
     Hub(3, 0x0300),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x0D12, 0x20).Version0D12(0x0300, false)}},
     1,
     {"target 5A3C:0601 entry 0 TarHeader 0D12", "wanted chain 1 '' every entry",
      "image 1 A.BIN as A.BIN: taken path .\\Binfile\\\\A.BIN header 0D12 type 3",
      "compare versionWord hub 0300 image 0302 -> 1", "outcome 1 taken '.\\Binfile\\\\A.BIN'"}},
    {"compare_data_side",
     0x0545,
     Hub(13, 0x120F),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x0545, 0xF0).DataSideVersion(0x1000, 0x05, 0x12)}},
     1,
     {"target 5A3C:0601 entry 0 TarHeader 0545", "wanted chain 1 '' every entry",
      "image 1 A.BIN as A.BIN: taken path .\\Binfile\\\\A.BIN header 0545 type 13",
      "compare dataSide hub 120F image 120F -> 2", "outcome 2 taken '.\\Binfile\\\\A.BIN'"}},
    {"compare_reordered_digits",
     0x0D12,
     MakeHub(QZ, 0x0457, 0x9013, 1),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x0D12)}},
     1,
     {"target 5A3C:0457 entry 0 TarHeader 0D12", "wanted chain 1 '' every entry",
      "image 1 A.BIN as A.BIN: taken path .\\Binfile\\\\A.BIN header 0D12 type 1",
      "compare reorderedDigits hub 0139 image 0000 -> 3", "outcome 3 taken '.\\Binfile\\\\A.BIN'"}},
    {"compare_none",
     0x0531,
     Hub(10, 0x1234),
     {{0, 0, ""}},
     {{"A.BIN", Kind(0x0531)}},
     1,
     {"target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 1 '' every entry",
      "image 1 A.BIN as A.BIN: taken path .\\Binfile\\\\A.BIN header 0531 type 10",
      "compare none hub 0000 image 0000 -> 2", "outcome 2 taken '.\\Binfile\\\\A.BIN'"}},
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChoiceCalls : public fwtest::FirmwareTest, public testing::WithParamInterface<ChoiceCase> {
protected:
  void Stage(const ChoiceCase& c) {
    // The no_target row has a hub with VID 0x1111. Its target is registered under QZ:0601 instead,
    // so the target list is not empty and still holds no match.
    AddTarget(c.hub.VID == 0x1111 ? QZ : c.hub.VID, c.hub.VID == 0x1111 ? 0x0601 : c.hub.PID,
              c.tarHeader);
    SetChain(c.chain);
    ctx.AppSettings.FWCompare = c.fwCompare;
    for (const NamedImage& image : c.images)
      PutImage(image.name, image.image);
  }
};

TEST_P(ChoiceCalls, EachDecisionInOrder) {
  const ChoiceCase& c = GetParam();
  Stage(c);
  Recorder recorder;
  ImagePath path = {};
  CaptureConsole();
  BinFileStatus status = GetBinFile(ctx, c.hub, path, recorder);
  Console();
  EXPECT_EQ(c.calls, recorder.calls);
  ASSERT_FALSE(recorder.calls.empty());
  // Ties the returned status to the last call: "outcome " is 8 characters and the status one
  // digit, so 9 characters hold both. The check above is an ASSERT because back() on an empty
  // vector is undefined.
  EXPECT_EQ(Format("outcome %d", static_cast<int>(status)), recorder.calls.back().substr(0, 9));
}

// The same choice with and without an observer: the same status, path,
// console text and debug log.
TEST_P(ChoiceCalls, OutputsDoNotDependOnTheObserver) {
  const ChoiceCase& c = GetParam();
  Stage(c);
  ImagePath plainPath = {};
  CaptureConsole();
  BinFileStatus plain = GetBinFile(ctx, c.hub, plainPath);
  std::string plainConsole = Console();
  std::string plainLog = DebugLog();

  Recorder recorder;
  ImagePath observedPath = {};
  CaptureConsole();
  BinFileStatus observed = GetBinFile(ctx, c.hub, observedPath, recorder);
  std::string observedConsole = Console();
  EXPECT_EQ(plain, observed);
  EXPECT_STREQ(plainPath, observedPath);
  EXPECT_EQ(plainConsole, observedConsole);
  // The debug log is not cleared between the two runs, so after the second it must hold the first
  // run's text twice. For this reason plainLog is taken before the observed run.
  EXPECT_EQ(plainLog + plainLog, DebugLog());

  // A quiet observer takes the console messages instead.
  Recorder quiet;
  quiet.quiet = true;
  CaptureConsole();
  EXPECT_EQ(plain, GetBinFile(ctx, c.hub, observedPath, quiet));
  EXPECT_EQ("", Console());
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique, so a new row's name must keep to that.
std::string CaseName(const testing::TestParamInfo<ChoiceCase>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, ChoiceCalls, testing::ValuesIn(Cases), CaseName);

using ObserverCalls = fwtest::FirmwareTest;

// In module mode the configured version stands against 0.
TEST_F(ObserverCalls, ModuleRuleOfTheComparison) {
  AddTarget(QZ, 0x0601, 0x0531);
  SetChain({{0, 0, "M.BIN"}, {1, 2, "N.BIN"}});
  ctx.AppSettings.FWCompare = 1;
  ctx.AppSettings.ModuleType = 1;
  // Told as the image version 0042. The hub's own 0x0100 does not enter the comparison: 0000 is
  // told for it, and 0042 against 0 gives status 1.
  ctx.AppSettings.ModuleFWVer2 = 0x0042;
  PutImage("M.BIN", Kind(0x0531));
  PutImage("N.BIN", Kind(0x0531));
  Recorder recorder;
  ImagePath path = {};
  EXPECT_EQ(Found, GetBinFile(ctx, Hub(10, 0x0100, 1, 2), path, recorder));
  // Pass 1 stands at folder entry M.BIN but opens the wanted N.BIN. It is taken there, so no
  // second pass follows.
  EXPECT_EQ(
      (std::vector<std::string>{
          "target 5A3C:0601 entry 0 TarHeader 0531", "wanted chain 2 'N.BIN'",
          "image 1 M.BIN as N.BIN: taken path .\\Binfile\\\\N.BIN header 0531 type 10",
          "compare module hub 0000 image 0042 -> 1", "outcome 1 taken '.\\Binfile\\\\N.BIN'"}),
      recorder.calls);
}

// The target entry reported is the first of the hub's VID:PID.
TEST_F(ObserverCalls, FirstTargetEntryOfTheHub) {
  AddTarget(0x1111, 0x2222, 0x0538);
  AddTarget(QZ, 0x0601, 0x0531);
  // A second match with another header word: if the last match were used, the line would read
  // entry 2 TarHeader 0538.
  AddTarget(QZ, 0x0601, 0x0538);
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Kind(0x0531));
  Recorder recorder;
  ImagePath path = {};
  EXPECT_EQ(Found, GetBinFile(ctx, Hub(10), path, recorder));
  EXPECT_EQ("target 5A3C:0601 entry 1 TarHeader 0531", recorder.calls.front());
}

// The image version report: every folder entry, the reason for each, and
// the version taken.
TEST_F(ObserverCalls, ReportTellsEachEntry) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "C.BIN"}});
  PutImage("A.BIN", Kind(0x0D12).WordBE(4, 0x1000).WordLE(0x2FFA, 0x1234));
  PutImage("B.BIN", Kind(0x0531));
  PutImage("C.BIN", Kind(0x0507, 0x10).ReportVersion0507(2, 0x0201));
  PutImage("D.BIN", Kind(0x0553));
  Recorder recorder;
  uint16_t version = 0;
  EXPECT_EQ(ReportResult::Success, ChainEntryImageVersion(ctx, 2, &version, recorder));
  EXPECT_EQ(0x0202, version);
  EXPECT_EQ((std::vector<std::string>{
                "wanted chain 2 'C.BIN'", "image 1 A.BIN as A.BIN: nameMismatch",
                "image 2 B.BIN as B.BIN: nameMismatch",
                "image 3 C.BIN as C.BIN: taken path .\\Binfile\\\\C.BIN header 0507 version 0202",
                "report 0 taken '.\\Binfile\\\\C.BIN'"}),
            recorder.calls);

  Recorder first;
  EXPECT_EQ(ReportResult::Failure, ChainEntryImageVersion(ctx, 1, &version, first));
  EXPECT_EQ((std::vector<std::string>{
                "wanted chain 1 'A.BIN'",
                "image 1 A.BIN as A.BIN: noSignature path .\\Binfile\\\\A.BIN header 0D12",
                "image 2 B.BIN as B.BIN: nameMismatch", "image 3 C.BIN as C.BIN: nameMismatch",
                "image 4 D.BIN as D.BIN: nameMismatch", "report 1 noImage ''"}),
            first.calls);
}

TEST_F(ObserverCalls, ReportOfOneHubTakesEveryEntry) {
  SetChain({{0, 0, "ignored"}});
  PutImage("A.BIN", Kind(0x0553));
  PutImage("B.BIN", Kind(0x0531));
  Recorder recorder;
  uint16_t version = 0x1111;
  EXPECT_EQ(ReportResult::Success, ChainEntryImageVersion(ctx, 1, &version, recorder));
  EXPECT_EQ((std::vector<std::string>{
                "wanted chain 0 '' every entry",
                "image 1 A.BIN as A.BIN: noKind path .\\Binfile\\\\A.BIN header 0553",
                "image 2 B.BIN as B.BIN: taken path .\\Binfile\\\\B.BIN header 0531",
                "report 0 taken '.\\Binfile\\\\B.BIN'"}),
            recorder.calls);
}

TEST_F(ObserverCalls, ReportFailuresEndTheCall) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "x.bin"}});
  Recorder missing;
  uint16_t version = 0;
  CaptureConsole();
  EXPECT_EQ(ReportResult::Failure, ChainEntryImageVersion(ctx, 3, &version, missing));
  EXPECT_EQ(ReportResult::Failure,
            ChainEntryImageVersion(ctx, 1, &version, missing)); // empty Binfile
  missing.quiet = true;
  EXPECT_EQ(ReportResult::Failure, ChainEntryImageVersion(ctx, 3, &version, missing));
  EXPECT_EQ("Please Check [HUBModule] setting\n!!!Error searching directory\n", Console());
  Recorder skip;
  EXPECT_EQ(ReportResult::Success, ChainEntryImageVersion(ctx, 2, &version, skip));
  EXPECT_EQ((std::vector<std::string>{"wanted chain 0 ''", "report 1 noChainEntry ''",
                                      "wanted chain 1 'A.BIN'", "report 1 searchFailed ''",
                                      "wanted chain 0 ''", "report 1 noChainEntry ''"}),
            missing.calls);
  EXPECT_EQ((std::vector<std::string>{"wanted chain 2 'x.bin'", "report 0 skipName ''"}),
            skip.calls);
}

} // namespace
