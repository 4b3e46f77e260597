// --verify's pieces on a station of two type-8 hubs: the update's result file
// read back into the plan's outcome words (and refused where it is not the
// hubs'), the verdicts that follow from a saved plan's outcomes, and the
// checker's own read and hash of an image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/Verify.h"
#include "core/Writers.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/UpdateStations.h"
#include "tests/support/stage/StageFixture.h"

using nlohmann::json;
using updatestations::firmware::Signed0D12;

namespace {

// Hub 1 holds and runs its image's 0120 (atImage); hub 2 holds 0200, newer
// than its image (newer).
class VerifyStation : public stagetest::StageTest {
protected:
  // Every test starts from the same two hubs, settings and images. The writers go off before
  // anything is read, so the messages of the code under test can neither delete nor truncate a
  // file the test puts on the stage.
  void SetUp() override {
    StageTest::SetUp();
    WritersOff();
    // Hub 2's depth 1 and port index 1 repeat the depth and port of the second bench hub below;
    // hub 1 has neither key, just as its bench entry has neither. The two places must be changed
    // together.
    SetSettings(
        "[Misc]\r\nFWCompare=1\r\n[TargetID_U2]\r\n5A3C0602=0D12\r\n"
        "[HUBModule]\r\nHUBNumber=2\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n"
        "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\nNO.2HUBWantUpdateBinFile=B.BIN\r\n");
    SetBench({{"hubs",
               {{{"vid", "0x5A3C"}, {"pid", "0x0602"}, {"fwVer", "0x0120"}, {"hubType", 8}},
                {{"vid", "0x5A3C"},
                 {"pid", "0x0602"},
                 {"fwVer", "0x0200"},
                 {"hubType", 8},
                 {"depth", 1},
                 {"port", 1}}}}});
    // Both images carry version 0120, so the hubs differ only in what they hold: hub 1's 0120
    // equals its image, and hub 2's 0200 is above it.
    PutFile("Binfile/A.BIN", Signed0D12(0x0120).Str());
    PutFile("Binfile/B.BIN", Signed0D12(0x0120).Str());
  }

  // Uses EXPECT, because a gtest ASSERT cannot stand in a function that returns a value. A failed
  // build therefore still returns its plan, and the caller goes on with it. The hubs come in the
  // order 2, 1: Hubs[0] is hub 2 and Hubs[1] is hub 1.
  checker::Plan MakePlan() {
    checker::Plan plan;
    std::string error;
    EXPECT_TRUE(checker::BuildPlan({}, plan, error)) << error;
    EXPECT_EQ(plan.Hubs.size(), 2u);
    return plan;
  }
};

// --- the result file read back ---

struct ResultCase {
  // Becomes part of the gtest test name, so it may hold only letters, digits and underscores.
  const char* name;
  std::string file; // UpdateFWResult.txt as written (CR LF unless the case says)
  bool accepted;
  // An empty word means that the hub's line was not understood. Refused cases leave the whole
  // vector empty, which is fine only because the test reads it for accepted files alone.
  std::vector<std::string> words; // hub 2's, hub 1's
  const char* says;               // in the error, a note or a reason
};

// gtest finds this function by argument-dependent lookup and prints the case name on a failure;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings in testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class ResultReadBack : public VerifyStation, public testing::WithParamInterface<ResultCase> {};

// The second line tells an update's result from that of another mode: AnotherModesResult changes
// only this line's kind and is refused.
const std::string Head = "[Result]\r\nUpdate FW\r\n";

// The plan gives the hubs as they are now, the file gives what the update said of them, and Verify
// joins the two. With a default VerifyInput there is no saved plan, so only the result file
// matters here.
TEST_P(ResultReadBack, IntoTheOutcomeWords) {
  const ResultCase& c = GetParam();
  checker::Plan plan = MakePlan();
  PutFile(checker::UpdateResultFileName, c.file);
  checker::Verification v;
  std::string error;
  bool accepted = checker::Verify(plan, {}, v, error);
  // Has to be an ASSERT: if a file that should be refused were accepted, the code below would
  // index the empty words vector.
  ASSERT_EQ(accepted, c.accepted) << error;
  // The expected text may turn up in the error, a note or a hub's reason, so all of them are
  // joined and searched as one string.
  std::string said = error;
  if (accepted) {
    ASSERT_EQ(v.Hubs.size(), 2u);
    EXPECT_EQ(v.Hubs[0].ResultWord, c.words[0]);
    EXPECT_EQ(v.Hubs[1].ResultWord, c.words[1]);
    for (const std::string& note : v.Notes)
      said += note + "\n";
    for (const checker::HubCheck& h : v.Hubs)
      for (const std::string& reason : h.Reasons)
        said += reason + "\n";
  }
  // The text need not agree with the result word. In WriteAndWriteFailed hub 2's line reports a
  // successful write, yet what is said includes that the flash holds 0200.
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

// The hub lines stand in the order 2, 1, like the plan. A sameLevel or newer entry spans its
// sentence, the "Update is unnecessary." line and a blank line; without the blank line the word
// stays empty, but the next hub's line is still read. A file is refused when it is of another mode
// or when its hubs are not exactly 1 and 2, each once: Hub_5 with Hub_1 has the right count and
// still fails.
INSTANTIATE_TEST_SUITE_P(
    Files, ResultReadBack,
    testing::Values(
        ResultCase{
            "WriteAndWriteFailed",
            Head + "Hub_2 Update FW successfully\r\nHub_1 Update FW Failed\r\nreturn code=1\r\n",
            true,
            {"write", "writeFailed"},
            "newer: the flash holds 0200"},
        ResultCase{"SameLevelAndNewer",
                   Head +
                       "Hub_2 firmware version is at the same level as this updater.\r\nUpdate is "
                       "unnecessary.\r\n\r\nHub_1 firmware version is the newer.\r\nUpdate is "
                       "unnecessary.\r\n\r\nreturn code=0\r\n",
                   true,
                   {"sameLevel", "newer"},
                   "at its image"},
        ResultCase{"SkipAndShareSkip",
                   Head + "Hub_2 Skip x.bin to Update FW\r\nHub_1 Skip to Update FW\r\nreturn "
                          "code=0\r\n",
                   true,
                   {"skipImage", "shareSkip"},
                   "at its image"},
        ResultCase{"NoImageAndAnUnknownLine",
                   Head + "Hub_2 Tool do not find match bin file.\r\nHub_1 was updated by "
                          "hand\r\nreturn code=2\r\n",
                   true,
                   {"noImage", ""},
                   "its line in UpdateFWResult.txt, \"Hub_1 was updated by hand\", is no line the "
                   "update writes"},
        // A written-out sameLevel line whose blank line is missing is no line of the update.
        ResultCase{"SameLevelWithoutItsBlankLine",
                   Head +
                       "Hub_2 firmware version is at the same level as this updater.\r\nUpdate is "
                       "unnecessary.\r\nHub_1 Update FW successfully\r\nreturn code=0\r\n",
                   true,
                   {"", "write"},
                   "is no line the update writes"},
        ResultCase{"LfLineEnds",
                   "[Result]\nUpdate FW\nHub_2 Update FW successfully\nHub_1 Update FW "
                   "successfully\nreturn code=0\n",
                   true,
                   {"write", "write"},
                   "at its image"},
        ResultCase{"NoReturnCode",
                   Head + "Hub_2 Update FW successfully\r\nHub_1 Update FW successfully\r\n",
                   true,
                   {"write", "write"},
                   "UpdateFWResult.txt has no return code line: the update did not finish"},
        ResultCase{"AnotherModesResult",
                   "[Result]\r\nGet FW Version of Chip\r\nHub_2_FW_Ver=0200\r\n",
                   false,
                   {},
                   "is not the result of an update"},
        ResultCase{"ARunThatFoundNoHub",
                   Head + "return code=-1\r\n",
                   false,
                   {},
                   "it has lines for 0 hubs, and 2 hubs are found"},
        ResultCase{"AHubMore",
                   Head + "Hub_3 Update FW successfully\r\nHub_2 Update FW successfully\r\nHub_1 "
                          "Update FW successfully\r\nreturn code=0\r\n",
                   false,
                   {},
                   "it has lines for 3 hubs (Hub_1, Hub_2, Hub_3), and 2 hubs are found"},
        ResultCase{"AnotherHub",
                   Head + "Hub_5 Update FW successfully\r\nHub_1 Update FW successfully\r\nreturn "
                          "code=0\r\n",
                   false,
                   {},
                   "(Hub_1, Hub_5)"},
        ResultCase{"AHubTwice",
                   Head + "Hub_1 Update FW successfully\r\nHub_1 Update FW successfully\r\nreturn "
                          "code=0\r\n",
                   false,
                   {},
                   "Hub_1 has two lines in it"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --- a saved plan ---

struct FollowCase {
  const char* name;
  const char* planned2; // hub 2 (newer now), hub 1 (atImage now)
  const char* planned1;
  // A planned write counts as followed when the hub is now at its image, so "write" gives false
  // for hub 2 at 0200 and true for hub 1 at 0120.
  bool follows2;
  bool follows1;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class PlanFollows : public VerifyStation, public testing::WithParamInterface<FollowCase> {};

// A saved plan of the station's two hubs with these outcome words, its
// images' hashes those of plan.
json SavedPlan(const checker::Plan& plan, const char* planned2, const char* planned1) {
  return {{"program", "HubFWCheck"},
          {"schema", 2},
          {"report", "plan"},
          {"time", "2024-05-01T12:00:00Z"},
          {"hubs",
           {{{"index", 2},
             {"vidPid", "5A3C:0602"},
             {"outcome", planned2},
             {"fwVer", "0100"},
             {"flashVer", "0100"},
             {"imageFile", {{"sha256", plan.Hubs[0].ImageFile.Sha256}}}},
            {{"index", 1},
             {"vidPid", "5A3C:0602"},
             {"outcome", planned1},
             {"fwVer", "0100"},
             {"flashVer", "0100"},
             {"imageFile", {{"sha256", plan.Hubs[1].ImageFile.Sha256}}}}}}};
}

TEST_P(PlanFollows, ByThePlannedOutcome) {
  const FollowCase& c = GetParam();
  checker::Plan plan = MakePlan();
  std::string sha1 = plan.Hubs[1].ImageFile.Sha256;
  ASSERT_EQ(sha1.size(), 64u);
  json saved = SavedPlan(plan, c.planned2, c.planned1);
  PutFile("plan.json", saved.dump());
  checker::VerifyInput input;
  input.PlanFile = "plan.json";
  checker::Verification v;
  std::string error;
  ASSERT_TRUE(checker::Verify(plan, input, v, error)) << error;
  ASSERT_EQ(v.Hubs.size(), 2u);
  EXPECT_STREQ(checker::VerdictName(v.Hubs[0].Result), "newer");
  EXPECT_STREQ(checker::VerdictName(v.Hubs[1].Result), "atImage");
  EXPECT_EQ(v.Hubs[0].FollowsPlan, c.follows2);
  EXPECT_EQ(v.Hubs[1].FollowsPlan, c.follows1);
  EXPECT_FALSE(v.Hubs[0].ImageChanged);
  EXPECT_FALSE(v.Hubs[1].ImageChanged);
  EXPECT_EQ(v.PlanFollowed, c.follows2 && c.follows1);
  EXPECT_EQ(v.Hubs[1].Before.FlashVer, "0100");
  EXPECT_EQ(v.PlanTime, "2024-05-01T12:00:00Z");
  // Hub 2 newer and hub 1 at its image: verified whatever the plan said.
  EXPECT_TRUE(v.Verified);
}

// skipImage, noImage, shareSkip and an empty outcome are followed by neither verdict shown here,
// even though both hubs verify.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PlanFollows,
    testing::Values(FollowCase{"WrittenBoth", "write", "write", false, true},
                    FollowCase{"NoWriteNeeded", "newer", "sameLevel", true, true},
                    FollowCase{"SkippedAndNoImage", "skipImage", "noImage", false, false},
                    FollowCase{"ShareSkipAndNone", "shareSkip", "", false, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A saved outcome is said as it was saved: a word that names no outcome
// as that word, a missing one as none; neither is followed.
TEST_F(VerifyStation, PlannedWordsAreSaidAsSaved) {
  checker::Plan plan = MakePlan();
  PutFile("plan.json", SavedPlan(plan, "rewrite", "").dump());
  checker::VerifyInput input;
  input.PlanFile = "plan.json";
  checker::Verification v;
  std::string error;
  ASSERT_TRUE(checker::Verify(plan, input, v, error)) << error;
  ASSERT_EQ(v.Hubs.size(), 2u);
  EXPECT_FALSE(v.Hubs[0].FollowsPlan);
  EXPECT_FALSE(v.Hubs[1].FollowsPlan);
  std::string text = checker::VerifyText(plan, v);
  EXPECT_NE(text.find("  planned:       rewrite, flash 0100"), std::string::npos) << text;
  EXPECT_NE(text.find("  planned:       none, flash 0100"), std::string::npos) << text;
  EXPECT_NE(text.find("against the plan: it planned rewrite, which ends noImage"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("against the plan: it planned no outcome, which ends noImage"),
            std::string::npos)
      << text;
  json doc = json::parse(checker::VerifyJson(plan, v));
  EXPECT_EQ(doc["hubs"][0]["verify"]["planned"], "rewrite");
  EXPECT_TRUE(doc["hubs"][1]["verify"]["planned"].is_null());
}

// --- the image read whole ---

TEST_F(VerifyStation, ImageHashedFromOneWholeRead) {
  PutFile("Binfile/E.BIN", "");
  PutFile("Binfile/ABC.BIN", "abc");
  // The path keeps its backslashes, one of them doubled, and must still reach the file put as
  // Binfile/E.BIN.
  checker::ImageFileUse empty = checker::HashImage(".\\Binfile\\\\E.BIN");
  EXPECT_TRUE(empty.Read) << empty.Problem;
  EXPECT_EQ(empty.Size, 0u);
  // The SHA-256 of zero bytes. An empty file counts as read, which keeps it apart from a missing
  // one.
  EXPECT_EQ(empty.Sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  checker::ImageFileUse abc = checker::HashImage(".\\Binfile\\\\ABC.BIN");
  EXPECT_TRUE(abc.Read);
  EXPECT_EQ(abc.Size, 3u);
  // The standard SHA-256 test value for the three bytes "abc"; a line end added on the way would
  // change it.
  EXPECT_EQ(abc.Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  checker::ImageFileUse missing = checker::HashImage(".\\Binfile\\\\NONE.BIN");
  EXPECT_FALSE(missing.Read);
  EXPECT_EQ(missing.Problem, "it cannot be opened");
  // The path comes back as it was given, even for a file that could not be opened.
  EXPECT_EQ(missing.Path, ".\\Binfile\\\\NONE.BIN");
}

} // namespace
