// HubFWCheck on stations with a list of approved images: what the plan says
// of each hub's image and of the list, its findings on the list and the
// folder, --verify's word on each hub's image now, and the bundle's copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/Documents.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace {

using nlohmann::json;
using station::RunResult;
using station::Station;
namespace approval = updatestations::approval;

using documents::Doc;
using documents::HubOf;

// What one hub's "approval" object and its text line must say. listed with hashMatches false is
// the changed image; both false is the image no line names.
struct HubApproval {
  int hub;
  bool listed;
  bool hashMatches;
  // Held as json so that one comparison covers a line number and, from nullptr, a JSON null.
  json line; // the list's line, or null
  const char* verdict;
  const char* text; // the text's approval line
};

// One station and the plan expected of it. prepare sets up a fresh Station; hubs names the hubs
// the test looks at, found by number, so their order here does not matter.
struct PlanCase {
  const char* name;
  void (*prepare)(const Station&);
  std::vector<HubApproval> hubs;
  // The "status" member of the document, which is not the checker's own exit code: a refused plan
  // has status 7 while the process ends with 1.
  int status;
  int exitStatus;
  const char* listLine; // the text's "approved images:" line
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// The second case mixes a changed image with an approved one: hub 2 keeps the verdict "approved",
// yet the run as a whole writes nothing.
const PlanCase PlanCases[] = {
    {"EveryImageApproved",
     approval::EveryImageApproved,
     {{3, true, true, 3, "approved",
       "approval:      approved: line 3 of Binfile\\SHA256SUMS lists C.BIN with its SHA-256"},
      {1, true, true, 1, "approved",
       "approval:      approved: line 1 of Binfile\\SHA256SUMS lists A.BIN with its SHA-256"}},
     0,
     0,
     "approved images: Binfile\\SHA256SUMS, 3 images listed: every image the run writes is "
     "approved"},
    {"ImageChangedAfterApproval",
     approval::ImageChangedAfterApproval,
     {{3, true, false, 3, "hashDiffers",
       "approval:      not approved: hash differs: line 3 of Binfile\\SHA256SUMS lists C.BIN with "
       "another SHA-256"},
      {2, true, true, 2, "approved",
       "approval:      approved: line 2 of Binfile\\SHA256SUMS lists B.BIN with its SHA-256"}},
     7,
     1,
     "approved images: Binfile\\SHA256SUMS, 3 images listed: the run writes no hub: an image of "
     "the run is not approved by Binfile\\SHA256SUMS: C.BIN (hash differs)"},
    {"ImageNotListed",
     approval::ImageNotListed,
     {{2, false, false, nullptr, "notListed",
       "approval:      not approved: not listed: no line of Binfile\\SHA256SUMS names B.BIN"}},
     7,
     1,
     "approved images: Binfile\\SHA256SUMS, 2 images listed: the run writes no hub: an image of "
     "the run is not approved by Binfile\\SHA256SUMS: B.BIN (not listed)"},
};

class ApprovedPlan : public testing::TestWithParam<PlanCase> {};

// Checks one station twice, as JSON and then as text, so both outputs are held to the same case. A
// status other than 0 stands for a refused run throughout.
TEST_P(ApprovedPlan, EachHubsImageJudgedAsTheUpdateJudgesIt) {
  const PlanCase& c = GetParam();
  Station s;
  c.prepare(s);
  RunResult r = s.RunCheck({"--json"});
  json doc = Doc(r);
  ASSERT_TRUE(doc.is_object()) << r.out << r.err;
  EXPECT_EQ(r.exitCode, c.exitStatus);
  // A missing status reads as -1, which no case expects.
  EXPECT_EQ(doc.value("status", -1), c.status);
  // doc is not const, so a missing member comes back as null and fails the object check below
  // instead of throwing.
  const json& list = doc["approvalList"];
  ASSERT_TRUE(list.is_object()) << doc.dump(2);
  EXPECT_EQ(list.value("state", ""), "loaded");
  EXPECT_EQ(list.value("writesNoHub", false), c.status != 0);
  for (const HubApproval& want : c.hubs) {
    SCOPED_TRACE("hub " + std::to_string(want.hub));
    const json& hub = HubOf(doc, want.hub);
    const json& a = hub["approval"];
    ASSERT_TRUE(a.is_object()) << hub.dump(2);
    EXPECT_EQ(a["listed"], want.listed);
    EXPECT_EQ(a["hashMatches"], want.hashMatches);
    EXPECT_EQ(a["line"], want.line);
    EXPECT_EQ(a["verdict"], want.verdict);
    // The hash that was judged must be the one reported for the image file itself.
    EXPECT_EQ(a["sha256"], hub["imageFile"]["sha256"]);
    // Refusal belongs to the run, not to the hub: in ImageChangedAfterApproval hub 2 is approved
    // and still marked refused, because C.BIN stops the whole run.
    EXPECT_EQ(a["refused"], c.status != 0);
  }
  if (c.status != 0) {
    ASSERT_TRUE(doc["failure"].is_object());
    EXPECT_EQ(doc["failure"]["stage"], "approval");
    std::string said = c.listLine;
    // The failure message is the tail of the list line. "listed: " is 8 characters long, so the
    // cut leaves the text from "the run writes no hub: " on; listLine must keep that wording for
    // this to work.
    EXPECT_EQ(doc["failure"]["message"], said.substr(said.find("listed: ") + 8));
  } else {
    EXPECT_TRUE(doc["failure"].is_null());
  }

  RunResult text = s.RunCheck();
  // The newline pins the end of the line, so extra words after the expected text fail too.
  EXPECT_NE(text.out.find(std::string(c.listLine) + "\n"), std::string::npos) << text.out;
  for (const HubApproval& want : c.hubs)
    EXPECT_NE(text.out.find(std::string("  ") + want.text + "\n"), std::string::npos)
        << want.text << "\n"
        << text.out;
  // Tested in both directions: the words must appear when the run is refused and must be absent
  // when it is not.
  EXPECT_EQ(text.out.find("refused, not written") != std::string::npos, c.status != 0) << text.out;
}

// The case name becomes the last part of the test's name, so it must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, ApprovedPlan, testing::ValuesIn(PlanCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Without a list nothing of it is said: the plan as before.
TEST(ApprovedPlanWithout, NoListNoApproval) {
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  json doc = Doc(s.RunCheck({"--json"}));
  ASSERT_TRUE(doc.is_object());
  // Asked before the member is read, because doc["approvalList"] would itself add a null member.
  // The member has to be present and null, not left out.
  EXPECT_TRUE(doc.contains("approvalList"));
  EXPECT_TRUE(doc["approvalList"].is_null());
  for (const json& hub : doc["hubs"]) {
    EXPECT_TRUE(hub.contains("approval"));
    EXPECT_TRUE(hub["approval"].is_null());
  }
  RunResult text = s.RunCheck();
  // The stem covers "approval" and "approved" alike, so no line of the text may touch on the
  // subject.
  EXPECT_EQ(text.out.find("approv"), std::string::npos) << text.out;
}

// A malformed list fails the update's start-up: the plan's failure is the
// settings', with the list's line; /i, which never reads it, is planned.
TEST(ApprovedPlanWithout, AMalformedListIsTheSettingsFailure) {
  Station s;
  approval::MalformedList(s);
  RunResult r = s.RunCheck({"--json"});
  json doc = Doc(r);
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(doc["status"], 255);
  EXPECT_EQ(doc["failure"]["stage"], "settings");
  const std::string line = "Binfile\\SHA256SUMS:2: the hash has 63 hexadecimal digits, not 64";
  // rfind from position 0 is a test for a prefix: the message must begin with the file, the line
  // and the reason, and what follows the colon is left open.
  EXPECT_EQ(doc["failure"]["message"].get<std::string>().rfind(line + ":", 0), 0u)
      << doc["failure"];
  EXPECT_EQ(doc["hubs"], json::array());
  EXPECT_EQ(doc["approvalList"]["state"], "failed");
  EXPECT_EQ(doc["approvalList"]["failedLine"], 2);
  EXPECT_EQ(doc["approvalList"]["writesNoHub"], true);
  // Compared with a real /i run on the same station rather than with a fixed number, so the plan
  // has to foretell what /i does here.
  EXPECT_EQ(doc["checkFw"]["status"], s.Run({"/i"}).exitCode);
  EXPECT_EQ(doc["checkFw"]["lines"].front(), "[Result]");
  // More than a heading must be there, which shows that /i was really planned although the update
  // was not.
  EXPECT_GT(doc["checkFw"]["lines"].size(), 3u);

  RunResult text = s.RunCheck();
  EXPECT_NE(text.out.find("no plan: " + line + ": "), std::string::npos) << text.out;
}

// Copies the findings of one kind in the document's order, which the tests below rely on when they
// compare positions and whole lists.
std::vector<json> FindingsOf(const json& doc, const std::string& kind) {
  std::vector<json> found;
  for (const json& f : doc["findings"])
    if (f.value("kind", "") == kind) found.push_back(f);
  return found;
}

TEST(ApprovedFindings, AListedFileMissingAndAnImageNoLineLists) {
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  // D.BIN was listed and is gone; B.BIN and X.BIN are not listed; the
  // line of a.bin names A.BIN (ASCII case aside).
  std::string list = approval::Sha256sumList(s, "A.BIN C.BIN");
  // D.BIN exists just while its list line is made; the check then meets a line without a file.
  s.WriteFile("Binfile/D.BIN", "gone");
  list += approval::Sha256sumList(s, "D.BIN");
  s.Remove("Binfile/D.BIN");
  // Changes the name and leaves the hash alone. Both names have 5 characters, so the rest of the
  // list does not move.
  size_t a = list.find("A.BIN");
  list.replace(a, 5, "a.bin");
  // The content is no image on purpose: the finding expected below shows that a file is reported
  // for its name, whatever it holds.
  s.WriteFile("Binfile/X.BIN", "not an image");
  s.WriteFile("Binfile/SHA256SUMS", list);

  json doc = Doc(s.RunCheck({"--json"}));
  ASSERT_TRUE(doc.is_object());
  std::vector<json> missing = FindingsOf(doc, "listedImageMissing");
  // Exactly one also proves that a.bin was matched with A.BIN; otherwise its line would be
  // reported as missing as well.
  ASSERT_EQ(missing.size(), 1u) << doc["findings"].dump(2);
  EXPECT_EQ(missing[0]["file"], "Binfile\\SHA256SUMS");
  EXPECT_EQ(missing[0]["line"], 3);
  EXPECT_EQ(missing[0]["text"], "Binfile\\SHA256SUMS:3: warning: D.BIN is listed, and Binfile "
                                "holds no file of that name");
  std::vector<json> unlisted = FindingsOf(doc, "imageNotListed");
  std::vector<std::string> files;
  for (const json& f : unlisted) {
    files.push_back(f.value("file", ""));
    // A file that no line names has no line to point to.
    EXPECT_TRUE(f["line"].is_null());
  }
  EXPECT_EQ(files, (std::vector<std::string>{"Binfile\\B.BIN", "Binfile\\X.BIN"}))
      << doc["findings"].dump(2);
  RunResult text = s.RunCheck();
  EXPECT_NE(text.out.find("Binfile\\B.BIN: warning: B.BIN is in no line of Binfile\\SHA256SUMS: "
                          "a run that would write it writes no hub"),
            std::string::npos)
      << text.out;

  // Without a list, neither is a finding.
  s.Remove("Binfile/SHA256SUMS");
  json plain = Doc(s.RunCheck({"--json"}));
  EXPECT_TRUE(FindingsOf(plain, "listedImageMissing").empty());
  EXPECT_TRUE(FindingsOf(plain, "imageNotListed").empty());
}

// --verify: each hub's image against the list as it is now.
TEST(ApprovedVerify, EachHubsImageOnTheListNow) {
  Station s;
  approval::EveryImageApproved(s);
  // The update has to run first: --verify speaks of each hub's last write, named "run 1" in the
  // texts below.
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  json doc = Doc(s.RunCheck({"--verify", "--json"}));
  ASSERT_TRUE(doc.is_object());
  for (const json& hub : doc["hubs"]) {
    EXPECT_EQ(hub["verify"]["approvedNow"], true) << hub.dump(2);
    EXPECT_NE(hub["verify"]["approvedNowText"].get<std::string>().find("yes: line "),
              std::string::npos);
  }

  // The list changed after the update: B.BIN is no longer on it, and C.BIN
  // is listed with another hash.
  std::string list = approval::Sha256sumList(s, "A.BIN");
  // The hash is taken between two changes of the file, so the list names content that C.BIN no
  // longer holds when the check runs.
  approval::ChangeByAByte(s, "C.BIN");
  list += approval::Sha256sumList(s, "C.BIN");
  approval::ChangeByAByte(s, "C.BIN");
  s.WriteFile("Binfile/SHA256SUMS", list);
  doc = Doc(s.RunCheck({"--verify", "--json"}));
  ASSERT_TRUE(doc.is_object());
  // Looked up in the document just read, and not used once doc is assigned again below.
  const json& a = HubOf(doc, 1);
  const json& b = HubOf(doc, 2);
  const json& c = HubOf(doc, 3);
  EXPECT_EQ(a["verify"]["approvedNow"], true);
  EXPECT_EQ(b["verify"]["approvedNow"], false);
  EXPECT_EQ(b["verify"]["approvedNowText"], "no: B.BIN (not listed; its last write, run 1)");
  EXPECT_EQ(c["verify"]["approvedNow"], false);
  EXPECT_EQ(c["verify"]["approvedNowText"], "no: C.BIN (hash differs; its last write, run 1)");
  // The list judges the images; the flash still holds them: verified.
  EXPECT_EQ(doc["verified"], true);
  RunResult text = s.RunCheck({"--verify"});
  EXPECT_NE(text.out.find("  approved now:  no: C.BIN (hash differs; its last write, run 1)\n"),
            std::string::npos)
      << text.out;

  s.Remove("Binfile/SHA256SUMS");
  doc = Doc(s.RunCheck({"--verify", "--json"}));
  // Without the count, an empty hubs array would let the loop below pass with nothing checked.
  ASSERT_EQ(doc["hubs"].size(), 3u) << doc.dump(1);
  for (const json& hub : doc["hubs"]) {
    EXPECT_TRUE(hub["verify"].contains("approvedNow"));
    // With no list there is nothing to judge by: the answer is null, not false.
    EXPECT_TRUE(hub["verify"]["approvedNow"].is_null());
  }
}

// The bundle of a station with a list holds the list, and an image the
// settings want under a name the image choice's search (*.BIN) does not find.
TEST(ApprovedBundle, HoldsTheListAndEveryImageTheSettingsWant) {
  Station s;
  approval::EveryImageApproved(s);
  // Hub 3 wants C.HEX: the update writes it, as C.BIN before.
  std::string settings = s.ReadFile("Setting.ini");
  size_t at = settings.find("NO.3HUBWantUpdateBinFile=C.BIN");
  ASSERT_NE(at, std::string::npos) << settings;
  // "NO.3HUBWantUpdateBinFile=" is 25 characters long, so at + 25 is where the 5 characters of
  // C.BIN begin.
  settings.replace(at + 25, 5, "C.HEX");
  // Hub 1 wants a name with a folder in it: no image of Binfile.
  at = settings.find("NO.1HUBWantUpdateBinFile=A.BIN");
  ASSERT_NE(at, std::string::npos) << settings;
  // Searched for anew after the first edit. The key is again 25 characters long; the new value is
  // longer than the old one, which is fine as the edit is the last.
  settings.replace(at + 25, 5, "..\\Setting.ini");
  s.WriteFile("Setting.ini", settings);
  // C.BIN is copied before it is removed, and the list is made after both steps so that it names
  // C.HEX.
  s.WriteFile("Binfile/C.HEX", s.ReadFile("Binfile/C.BIN"));
  s.Remove("Binfile/C.BIN");
  s.WriteFile("Binfile/SHA256SUMS", approval::Sha256sumList(s, "A.BIN B.BIN C.HEX"));

  std::string folder = testfiles::MakeTempDir("hubfw-approved-bundle-");
  ASSERT_FALSE(folder.empty());
  std::string bundle = folder + "/b";
  // The same folder in two spellings: the program gets the path as it sees it, with a backslash
  // under Wine, while the test reads the bundle through the host's path.
  RunResult r = s.RunCheck(
      {"--bundle", station::ProgramPath(folder) + (station::UnderWine() ? "\\b" : "/b")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(testfiles::ReadBytes(bundle + "/Binfile/SHA256SUMS"), s.ReadFile("Binfile/SHA256SUMS"));
  EXPECT_EQ(testfiles::ReadBytes(bundle + "/Binfile/C.HEX"), s.ReadFile("Binfile/C.HEX"));
  // With exceptions off, text that is not JSON gives a discarded value, so the object check fails
  // in place of a throw.
  json manifest = json::parse(testfiles::ReadBytes(bundle + "/manifest.json"), nullptr, false);
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest["whole"], true);
  std::vector<std::string> images;
  for (const json& image : manifest["images"])
    images.push_back(image.value("path", ""));
  // The whole list is compared, order included: C.HEX is in although *.BIN does not match it,
  // B.BIN is in, and the "..\Setting.ini" wanted by hub 1 is not taken for an image.
  EXPECT_EQ(images, (std::vector<std::string>{"Binfile/A.BIN", "Binfile/B.BIN", "Binfile/C.HEX"}));
  bool listed = false;
  for (const json& file : manifest["files"])
    listed = listed || file.value("path", "") == "Binfile/SHA256SUMS";
  EXPECT_TRUE(listed) << manifest["files"].dump(2);
  testfiles::RemoveTree(folder);
}

// Every member of the approval objects, in both documents, is in the JSON
// reference of docs/checker.md.
void Names(const json& value, std::set<std::string>& names) {
  // Array items are walked for the members inside them, while the array itself adds no name. {"a":
  // [{"b": 1}, {"b": 2}]} gives a and b, since the set merges repeats.
  if (value.is_array())
    for (const json& item : value)
      Names(item, names);
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    names.insert(it.key());
    Names(it.value(), names);
  }
}

TEST(ApprovedDocs, EveryMemberIsDocumented) {
  std::string doc = testfiles::ReadBytes(updatestations::SourceDir() + "/docs/checker.md");
  // When the heading is gone, find gives npos and min turns it into the size, so the reference is
  // empty and the names below are reported, where substr would have thrown.
  std::string reference = doc.substr(std::min(doc.find("## JSON document"), doc.size()));
  Station s;
  // A refused station is used so that the document carries the members that tell of a refusal,
  // such as notApproved.
  approval::ImageNotListed(s);
  json plan = Doc(s.RunCheck({"--json"}));
  json verify = Doc(s.RunCheck({"--verify", "--json"}));
  ASSERT_TRUE(plan.is_object() && verify.is_object());
  std::set<std::string> names;
  // Wrapped in an object of one member so that the name approvalList itself is collected, not just
  // the names below it.
  Names(json{{"approvalList", plan["approvalList"]}}, names);
  for (const json& hub : plan["hubs"])
    Names(json{{"approval", hub["approval"]}}, names);
  // The verify object is not walked whole; this test answers for its two approval members.
  for (const json& hub : verify["hubs"])
    for (const char* key : {"approvedNow", "approvedNowText"})
      if (hub["verify"].contains(key)) names.insert(key);
  // Guards against an empty harvest: were these not collected, the loop below could pass having
  // compared little or nothing.
  for (const char* known :
       {"approvalList", "notApproved", "console", "hashMatches", "approvedNow", "approvedNowText"})
    ASSERT_EQ(names.count(known), 1u) << known;
  // The backticks make it a match of the whole name, so "line" is not satisfied by "failedLine".
  for (const std::string& name : names)
    EXPECT_NE(reference.find("`" + name + "`"), std::string::npos)
        << "`" << name << "` is not in docs/checker.md's JSON reference";
}

} // namespace
