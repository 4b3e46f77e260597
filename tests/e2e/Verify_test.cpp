// HubFWCheck --verify after /u: each hub's flash against the version that
// /fwb reads from the image the plan gives it, the update's result file read
// back (a write that returned 0 and changed nothing is a false success), a
// plan saved before the run set against it, and the station left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/Documents.h"
#include "tests/e2e/SchemaCheck.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace fs = std::filesystem;

using nlohmann::json;
using station::RunResult;
using station::Station;
namespace fw = updatestations::firmware;

namespace {

using documents::Doc;
using documents::HubOf;

// The last line of a text.
std::string LastLine(const std::string& text) {
  // Trailing newlines go first, or the last line would be the empty text after them: "a\nb\n\n"
  // becomes "a\nb" and gives "b". A text without a newline is returned whole, and an empty one
  // stays empty.
  std::string t = text;
  while (!t.empty() && t.back() == '\n')
    t.pop_back();
  size_t at = t.rfind('\n');
  return at == std::string::npos ? t : t.substr(at + 1);
}

// What verify says of one hub.
struct HubVerdict {
  int index;
  const char* verdict;
  json result; // the outcome word of its Hub_N line, or null
  bool falseSuccess;
  // What the flash holds and what the hub runs are kept apart because they differ after a write
  // until the hub restarts: flash 0120 with 0100 still running is the verdict restartNeeded.
  const char* flashVer;
  const char* fwVer;
  // A json and not a string, so that a row can expect null where no image version is known.
  json imageVersion;
};

struct VerifyCase {
  const char* name;
  // Sets up the station before /u runs, so it describes the state that the update meets and,
  // through the bench, how each hub answers a write.
  std::function<void(const Station&)> prepare;
  // The exit status of /u, which the result file must repeat as its return code. It is separate
  // from the status of --verify: an update that ends 0 can still verify as 1.
  int updateStatus;
  int exitStatus;
  std::vector<HubVerdict> hubs; // last listed first
  const char* summary;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

// Hub 2's write takes the flash to 0000: the library reads no version back.
void FlashUnread(const Station& s) {
  // The station has to be laid out first, since the bench read next is the one it wrote. Only one
  // hub is then changed and the whole bench stored again.
  fw::EveryWriteTakes(s);
  json bench = s.Bench();
  // The array counts from 0, so entry 1 is hub 2. The value takes effect with the write, so the
  // hub looks normal until /u has run.
  bench["hubs"][1]["afterUpdate"] = {{"flashVer", "0x0000"}};
  s.SetBench(bench);
}

// Hub 1 runs and holds 0200, newer than its image; hub 2 is written; hub 3's
// chain entry wants x.bin.
void NewerAndSkip(const Station& s) {
  fw::EveryWriteTakes(s);
  json bench = s.Bench();
  bench["hubs"][0] = fw::Hub("0x0602", "0x0200", 8);
  s.SetBench(bench);
  std::string settings = s.ReadFile("Setting.ini");
  size_t at = settings.find("NO.3HUBWantUpdateBinFile=C.BIN");
  // replace would throw if the text were not found. A fatal assertion in a helper ends only the
  // helper; the calling test carries on with the failure recorded.
  ASSERT_NE(at, std::string::npos);
  // Both the old and the new text are 30 characters long, so the lines around the entry stay as
  // they are.
  s.SetSettings(settings.replace(at, 30, "NO.3HUBWantUpdateBinFile=x.bin"));
}

// In these rows atImage and newer pass, and a notChecked hub does not spoil the result as long as
// another hub was checked. A hub that is notWritten, flashUnread or noImage makes the status 1,
// and so does a station where no hub was checked. In the first row hub 2 was reported written, but
// its flash is at 0100 and its image at 0120, so it is the false success; hub 3 has 0120 in flash
// and still runs 0100, so it only needs a restart.
std::vector<VerifyCase> Cases() {
  return {
      {"FalseSuccessAndRestart",
       fw::FalseSuccessStation,
       0,
       1,
       {{3, "restartNeeded", "write", false, "0120", "0100", "0120"},
        {2, "notWritten", "write", true, "0100", "0100", "0120"},
        {1, "atImage", "write", false, "0120", "0120", "0120"}},
       "NOT VERIFIED: hub 2 (5A3C:0602) was reported updated; its flash holds 0100, its image "
       "0120"},
      {"EveryWriteTakes",
       fw::EveryWriteTakes,
       0,
       0,
       {{3, "atImage", "write", false, "0120", "0120", "0120"},
        {2, "atImage", "write", false, "0120", "0120", "0120"},
        {1, "atImage", "write", false, "0120", "0120", "0120"}},
       "verified: 3 hubs hold their images"},
      {"FlashUnread",
       FlashUnread,
       0,
       1,
       {{3, "atImage", "write", false, "0120", "0120", "0120"},
        {2, "flashUnread", "write", false, "0000", "0100", "0120"},
        {1, "atImage", "write", false, "0120", "0120", "0120"}},
       "NOT VERIFIED: hub 2 (5A3C:0602): its flash version could not be read"},
      {"NewerAndSkip",
       NewerAndSkip,
       0,
       0,
       {{3, "notChecked", "skipImage", false, "0100", "0100", nullptr},
        {2, "atImage", "write", false, "0120", "0120", "0120"},
        {1, "newer", "newer", false, "0200", "0200", "0120"}},
       "verified: 1 hub holds its image, 1 holds a newer version, 1 not checked (x.bin)"},
      // Hub 2's image is of no kind; hub 1's, of kind 0x0531, carries no version.
      {"NoImage",
       fw::HubWithoutImage,
       2,
       1,
       {{2, "noImage", "noImage", false, "0100", "0100", nullptr},
        {1, "notChecked", "write", false, "0100", "0100", nullptr}},
       "NOT VERIFIED: hub 2 (5A3C:0601) has no image"},
      // The share rule leaves hub 2 to hub 1, whose image carries no version.
      {"ShareRuleNothingChecked",
       fw::SharedFlashWrittenHub,
       0,
       1,
       {{2, "notChecked", "shareSkip", false, "0100", "0100", nullptr},
        {1, "notChecked", "write", false, "0100", "0100", nullptr}},
       "NOT VERIFIED: no hub was checked: 2 hubs not checked (share rule, image version not "
       "read)"},
  };
}

class VerifyAfterUpdate : public testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyAfterUpdate, VerdictsResultsAndStatus) {
  const VerifyCase& c = GetParam();
  Station s;
  c.prepare(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, c.updateStatus);
  std::map<std::string, std::string> before = station::FilesOf(s);

  RunResult r = schemacheck::RunCheck(s, {"--verify", "--json"});
  EXPECT_EQ(r.exitCode, c.exitStatus) << r.out << r.err;
  json doc = Doc(r);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["schema"], 2);
  EXPECT_EQ(doc["report"], "verify");
  EXPECT_EQ(doc["exitStatus"], c.exitStatus);
  EXPECT_EQ(doc["verified"], c.exitStatus == 0);
  EXPECT_EQ(doc["verification"]["summary"], c.summary);
  EXPECT_EQ(doc["verification"]["resultFile"]["returnCode"], c.updateStatus);
  EXPECT_EQ(doc["verification"]["filterDriver"], "registered");
  ASSERT_EQ(doc["hubs"].size(), c.hubs.size());
  for (size_t k = 0; k < c.hubs.size(); ++k) {
    const HubVerdict& e = c.hubs[k];
    const json& hub = doc["hubs"][k];
    SCOPED_TRACE(hub.dump(1));
    EXPECT_EQ(hub["index"], e.index);
    EXPECT_EQ(hub["flashVer"], e.flashVer);
    EXPECT_EQ(hub["fwVer"], e.fwVer);
    const json& v = hub["verify"];
    EXPECT_EQ(v["verdict"], e.verdict);
    EXPECT_EQ(v["result"], e.result);
    EXPECT_EQ(v["falseSuccess"], e.falseSuccess);
    EXPECT_EQ(v["imageVersion"], e.imageVersion);
    ASSERT_TRUE(v["reasons"].is_array());
    ASSERT_FALSE(v["reasons"].empty());
    // A false success is its hub's first reason.
    EXPECT_EQ(v["reasons"][0].get<std::string>().rfind("FALSE SUCCESS", 0) == 0, e.falseSuccess);
  }

  // The text says the same, and ends with the line read at a glance.
  RunResult text = schemacheck::RunCheck(s, {"--verify"});
  EXPECT_EQ(text.exitCode, c.exitStatus) << text.out;
  EXPECT_EQ(LastLine(text.out), c.summary) << text.out;
  EXPECT_EQ(station::FilesOf(s), before) << "verify changed the station";
}

INSTANTIATE_TEST_SUITE_P(Stations, VerifyAfterUpdate, testing::ValuesIn(Cases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The station of the false success: /fwb reads every image at 0120, and the
// text says the false success before any hub.
TEST(VerifyFalseSuccess, SaidFirstAndLoudest) {
  Station s;
  fw::FalseSuccessStation(s);
  ASSERT_EQ(s.Run({"/fwb"}).exitCode, 0);
  EXPECT_EQ(testfiles::Lf(s.ReadFile("Version_BinFile.txt")),
            "[Result]\nGet FW Version of Bin File\nHub_3_FW_Ver=0120\nHub_2_FW_Ver=0120\n"
            "Hub_1_FW_Ver=0120\nreturn code=0\n");
  RunResult update = s.Run({"/u"});
  ASSERT_EQ(update.exitCode, 0);
  EXPECT_NE(update.out.find("Device(2): Update FW => SUCCESS"), std::string::npos) << update.out;

  RunResult r = schemacheck::RunCheck(s, {"--verify"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string loud = "FALSE SUCCESS: hub 2 (5A3C:0602) was reported updated (\"Hub_2 Update "
                           "FW successfully\"), but its flash holds 0100 and its image 0120\n";
  size_t said = r.out.find(loud);
  ASSERT_NE(said, std::string::npos) << r.out;
  EXPECT_LT(said, r.out.find("\nHub 3: ")) << r.out;
  EXPECT_EQ(testfiles::Count(r.out, "FALSE SUCCESS"), 2u) << "the banner and hub 2's reason";
}

// The verify example of docs/checker.md is what the checker prints on the
// station of the false success after /u.
TEST(VerifyDocs, ExampleIsWhatItPrints) {
  std::string example;
  ASSERT_TRUE(updatestations::DocExample(
      "docs/checker.md", "<!-- example-verify -->\n```text\n$ HubFWCheck --verify\n", example))
      << "docs/checker.md has no verify example";
  Station s;
  fw::FalseSuccessStation(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  RunResult r = schemacheck::RunCheck(s, {"--verify"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, example);
}

// Before any update there is no result file: nothing is read back, and the
// hubs still to be written are not written.
TEST(VerifyWithoutResultFile, HubsStillToBeWritten) {
  Station s;
  fw::FalseSuccessStation(s);
  RunResult r = schemacheck::RunCheck(s, {"--verify", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  json doc = Doc(r);
  EXPECT_TRUE(doc["verification"]["resultFile"].is_null());
  EXPECT_NE(doc["verification"]["notes"].dump().find("UpdateFWResult.txt is not in the station"),
            std::string::npos);
  for (const json& hub : doc["hubs"]) {
    EXPECT_EQ(hub["verify"]["verdict"], "notWritten");
    EXPECT_TRUE(hub["verify"]["result"].is_null());
    EXPECT_EQ(hub["verify"]["falseSuccess"], false);
  }
}

// Where no hub can be planned, verify ends as the plan does (2, 3), not verified.
struct NoPlanCase {
  const char* name;
  std::function<void(const Station&)> prepare;
  // 2 where the hubs or the settings are missing, 3 where the library has the wrong interface
  // version. Both the process and the document must give it.
  int exitStatus;
  const char* summary;
};

void PrintTo(const NoPlanCase& c, std::ostream* os) { *os << c.name; }

class VerifyWithoutHubs : public testing::TestWithParam<NoPlanCase> {};

TEST_P(VerifyWithoutHubs, EndsAsThePlan) {
  const NoPlanCase& c = GetParam();
  Station s;
  c.prepare(s);
  RunResult r = schemacheck::RunCheck(s, {"--verify", "--json"});
  EXPECT_EQ(r.exitCode, c.exitStatus) << r.out;
  json doc = Doc(r);
  EXPECT_EQ(doc["verified"], false);
  EXPECT_EQ(doc["hubs"], json::array());
  EXPECT_EQ(doc["exitStatus"], c.exitStatus);
  EXPECT_EQ(doc["verification"]["summary"], c.summary);
  RunResult text = schemacheck::RunCheck(s, {"--verify"});
  EXPECT_EQ(text.exitCode, c.exitStatus);
  EXPECT_EQ(LastLine(text.out), c.summary) << text.out;
}

// The first two rows build the complete station and then take one thing away, so that the missing
// hub list or settings file is the only possible cause of the status.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyWithoutHubs,
    testing::Values(
        NoPlanCase{"NoHub",
                   [](const Station& s) {
                     fw::EveryWriteTakes(s);
                     s.SetBench({{"hubs", json::array()}});
                   },
                   2, "NOT VERIFIED: no hub found: /u stops with -1 (\"!!!No device found!\")"},
        NoPlanCase{"NoSettings",
                   [](const Station& s) {
                     fw::EveryWriteTakes(s);
                     s.Remove("Setting.ini");
                   },
                   2, "NOT VERIFIED: LoadIniSetting fails: Setting.ini cannot be opened"},
        NoPlanCase{"LibraryOfVersion833", updatestations::runcontrol::ApiVersion833, 3,
                   "NOT VERIFIED: the library's interface version is 833, not 834: /u, /i and "
                   "/fwb stop with -2 before any hub is touched"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --verify refuses, exit 4, where the result file or the plan is of another
// station, or the plan is no plan of this schema.
struct RefuseCase {
  const char* name;
  std::function<void(const Station&)> after; // after /u
  // Listed without --json, which the test adds itself.
  std::vector<std::string> args;
  // A part of the error text, specific enough to tell one refusal from another, because all of
  // them end with 4.
  const char* says;
};

void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

class VerifyRefuses : public testing::TestWithParam<RefuseCase> {};

TEST_P(VerifyRefuses, ExitsFourAndSaysWhy) {
  const RefuseCase& c = GetParam();
  Station s;
  fw::EveryWriteTakes(s);
  // The plan before the update, saved as a station tool keeps it.
  RunResult plan = schemacheck::RunCheck(s, {"--json"});
  ASSERT_EQ(plan.exitCode, 0) << plan.out;
  s.WriteFile("plan.json", plan.out);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  c.after(s);
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), "--json");
  RunResult r = schemacheck::RunCheck(s, args);
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  json doc = Doc(r);
  EXPECT_EQ(doc["exitStatus"], 4);
  EXPECT_NE(doc.value("error", "").find(c.says), std::string::npos) << doc.dump();
}

// For rows where the arguments alone bring the refusal and the station stays as the update left
// it.
void Nothing(const Station&) {}

void TwoHubsLeft(const Station& s) {
  json bench = s.Bench();
  // Entry 2 is the third hub. The result file written by the earlier update keeps its three hub
  // lines, which is the contradiction the first row needs.
  bench["hubs"].erase(2);
  s.SetBench(bench);
}

void UpdatedOnTwoHubs(const Station& s) {
  // The result file of a run on two hubs, so that only the plan is of another station.
  TwoHubsLeft(s);
  // Writes a new result file for the two hubs that are left. Without it the old file with three
  // lines would still be there, and the refusal could be the one about the result file instead of
  // the plan.
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyRefuses,
    testing::Values(
        RefuseCase{"ResultFileOfThreeHubsTwoFound",
                   TwoHubsLeft,
                   {"--verify"},
                   "UpdateFWResult.txt does not match the hubs found: it has lines for 3 hubs "
                   "(Hub_1, Hub_2, Hub_3), and 2 hubs are found"},
        RefuseCase{"ResultFileOfAnotherMode",
                   [](const Station& s) {
                     // Without the station's record the result file is all there is.
                     s.Remove("HubFWHistory.jsonl");
                     s.WriteFile("UpdateFWResult.txt", "[Result]\r\nGet hub success\r\n");
                   },
                   {"--verify"},
                   "UpdateFWResult.txt is not the result of an update"},
        RefuseCase{"ResultFileWithAHubTwice",
                   [](const Station& s) {
                     s.Remove("HubFWHistory.jsonl");
                     s.WriteFile("UpdateFWResult.txt",
                                 "[Result]\r\nUpdate FW\r\nHub_3 Update FW successfully\r\n"
                                 "Hub_3 Update FW successfully\r\nHub_1 Update FW "
                                 "successfully\r\nreturn code=0\r\n");
                   },
                   {"--verify"},
                   "Hub_3 has two lines"},
        RefuseCase{"PlanOfTwoHubs",
                   UpdatedOnTwoHubs,
                   {"--verify", "--plan", "plan.json"},
                   "the plan plan.json is of another station: it has 3 hubs, and 2 hubs are found"},
        RefuseCase{"PlanOfAnotherProduct",
                   [](const Station& s) {
                     json bench = s.Bench();
                     bench["hubs"][1]["pid"] = "0x0601";
                     s.SetBench(bench);
                     s.Remove("UpdateFWResult.txt");
                   },
                   {"--verify", "--plan", "plan.json"},
                   "hub 2 is 5A3C:0602 there and 5A3C:0601 here"},
        RefuseCase{"PlanOfSchemaOne",
                   [](const Station& s) {
                     s.WriteFile("plan.json", R"({"program": "HubFWCheck", "hubs": []})");
                   },
                   {"--verify", "--plan", "plan.json"},
                   "is of schema 1 (it names none): --plan takes a plan of schema 2"},
        RefuseCase{"PlanThatIsAVerifyReport",
                   [](const Station& s) {
                     s.WriteFile("plan.json", schemacheck::RunCheck(s, {"--verify", "--json"}).out);
                   },
                   {"--verify", "--plan", "plan.json"},
                   "is a \"verify\" report, not a plan"},
        RefuseCase{"PlanNotJson",
                   [](const Station& s) { s.WriteFile("plan.json", "not json"); },
                   {"--verify", "--plan", "plan.json"},
                   "is no JSON document of HubFWCheck"},
        RefuseCase{"PlanMissing",
                   Nothing,
                   {"--verify", "--plan", "none.json"},
                   "the plan none.json cannot be read"},
        RefuseCase{"PlanWithoutVerify",
                   Nothing,
                   {"--plan", "plan.json"},
                   "--plan is read by "
                   "--verify only"},
        RefuseCase{"PlanWithoutFile", Nothing, {"--verify", "--plan"}, "--plan needs a file"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --verify --plan: each hub's versions before and after, and the hubs whose
// verdict does not follow from the planned outcome or whose image changed.
TEST(VerifyAgainstPlan, NamesTheHubsThatDoNotFollow) {
  Station s;
  fw::FalseSuccessStation(s);
  RunResult plan = schemacheck::RunCheck(s, {"--json"});
  ASSERT_EQ(plan.exitCode, 0) << plan.out;
  s.WriteFile("plan.json", plan.out);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);

  RunResult r = schemacheck::RunCheck(s, {"--verify", "--plan", "plan.json", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  json doc = Doc(r);
  const json& saved = doc["verification"]["plan"];
  EXPECT_EQ(saved["file"], "plan.json");
  EXPECT_EQ(saved["followed"], false);
  EXPECT_EQ(saved["time"], Doc(plan)["time"]);
  struct Expected {
    int index;
    const char* flashAfter;
    bool follows;
  };
  for (const Expected& e :
       {Expected{3, "0120", true}, Expected{2, "0100", false}, Expected{1, "0120", true}}) {
    const json& hub = HubOf(doc, e.index);
    SCOPED_TRACE(hub.dump(1));
    const json& v = hub["verify"];
    EXPECT_EQ(v["planned"], "write");
    EXPECT_EQ(v["before"]["flashVer"], "0100");
    EXPECT_EQ(v["before"]["fwVer"], "0100");
    EXPECT_EQ(v["before"]["sha256"], HubOf(Doc(plan), e.index)["imageFile"]["sha256"]);
    EXPECT_EQ(hub["flashVer"], e.flashAfter);
    EXPECT_EQ(v["followsPlan"], e.follows);
    EXPECT_EQ(v["imageChanged"], false);
    EXPECT_EQ(v["reasons"].dump().find("against the plan: it planned write, which ends atImage "
                                       "or restartNeeded; the verdict is notWritten") !=
                  std::string::npos,
              !e.follows);
  }
  RunResult text = schemacheck::RunCheck(s, {"--verify", "--plan", "plan.json"});
  EXPECT_NE(text.out.find("against the plan: hub 2 (5A3C:0602): planned write, now notWritten\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(testfiles::Count(text.out, "against the plan: hub "), 1u) << text.out;
}

TEST(VerifyAgainstPlan, AnImageChangedSinceThePlan) {
  Station s;
  fw::EveryWriteTakes(s);
  RunResult plan = schemacheck::RunCheck(s, {"--json"});
  s.WriteFile("plan.json", plan.out);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  // Hub 1's image now has other bytes and the same version.
  fw::PutImage(s, "A.BIN", fw::Signed0D12(0x0120, false, 16));

  RunResult r = schemacheck::RunCheck(s, {"--verify", "--plan", "plan.json", "--json"});
  // Every hub holds its image: verified, and the plan is not followed.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  json doc = Doc(r);
  EXPECT_EQ(doc["verified"], true);
  EXPECT_EQ(doc["verification"]["plan"]["followed"], false);
  for (int n : {1, 2, 3}) {
    const json& v = HubOf(doc, n)["verify"];
    EXPECT_EQ(v["followsPlan"], true) << n;
    EXPECT_EQ(v["imageChanged"], n == 1) << n;
  }
  const json& hub1 = HubOf(doc, 1);
  EXPECT_NE(hub1["imageFile"]["sha256"], HubOf(Doc(plan), 1)["imageFile"]["sha256"]);
  EXPECT_NE(hub1["verify"]["reasons"].dump().find("the image's SHA-256 changed"),
            std::string::npos);
  RunResult text = schemacheck::RunCheck(s, {"--verify", "--plan", "plan.json"});
  EXPECT_NE(text.out.find("against the plan: hub 1 (5A3C:0602): its image's SHA-256 changed\n"),
            std::string::npos)
      << text.out;
}

// --bench: a recording made after the update verifies as the library does.
TEST(VerifyBench, HubsFromABenchFileAsFromTheLibrary) {
  Station s;
  fw::FalseSuccessStation(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  json fromLibrary = Doc(schemacheck::RunCheck(s, {"--verify", "--json"}));
  s.WriteFile("after.json", s.ReadFile("hubsim/bench.json"));
  s.SetBench({{"hubs", json::array()}});
  RunResult r = schemacheck::RunCheck(s, {"--verify", "--json", "--bench", "after.json"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  json fromBench = Doc(r);
  EXPECT_TRUE(fromBench["verification"]["filterDriver"].is_null());
  for (json* doc : {&fromLibrary, &fromBench}) {
    for (const char* key : {"source", "time", "station"})
      doc->erase(key);
    (*doc)["verification"].erase("filterDriver");
  }
  EXPECT_EQ(fromBench, fromLibrary);
}

// A recording whose runs never read a hub's flash: that hub is not checked.
TEST(VerifyBench, AFlashNeverRecordedIsNotChecked) {
  Station s;
  fw::EveryWriteTakes(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  json bench = s.Bench();
  bench["hubs"][1]["flashVer"] = nullptr;
  s.WriteFile("after.json", bench.dump());
  RunResult r = schemacheck::RunCheck(s, {"--verify", "--json", "--bench", "after.json"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  json doc = Doc(r);
  const json& hub2 = HubOf(doc, 2);
  EXPECT_TRUE(hub2["flashVer"].is_null());
  EXPECT_EQ(hub2["verify"]["verdict"], "notChecked");
  EXPECT_EQ(hub2["verify"]["notChecked"], "flash not recorded");
  EXPECT_EQ(HubOf(doc, 1)["verify"]["verdict"], "atImage");
  EXPECT_EQ(doc["verification"]["summary"],
            "verified: 2 hubs hold their images, 1 not checked (flash not recorded)");
}

// An image whose report version is 0000 is not checked, and the reason says
// whether its kind's report reads none (every 0x0531 image) or this image's
// version word is 0000.
struct ZeroVersionCase {
  const char* name;
  std::function<void(const Station&)> make;
  int exitStatus; // 1: no hub checked; 0: the others hold their images
  const char* reason;
};

void PrintTo(const ZeroVersionCase& c, std::ostream* os) { *os << c.name; }

class VerifyZeroVersion : public testing::TestWithParam<ZeroVersionCase> {};

TEST_P(VerifyZeroVersion, IsNotCheckedAndSaysWhy) {
  Station s;
  GetParam().make(s);
  // The update first (its writes, if any, take), so that verify reads its result file.
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  RunResult r = schemacheck::RunCheck(s, {"--verify", "--json"});
  EXPECT_EQ(r.exitCode, GetParam().exitStatus) << r.out;
  json doc = Doc(r);
  const json& hub1 = HubOf(doc, 1);
  EXPECT_EQ(hub1["verify"]["verdict"], "notChecked") << hub1.dump();
  EXPECT_EQ(hub1["verify"]["notChecked"], "image version not read");
  EXPECT_EQ(hub1["verify"]["reasons"], json::array({GetParam().reason})) << hub1.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, VerifyZeroVersion,
    testing::Values(
        ZeroVersionCase{"KindReadsNone", fw::ThreeHubsAtTheSameLevel, 1,
                        "not checked: the image version report takes the version of a 0x0531 "
                        "image as 0000 (it reads none from it)"},
        ZeroVersionCase{"VersionWordZero",
                        [](const Station& s) {
                          fw::EveryWriteTakes(s);
                          fw::PutImage(s, "A.BIN", fw::Signed0D12(0));
                        },
                        0,
                        "not checked: the image version report reads 0000 from "
                        ".\\Binfile\\\\A.BIN as entry 1"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Without the filter driver the running versions may be missing: verify
// says so, installs nothing, and reads the flash versions all the same.
TEST(VerifyFilter, NotRegisteredIsSaid) {
  station::RegistryLease lease;
  Station s;
  fw::FalseSuccessStation(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  ASSERT_TRUE(s.RemoveRegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters"));
  std::map<std::string, std::string> before = station::FilesOf(s);

  RunResult r = schemacheck::RunCheck(s, {"--verify", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  json doc = Doc(r);
  EXPECT_EQ(doc["verification"]["filterDriver"], "notRegistered");
  EXPECT_NE(doc["verification"]["notes"].dump().find(
                "the filter driver is not registered: the running versions (QZ_EnumHubInfo) may "
                "be missing"),
            std::string::npos)
      << doc["verification"].dump();
  EXPECT_EQ(HubOf(doc, 3)["verify"]["verdict"], "restartNeeded");
  EXPECT_EQ(s.RegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters"), "");
  EXPECT_EQ(station::FilesOf(s), before);
  RunResult text = schemacheck::RunCheck(s, {"--verify"});
  EXPECT_NE(text.out.find("note: the filter driver is not registered"), std::string::npos)
      << text.out;
}

// A filter list that is there and cannot be read: verify cannot tell, and
// says so, never "not registered".
TEST(VerifyFilter, UnreadableValueCannotTell) {
  if (station::UnderWine())
    GTEST_SKIP() << "an unreadable registry value is made in the simulated registry (POSIX) only";
  Station s;
  fw::EveryWriteTakes(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  std::string key = station::UsbClassKey;
  for (char& c : key)
    if (c == '\\') c = '/';
  std::string value = s.Path("hubsim/registry/HKEY_LOCAL_MACHINE/" + key + "/UpperFilters");
  fs::remove(value);
  // A pipe in the value's place, which the simulated registry cannot read as data.
  ASSERT_EQ(mkfifo(value.c_str(), 0600), 0);
  RunResult r = schemacheck::RunCheck(s, {"--verify", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  json doc = Doc(r);
  EXPECT_EQ(doc["verification"]["filterDriver"], "cannotTell");
  EXPECT_NE(doc["verification"]["notes"].dump().find(
                "whether the filter driver is registered cannot be told"),
            std::string::npos)
      << doc["verification"].dump();
}

// --- schema 2 ---

// Per hub the chosen image's size and SHA-256, from the checker's own read:
// the 16 bytes of a 0x0531 image (05 31, then 14 zero bytes).
TEST(Schema2, ImageSizeAndSha256) {
  Station s;
  fw::ThreeHubsAtTheSameLevel(s);
  json doc = Doc(schemacheck::RunCheck(s, {"--json"}));
  ASSERT_EQ(doc["hubs"].size(), 3u);
  const char* names[] = {"C.BIN", "B.BIN", "A.BIN"};
  for (size_t k = 0; k < 3; ++k) {
    const json& file = doc["hubs"][k]["imageFile"];
    SCOPED_TRACE(file.dump());
    EXPECT_EQ(file["path"], std::string(".\\Binfile\\\\") + names[k]);
    EXPECT_EQ(file["size"], 16);
    EXPECT_EQ(file["sha256"], "65a66700fd00cd4a9467509a6d35795705a30ee1aeba0fe4a2207f9d7fd2c3e2");
  }
}

TEST(Schema2, NamedMembers) {
  Station s;
  fw::EveryWriteTakes(s);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--json"}, {"--verify", "--json"}}) {
    json doc = Doc(schemacheck::RunCheck(s, args));
    SCOPED_TRACE(args.size());
    EXPECT_EQ(doc["schema"], 2);
    EXPECT_EQ(doc["report"], args.size() == 1 ? "plan" : "verify");
    EXPECT_EQ(doc["requiredInterface"], 834);
    EXPECT_EQ(doc["libraryInterface"], 834);
    EXPECT_EQ(doc["station"], s.ProgramDir());
    EXPECT_TRUE(doc["checkerVersion"].is_string());
    EXPECT_FALSE(doc.value("checkerVersion", "").empty());
    // UTC, ISO 8601.
    std::string time = doc.value("time", "");
    EXPECT_EQ(time.size(), 20u) << time;
    EXPECT_EQ(time.find_first_not_of("0123456789-:TZ"), std::string::npos) << time;
    EXPECT_EQ(time.back(), 'Z');
    const json& hub = HubOf(doc, 3);
    EXPECT_EQ(hub["target"], json({{"entry", 2},
                                   {"section", "[TargetID_U2]"},
                                   {"vidPid", "5A3C:0602"},
                                   {"header", "0D12"},
                                   {"text", "entry 2 of the target table: 5A3C0602=0D12 from "
                                            "[TargetID_U2]"}}));
    EXPECT_EQ(hub["chainEntry"], json({{"number", 3},
                                       {"depth", 1},
                                       {"port", 2},
                                       {"wantedName", "C.BIN"},
                                       {"text", "NO.3 of [HUBModule] (depth 1, port 2): wants "
                                                "\"C.BIN\""}}));
    EXPECT_EQ(hub["module"]["number"], nullptr);
    EXPECT_EQ(hub["module"]["reason"], "off");
    EXPECT_EQ(hub["comparison"]["rule"], "versionWord");
    EXPECT_EQ(hub["comparison"]["hubVersion"], "0100");
    EXPECT_EQ(hub["comparison"]["imageVersion"], "0120");
    EXPECT_EQ(hub["comparison"]["result"], "imageNewer");
    EXPECT_TRUE(hub["comparison"]["text"].is_string());
  }
}

// Every member name a schema of docs/schema/ gives, at any depth, with where.
void SchemaMembers(const json& schema, std::map<std::string, std::string>& names,
                   const std::string& where) {
  if (schema.is_array()) {
    for (const json& item : schema)
      SchemaMembers(item, names, where);
    return;
  }
  if (!schema.is_object()) return;
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    if (it.key() == "properties" && it.value().is_object()) {
      for (auto member = it.value().begin(); member != it.value().end(); ++member) {
        names.emplace(member.key(), where);
        SchemaMembers(member.value(), names, where + "." + member.key());
      }
    } else {
      SchemaMembers(it.value(), names, where);
    }
  }
}

// The part of docs/checker.md from the heading to the next of its level.
std::string Section(const std::string& doc, const std::string& heading) {
  size_t from = doc.find("\n" + heading + "\n");
  if (from == std::string::npos) return "";
  std::string level = heading.substr(0, heading.find(' ') + 1);
  size_t to = doc.find("\n" + level, from + heading.size() + 1);
  return doc.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Each member a schema names is in the reference of its document in
// docs/checker.md; the documents themselves are checked against the schemas
// wherever a test makes one (schemacheck::RunCheck), here the plan, the
// verify report against it and the error document of one station.
TEST(Schema2, EveryMemberIsDocumented) {
  std::string source = updatestations::SourceDir();
  std::string doc = testfiles::ReadBytes(source + "/docs/checker.md");
  struct Reference {
    const char* schema;
    const char* heading;
    std::vector<const char*> known; // names the walk must reach
  };
  const Reference references[] = {
      {"plan", "## JSON document", {"imageFile", "sha256", "benchRun", "FWCompare"}},
      {"verify", "## JSON document", {"verdict", "followsPlan", "verification", "summary"}},
      {"error", "## JSON document", {"error", "exitStatus"}},
      {"station", "### station.json", {"forwardsTo", "win10", "replay", "alone"}},
      {"manifest", "### manifest.json", {"passedOver", "included", "sha256"}},
      {"history",
       "## JSON document",
       {"interruptedWrites", "hubPositions", "holds", "attempt", "failuresByResult"}},
  };
  for (const Reference& ref : references) {
    SCOPED_TRACE(ref.schema);
    std::string text = testfiles::ReadBytes(source + "/docs/schema/" + ref.schema + ".schema.json");
    json schema = json::parse(text, nullptr, false);
    ASSERT_FALSE(schema.is_discarded()) << text;
    EXPECT_EQ(schema.value("$schema", ""), "https://json-schema.org/draft/2020-12/schema");
    std::string reference = Section(doc, ref.heading);
    ASSERT_NE(reference, "") << ref.heading;
    std::map<std::string, std::string> names;
    SchemaMembers(schema, names, "");
    for (const char* known : ref.known)
      ASSERT_EQ(names.count(known), 1u) << known;
    for (const auto& [name, where] : names)
      EXPECT_NE(reference.find("`" + name + "`"), std::string::npos)
          << "`" << name << "` (in " << ref.schema << ".schema.json" << where
          << ") is not in docs/checker.md's " << ref.heading;
  }
  Station s;
  fw::FalseSuccessStation(s);
  RunResult plan = schemacheck::RunCheck(s, {"--json"});
  s.WriteFile("plan.json", plan.out);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  EXPECT_EQ(Doc(schemacheck::RunCheck(s, {"--verify", "--plan", "plan.json", "--json"}))["report"],
            "verify");
  EXPECT_EQ(
      Doc(schemacheck::RunCheck(s, {"--verify", "--plan", "none.json", "--json"}))["exitStatus"],
      4);
  // The station's record read back: the history document, checked against
  // its schema as every document of schemacheck::RunCheck is.
  EXPECT_EQ(Doc(schemacheck::RunCheck(s, {"--history", "--json"}))["report"], "history");
}

} // namespace
