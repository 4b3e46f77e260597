// One row per kind of finding on Setting.ini (and on the images of Binfile):
// a settings text that shows it, and the line and words the checker gives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checker/Findings.h"
#include "checker/Plan.h"
#include "core/Writers.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/stage/StageFixture.h"

using imagebuilder::Image;
using nlohmann::json;

namespace {

// Two lines, the section header and one target line, that the settings below are pieced together
// from; what follows it therefore stands two lines lower. Its ID 5A3C0601 joins the vid and pid of
// the hub that the tests set on the bench, and its header 0531 is the header word that kind0531
// images carry.
const std::string Targets = "[TargetID_U2]\r\n5A3C0601=0531\r\n";
// Like Targets it ends in CR LF, so the pieces can be joined in either order without running two
// lines together.
const std::string OneHub = "[HUBModule]\r\nHUBNumber=1\r\n";
// text with every CR LF turned into a lone CR.
std::string CrOnly(const std::string& text) {
  // Leaving out the LF is enough because the texts passed in end their lines in CR LF: "a\r\nb"
  // becomes "a\rb". An LF standing alone would vanish and leave no mark between its two lines.
  std::string out;
  for (char c : text)
    if (c != '\n') out += c;
  return out;
}

std::string ManyTargets(int count) {
  std::string text = "[TargetID_U2]\r\n";
  for (int i = 0; i < count; ++i)
    text += "5A3C" + std::to_string(1000 + i) + "=0531\r\n";
  return text;
}

// A row asks for one finding and says nothing of the others its settings may give. That is why two
// rows can share one text and each look for a different finding in it.
struct FindingCase {
  const char* name;
  std::string settings;
  std::map<std::string, Image> images; // in Binfile
  std::string file;                    // of the finding
  // Counted from 1 in the settings file; 0 in the rows whose finding is about an image, which has
  // no lines.
  int line;
  // Compared as a substring, so a row may give just the telling words. File and line, in contrast,
  // must be equal.
  std::string says; // part of its message
};

// GoogleTest finds this by the type of its argument and prints the row's name in its messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

std::vector<FindingCase> Cases() {
  // Shares its header word with the target line in Targets, so that both images of
  // TwoImagesFitOneHub fit the one hub on the bench and the listing order has to decide.
  const Image kind0531 = Image(16).Header(0x0531);
  // Where the numbers in the messages come from: 300 in 8 bits leaves 300 - 256 = 44, and
  // hexadecimal 12345 in 16 bits leaves 2345. In HeaderCutAt199, 190 blanks and the 11 characters
  // of [HUBModule] make 201, so the header straddles character 199. CrOnlyLineEnds counts 6 lines
  // because [Misc] with its key, Targets and OneHub bring two each.
  return {
      {"KeyNoLoaderAsksFor",
       "[Misc]\r\nFoo=1\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "Foo is never read: no loader asks for it in [Misc]"},
      {"KeyShadowedByAnEarlierName",
       "[Misc]\r\nModuleType=1\r\n" + Targets +
           "[Module_1]\r\nHubNum=1\r\nHub_FW=VID_A.BIN\r\nVID=5A3C\r\nPID=0601\r\nFW_Ver=0100\r\n",
       {},
       "Setting.ini",
       8,
       "VID is never read: line 7 holds the name VID first"},
      {"BracketEndsTheSectionEarly",
       "[Misc]\r\nWantUpdateHUBName=HUB[1]\r\nFWCompare=1\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "holds '[' and so ends [Misc] (line 1) early"},
      {"KeyAfterTheEarlyEnd",
       "[Misc]\r\nWantUpdateHUBName=HUB[1]\r\nFWCompare=1\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       3,
       "never read: line 2 ended [Misc] early"},
      {"SecondSectionOfTheSameName",
       "[Misc]\r\nFWCompare=1\r\n" + Targets + OneHub + "[Misc]\r\nSPIShareType=1\r\n",
       {},
       "Setting.ini",
       7,
       "a second [Misc] section: only the first, at line 1, is read"},
      {"KeyInTheSecondSection",
       "[Misc]\r\nFWCompare=1\r\n" + Targets + OneHub + "[Misc]\r\nSPIShareType=1\r\n",
       {},
       "Setting.ini",
       8,
       "never read: it is in the second [Misc] section (line 7)"},
      {"TextBeforeTheFirstSection",
       "FWCompare=1\r\n[Misc]\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       1,
       "text before the first section is never read"},
      {"SectionNoLoaderReads",
       Targets + OneHub + "[Notes]\r\nowner=me\r\n",
       {},
       "Setting.ini",
       6,
       "\"[Notes]\" (line 5) is no section the program reads"},
      {"ValueCutAt199",
       "[Misc]\r\nWantUpdateHUBName=" + std::string(250, 'n') + "\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "the value of WantUpdateHUBName is cut at 199 characters"},
      {"HeaderCutAt199",
       "[Misc]\r\n" + std::string(190, ' ') + "[HUBModule]\r\nHUBNumber=1\r\n" + Targets,
       {},
       "Setting.ini",
       2,
       "[HUBModule] lies across the cut of this line at 199 characters"},
      {"NumberBeyondItsField",
       "[Misc]\r\nFWCompare=300\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "FWCompare 300 is beyond its 8-bit field and reads as 44"},
      {"HexNumberBeyondItsField",
       "[Misc]\r\nModuleType=1\r\n" + Targets +
           "[Module_1]\r\nHubNum=1\r\nVID=5A3C\r\nPID=0601\r\nHub_FW=A.BIN\r\nFW_Ver=12345\r\n",
       {},
       "Setting.ini",
       10,
       "FW_Ver 12345 is beyond its 16-bit field and reads as 0x2345"},
      {"MoreThan100TargetLines",
       ManyTargets(101) + OneHub,
       {},
       "Setting.ini",
       102,
       "more than 100 target lines"},
      {"ModuleTotalNumberAbove4",
       "[Misc]\r\nModuleType=1\r\nModuleTotalNumber=5\r\n" + Targets,
       {},
       "Setting.ini",
       3,
       "ModuleTotalNumber 5 is above 4"},
      {"ModuleWithHubNumZero",
       "[Misc]\r\nModuleType=1\r\n" + Targets +
           "[Module_1]\r\nHubNum=0\r\nVID=5A3C\r\nPID=0601\r\nHub_FW=A.BIN\r\nFW_Ver=0100\r\n",
       {},
       "Setting.ini",
       6,
       "[Module_1] has HubNum 0: it can never match a hub"},
      {"ImageOfNoKind",
       "[Misc]\r\n" + Targets + OneHub,
       {{"X.BIN", Image(16).Header(0x1234)}},
       "Binfile\\X.BIN",
       0,
       "header word 1234 is of no image kind"},
      {"TargetBlankBeforeEqual",
       Targets + "5A3C0612 = 0D12\r\n" + OneHub,
       {},
       "Setting.ini",
       3,
       "a blank stands between the ID and '=', so the header is not read: the numbers are kept "
       "from line to line, and this line reads as 5A3C0612=0531, with the header of the target "
       "line before it (line 2)"},
      {"TargetBlankOnTheFirstLine",
       "[TargetID_U2]\r\n5A3C0612 = 0D12\r\n" + OneHub,
       {},
       "Setting.ini",
       2,
       "reads as 5A3C0612=0000, with the header 0000, since it is the first target line"},
      // [TargetID_U2] is loaded first wherever it stands: its last header carries into U3.
      {"TargetHeaderCarriedIntoU3",
       "[TargetID_U3]\r\n5A3C0612 =0D12\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "reads as 5A3C0612=0531, with the header of the target line before it (line 4)"},
      {"TargetWithoutHeaderDigits",
       Targets + "5A3C0612=zz\r\n" + OneHub,
       {},
       "Setting.ini",
       3,
       "no hexadecimal header follows '=', so the header is not read"},
      {"TargetWithoutId",
       Targets + ";5A3C0612=0D12\r\n" + OneHub,
       {},
       "Setting.ini",
       3,
       "no hexadecimal ID starts this target line, so neither number is read: the numbers are "
       "kept from line to line, and it reads as 5A3C0601=0531, the entry of the target line "
       "before it (line 2)"},
      {"CommentedTargetLine",
       Targets + ";5A3C0612=0D12\r\n" + OneHub,
       {},
       "Setting.ini",
       3,
       "this line is read: Setting.ini has no comments, and it adds the entry 5A3C0601=0531 to "
       "the target table"},
      {"CommentedMiscKey",
       "[Misc]\r\n;FWCompare=0\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "this line is read: Setting.ini has no comments, and it sets FWCompare"},
      {"CommentedKeyThatMainReads",
       "[Misc]\r\n#ReturnLog=1\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "this line is read: Setting.ini has no comments, and it sets ReturnLog"},
      {"CommentedChainKeyAnswersFirst",
       "[Misc]\r\n" + Targets +
           "[HUBModule]\r\nHUBNumber=2\r\n//NO.1HUBWantUpdateBinFile=OLD.BIN\r\n"
           "NO.1HUBWantUpdateBinFile=A.BIN\r\nNO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\n"
           "NO.2HUBWantUpdateBinFile=A.BIN\r\n",
       {},
       "Setting.ini",
       6,
       "this line is read: Setting.ini has no comments, and it sets NO.1HUBWantUpdateBinFile"},
      {"CommentedSectionHeader",
       "[Misc]\r\n" + Targets + "# [HUBModule]\r\nHUBNumber=1\r\n",
       {},
       "Setting.ini",
       4,
       "this line is read: Setting.ini has no comments, and it holds [HUBModule], so the "
       "section starts here"},
      {"MiscKeyGivenTwice",
       "[Misc]\r\nFWCompare=1\r\nSPIShareType=0\r\nFWCompare=0\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "FWCompare is set again at line 4: [Misc] is applied line by line, so the program reads "
       "FWCompare from line 4, as 0"},
      {"MiscKeyAgainWithoutNumber",
       "[Misc]\r\nFWCompare=1\r\nFWCompare=\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       3,
       "FWCompare is given again here without a number: [Misc] is applied line by line, so "
       "FWCompare keeps the value line 2 gave it (1)"},
      {"MiscTextKeyGivenTwice",
       "[Misc]\r\nWantUpdateHUBName=A\r\nWantUpdateHUBName=B\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "WantUpdateHUBName is set again at line 3: [Misc] is applied line by line, so the "
       "program reads WantUpdateHUBName from line 3"},
      {"ModuleTypeSetsTheTotalBack",
       "[Misc]\r\nModuleType=1\r\nModuleTotalNumber=2\r\nModuleType=1\r\n" + Targets,
       {},
       "Setting.ini",
       3,
       "ModuleTotalNumber is set back to 1 at line 4: [Misc] is applied line by line, and each "
       "ModuleType line sets ModuleTotalNumber to 1"},
      {"FunctionTypeGivenTwice",
       "[Misc]\r\nFunctionType=1\r\nFunctionType=3\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "FunctionType is set again at line 3: [Misc] is applied line by line, so the program "
       "reads FunctionType from line 3, as 3"},
      {"ReturnLogIsNeverSwitchedOff",
       "[Misc]\r\nReturnLog=1\r\nReturnLog=0\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       3,
       "each is applied, and line 2 switches the debug log on; no ReturnLog line switches it off"},
      {"CrOnlyLineEnds",
       CrOnly("[Misc]\r\nFWCompare=1\r\n" + Targets + OneHub),
       {},
       "Setting.ini",
       1,
       "CR-only line ends: a line ends only at LF (CR LF or LF alone), so the 6 lines that an "
       "editor shows here, ended by CR alone, read as one: the whole file reads as one line"},
      {"LoneCrInOneLine",
       "[Misc]\r\nFWCompare=1\rSPIShareType=1\r\n" + Targets + OneHub,
       {},
       "Setting.ini",
       2,
       "so the 2 lines that an editor shows here, ended by CR alone, read as one"},
      {"TwoImagesFitOneHub",
       "[Misc]\r\n" + Targets + OneHub,
       {{"A.BIN", kind0531}, {"B.BIN", kind0531}},
       "Binfile\\A.BIN",
       0,
       "hub 1 (5A3C:0601) fits this image and also B.BIN: the first in the listing order, A.BIN, "
       "is taken"},
  };
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a testing::Test base
// of its own beside the one that StageTest already has.
class CheckerFindings : public stagetest::StageTest,
                        public testing::WithParamInterface<FindingCase> {};

// Sets up a station from the row, has BuildPlan judge it, and searches the plan's findings for the
// one wanted. The settings, bench and images must be in place before BuildPlan is called, since
// the plan is made from them.
TEST_P(CheckerFindings, LineAndMessage) {
  const FindingCase& c = GetParam();
  WritersOff();
  SetSettings(c.settings);
  // One hub whose vid and pid together give the ID in Targets. The row TwoImagesFitOneHub depends
  // on this, as its message names hub 1 (5A3C:0601).
  SetBench(
      {{"hubs", {{{"vid", "0x5A3C"}, {"pid", "0x0601"}, {"fwVer", "0x0100"}, {"hubType", 10}}}}});
  // Does nothing for the rows about settings alone, whose map is empty.
  for (const auto& [name, image] : c.images)
    PutFile("Binfile/" + name, image.Str());

  checker::Plan plan;
  std::string error;
  // An assertion that stops the test: without a plan, the search below could only add a misleading
  // second failure.
  ASSERT_TRUE(checker::BuildPlan({}, plan, error)) << error;
  std::string all;
  bool found = false;
  // Goes on to the end even after a match, so that the failure message can list the findings
  // complete.
  for (const checker::Finding& f : plan.Findings) {
    all += f.File + ":" + std::to_string(f.Line) + ": " + f.Message + "\n";
    // One and the same finding must satisfy all three conditions; the right line in one finding
    // and the right words in another don't count. Once true, found stays true.
    found = found ||
            (f.File == c.file && f.Line == c.line && f.Message.find(c.says) != std::string::npos);
  }
  EXPECT_TRUE(found) << "wanted " << c.file << ":" << c.line << ": ..." << c.says << "\ngot:\n"
                     << all;
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits, without blanks.
INSTANTIATE_TEST_SUITE_P(Kinds, CheckerFindings, testing::ValuesIn(Cases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The plan of a one-hub station with these settings and images.
class CheckerStation : public stagetest::StageTest {
protected:
  // Gives the tests below a whole plan to examine, where CheckerFindings looks for one finding
  // only. With images left out, the Binfile folder gets no file from here.
  checker::Plan Build(const std::string& settings,
                      const std::map<std::string, Image>& images = {}) {
    WritersOff();
    SetSettings(settings);
    SetBench(
        {{"hubs", {{{"vid", "0x5A3C"}, {"pid", "0x0601"}, {"fwVer", "0x0100"}, {"hubType", 10}}}}});
    for (const auto& [name, image] : images)
      PutFile("Binfile/" + name, image.Str());
    checker::Plan plan;
    std::string error;
    // An ASSERT can't stand in a function that returns a value, since it leaves by a plain return.
    // After a failure the caller therefore still receives the plan as BuildPlan left it, which is
    // why the tests check sizes before they index.
    EXPECT_TRUE(checker::BuildPlan({}, plan, error)) << error;
    return plan;
  }
};

// One message on 2,000 lines is one finding that counts the others, in the
// text and in the JSON document.
TEST_F(CheckerStation, RepeatsOfOneMessageAreOneFinding) {
  std::string notes;
  for (int i = 0; i < 2000; ++i)
    notes += "a note before the first section\r\n";
  checker::Plan plan = Build(notes + "[Misc]\r\n" + Targets + OneHub);
  // Stops here if the count is wrong, since Findings[0] is read next.
  ASSERT_EQ(plan.Findings.size(), 1u);
  const checker::Finding& f = plan.Findings[0];
  EXPECT_EQ(f.Line, 1);
  // More counts the lines beside the one named: 2000 - 1 = 1999. LastLine is the last of the lines
  // folded in, not the line after it.
  EXPECT_EQ(f.More, 1999);
  EXPECT_EQ(f.LastLine, 2000);
  // The count is written with a thousands separator, 1,999, but the line number without one, 2000.
  EXPECT_EQ(checker::FindingLine(f), "Setting.ini:1: warning: text before the first section is "
                                     "never read (and 1,999 more lines like it, to line 2000)");
  // Parsing the text, rather than comparing strings, keeps the test free of the document's layout
  // and member order, and fails if the text is not JSON.
  json doc = json::parse(checker::PlanJson(plan));
  ASSERT_EQ(doc["findings"].size(), 1u);
  const json& j = doc["findings"][0];
  EXPECT_EQ(j["kind"], "textBeforeFirstSection");
  EXPECT_EQ(j["line"], 1);
  // In the document the count is a plain number; the separator belongs to the text form alone.
  EXPECT_EQ(j["more"], 1999);
  EXPECT_EQ(j["lastLine"], 2000);
  EXPECT_EQ(j["text"], checker::FindingLine(f));
}

// Findings of one kind with messages of their own: ten are listed, the
// eleventh holds the rest.
TEST_F(CheckerStation, AKindBeyondTenFindingsIsGrouped) {
  std::string misc = "[Misc]\r\n";
  for (int i = 1; i <= 25; ++i)
    misc += "Key" + std::to_string(100 + i) + "=1\r\n"; // lines 2 to 26
  checker::Plan plan = Build(misc + Targets + OneHub);
  ASSERT_EQ(plan.Findings.size(), 11u);
  for (size_t k = 0; k < 10; ++k) {
    EXPECT_EQ(plan.Findings[k].Line, static_cast<int>(k) + 2);
    EXPECT_EQ(plan.Findings[k].More, 0);
  }
  const checker::Finding& rest = plan.Findings[10];
  EXPECT_EQ(rest.Kind, "unreadKey");
  EXPECT_EQ(rest.Line, 12);
  EXPECT_EQ(rest.More, 14);
  EXPECT_EQ(rest.LastLine, 26);
  EXPECT_EQ(checker::FindingLine(rest),
            "Setting.ini:12: warning: Key111 is never read: no loader asks for it in [Misc] here "
            "(and 14 more lines like it, to line 26)");
  json doc = json::parse(checker::PlanJson(plan));
  EXPECT_EQ(doc["findings"][10]["more"], 14);
  // A finding that stands for a single line has null here, not its own line again, so a reader of
  // the document can tell it from a group.
  EXPECT_TRUE(doc["findings"][0]["lastLine"].is_null());
}

// Images of one header word are one finding; each header word has its own.
TEST_F(CheckerStation, ImagesOfOneHeaderWordAreOneFinding) {
  const Image noKind = Image(16).Header(0x1234);
  // The three X images share header word 1234 and must fold into one finding under the first name,
  // X1.BIN, with 2 more; Y.BIN has a word of its own and stays apart.
  checker::Plan plan =
      Build("[Misc]\r\n" + Targets + OneHub, {{"X1.BIN", noKind},
                                              {"X2.BIN", noKind},
                                              {"X3.BIN", noKind},
                                              {"Y.BIN", Image(16).Header(0x4321)}});
  std::vector<std::string> lines;
  for (const checker::Finding& f : plan.Findings)
    lines.push_back(checker::FindingLine(f));
  // Comparing the whole list checks number and order as well. Findings on images show no line
  // number after the file name, and the count speaks of images, with no last line.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Binfile\\X1.BIN: warning: header word 1234 is of no image kind: only a "
                       "5A3C:0457 or 5A3C:0458 hub whose target header is 1234 takes it (and 2 "
                       "more images like it)",
                       "Binfile\\Y.BIN: warning: header word 4321 is of no image kind: only a "
                       "5A3C:0457 or 5A3C:0458 hub whose target header is 4321 takes it"}));
}

// An image that no run of the station reads (no chain entry names it, and
// not every image is a candidate) is not opened, whatever it holds.
TEST_F(CheckerStation, ImagesNoRunReadsAreNotJudged) {
  // Both chain entries name A.BIN, which leaves SPARE.BIN to no hub. Its header 1234 would
  // otherwise bring the finding that the row ImageOfNoKind expects, so silence here shows that it
  // wasn't judged.
  checker::Plan plan = Build(
      "[Misc]\r\n" + Targets +
          "[HUBModule]\r\nHUBNumber=2\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n"
          "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\nNO.2HUBWantUpdateBinFile=A.BIN\r\n",
      {{"A.BIN", Image(16).Header(0x0531)}, {"SPARE.BIN", Image(16).Header(0x1234)}});
  // The test passes when the list is empty; otherwise each finding is reported in its own words,
  // which tells more than a wrong count.
  for (const checker::Finding& f : plan.Findings)
    ADD_FAILURE() << checker::FindingLine(f);
}

// A Setting.ini whose lines end in CR alone is one line: /fwb finds its
// [HUBModule] but no HUBNumber line, reports no hub and returns 0, and the
// finding names the line ends.
TEST_F(CheckerStation, CrOnlySettingsReadAsOneLine) {
  // The same six lines as in the row CrOnlyLineEnds; here the whole plan is examined, not one
  // message.
  checker::Plan plan =
      Build(CrOnly("[Misc]\r\nFWCompare=1\r\n" + Targets + "[HUBModule]\r\nHUBNumber=1\r\n"));
  EXPECT_EQ(plan.BinFile.Status, 0);
  // Only the heading, the title and the return code: a hub that was found would add a line between
  // them.
  EXPECT_EQ(plan.BinFile.Lines,
            (std::vector<std::string>{"[Result]", "Get FW Version of Bin File", "return code=0"}));
  // Exactly one finding, so the keys swallowed by the single long line don't each bring a
  // complaint of their own.
  ASSERT_EQ(plan.Findings.size(), 1u);
  EXPECT_EQ(checker::FindingLine(plan.Findings[0]),
            "Setting.ini:1: warning: CR-only line ends: a line ends only at LF (CR LF or LF "
            "alone), so the 6 lines that an editor shows here, ended by CR alone, read as one: "
            "the whole file reads as one line");
}

// Every line read as written: nothing to say.
struct CleanCase {
  const char* name;
  std::string settings;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

// The text of one module section, six lines long. The pid is a parameter so that four modules can
// name four different hubs, while all of them share A.BIN.
std::string Module(int n, const char* pid) {
  std::string section = "[Module_" + std::to_string(n) + "]\r\n";
  return section + "HubNum=1\r\nVID=5A3C\r\nPID=" + pid + "\r\nHub_FW=A.BIN\r\nFW_Ver=0100\r\n";
}

// ModuleTotalNumber has to follow ModuleType here: each ModuleType line sets the total back to 1,
// as the row ModuleTypeSetsTheTotalBack shows, and the other order would bring that finding.
std::vector<CleanCase> CleanCases() {
  return {
      {"HubChain", "[Misc]\r\nReturnLog=1\r\nFunctionType=0\r\nFWCompare=1\r\n" + Targets +
                       "[HUBModule]\r\nHUBNumber=2\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n"
                       "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\n"
                       "NO.2HUBWantUpdateBinFile=A.BIN\r\n"},
      // Four modules are as many as are read: ModuleTotalNumber 4 is not above.
      {"FourModules", "[Misc]\r\nModuleType=1\r\nModuleTotalNumber=4\r\n" + Targets +
                          Module(1, "0601") + Module(2, "0602") + Module(3, "0603") +
                          Module(4, "0604")},
  };
}

// A fixture class has a single parameter type, so CleanCase needs a class apart from
// CheckerFindings.
class CheckerNoFindings : public stagetest::StageTest,
                          public testing::WithParamInterface<CleanCase> {};

TEST_P(CheckerNoFindings, NothingToSay) {
  WritersOff();
  SetSettings(GetParam().settings);
  SetBench({{"hubs", {{{"vid", "0x5A3C"}, {"pid", "0x0601"}, {"hubType", 10}}}}});
  // The image that both rows name, with the header word of the target line, so that the image
  // gives no finding either.
  PutFile("Binfile/A.BIN", Image(16).Header(0x0531).Str());
  checker::Plan plan;
  std::string error;
  ASSERT_TRUE(checker::BuildPlan({}, plan, error)) << error;
  // Checked beside the return value: BuildPlan returning true and a plan whose Failure is empty
  // are two separate conditions.
  EXPECT_EQ(plan.Failure, "");
  for (const checker::Finding& f : plan.Findings)
    ADD_FAILURE() << f.File << ":" << f.Line << ": " << f.Message;
}

INSTANTIATE_TEST_SUITE_P(Settings, CheckerNoFindings, testing::ValuesIn(CleanCases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
