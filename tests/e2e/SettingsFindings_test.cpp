// HubFWCheck's findings on Setting.ini at the edges of the reader's rules,
// as its JSON gives them: each row a settings text, one kind of finding and
// every finding of that kind the checker must give (none, where the text
// only looks like the fault).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Station.h"
#include "tests/support/UpdateStations.h"

using nlohmann::json;
using station::RunResult;
using station::Station;

namespace {

const std::string Targets = "[TargetID_U2]\r\n5A3C0601=0531\r\n";
const std::string OneHub = "[HUBModule]\r\nHUBNumber=1\r\n";

struct Expected {
  int line;
  std::string says; // a part of its message
  int more = 0;     // further lines grouped into it
};

struct FindingRow {
  const char* name;
  std::string settings;
  const char* kind;
  std::vector<Expected> findings; // of that kind, in order; none: the kind must not be given
};

void PrintTo(const FindingRow& r, std::ostream* os) { *os << r.name; }

const FindingRow Rows[] = {
    // A tab is a blank as a space is: the ID's scan stops at it.
    {"TabBetweenTargetIdAndEqual",
     Targets + "5A3C0612\t= 0D12\r\n" + OneHub,
     "targetNumbersKept",
     {{3, "a blank stands between the ID and '=', so the header is not read"}}},
    // "//" would be a comment elsewhere; one '/' is no comment anywhere.
    {"OneSlashIsNoComment", "[Misc]\r\n/FWCompare=0\r\n" + Targets + OneHub, "commentRead", {}},
    {"TwoSlashesLookLikeAComment",
     "[Misc]\r\n//FWCompare=0\r\n" + Targets + OneHub,
     "commentRead",
     {{2, "this line is read: Setting.ini has no comments, and it sets FWCompare"}}},
    // Every ReturnLog line is applied: the first nonzero one switches the log on.
    {"FirstNonzeroReturnLogSwitchesTheLogOn",
     "[Misc]\r\nReturnLog=2\r\nReturnLog=1\r\n" + Targets + OneHub,
     "miscKeyLines",
     {{3, "each is applied, and line 2 switches the debug log on; no ReturnLog line switches it "
          "off"}}},
    // The CR before CR LF ends its line: nothing is joined.
    {"CrCrLfJoinsNothing", "[Misc]\r\r\nFWCompare=1\r\r\n" + Targets + OneHub, "crLineEnds", {}},
    {"LoneCrJoinsTwoLines",
     "[Misc]\r\nFWCompare=1\rSPIShareType=1\r\n" + Targets + OneHub,
     "crLineEnds",
     {{2, "so the 2 lines that an editor shows here, ended by CR alone, read as one"}}},
    // The name is the text before '=' without its blanks: the first line
    // that holds it answers it.
    {"SpacedKeyAfterTheKeyIsShadowed",
     "[Misc]\r\nModuleType=1\r\n" + Targets +
         "[Module_1]\r\nHubNum=1\r\nVID=5A3C\r\nVID = 5A3D\r\nPID=0601\r\nHub_FW=A.BIN\r\n"
         "FW_Ver=0100\r\n",
     "shadowedKey",
     {{8, "VID is never read: line 7 holds the name VID first and answers it"}}},
    // One line read as three pieces (199 characters each) is one finding.
    {"LongLineBeforeTheFirstSection",
     std::string(450, 'x') + "\r\n[Misc]\r\n" + Targets + OneHub,
     "textBeforeFirstSection",
     {{1, "text before the first section is never read", 0}}},
    {"ThreeLinesBeforeTheFirstSection",
     "a\r\nb\r\nc\r\n[Misc]\r\n" + Targets + OneHub,
     "textBeforeFirstSection",
     {{1, "text before the first section is never read", 2}}},
};

class SettingsFindings : public testing::TestWithParam<FindingRow> {};

TEST_P(SettingsFindings, OfTheKindAsTheReaderReads) {
  const FindingRow& row = GetParam();
  Station s;
  s.SetSettings(row.settings);
  s.SetBench({{"hubs", {updatestations::firmware::Hub("0x0601", "0x0100", 10)}}});
  updatestations::firmware::PutImage(s, "A.BIN", updatestations::firmware::Kind0531());
  RunResult r = s.RunCheck({"--json"});
  json doc = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out << r.err;
  std::vector<json> found;
  for (const json& f : doc["findings"])
    if (f.value("kind", "") == row.kind) found.push_back(f);
  ASSERT_EQ(found.size(), row.findings.size()) << doc["findings"].dump(1);
  for (size_t k = 0; k < found.size(); ++k) {
    const Expected& e = row.findings[k];
    SCOPED_TRACE(found[k].dump());
    EXPECT_EQ(found[k]["file"], "Setting.ini");
    EXPECT_EQ(found[k]["line"], e.line);
    EXPECT_NE(found[k].value("message", "").find(e.says), std::string::npos);
    EXPECT_EQ(found[k]["more"], e.more);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, SettingsFindings, testing::ValuesIn(Rows),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
