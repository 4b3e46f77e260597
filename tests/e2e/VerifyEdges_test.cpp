// HubFWCheck --verify at its edges: a hub without an image beside hubs that
// hold theirs, a running version that reads 0000, a result file cut right
// after "return code=", a saved plan of a later schema or without a hash,
// a false success behind another problem; and the plan's hash of an image
// of exactly the 64 MiB it reads whole, and of one byte more.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/Documents.h"
#include "tests/support/ImageBuilder.h"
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
using testfiles::Sha256Sum;

bool Says(const json& list, const std::string& part) {
  return list.dump().find(part) != std::string::npos;
}

// The station after /u with every write taking (three type-8 hubs, images
// at 0120), then changed as the case says; verify's JSON.
json VerifyAfter(Station& s, const std::function<void(const Station&)>& after,
                 const std::vector<std::string>& more = {}) {
  fw::EveryWriteTakes(s);
  RunResult plan = s.RunCheck({"--json"});
  EXPECT_EQ(plan.exitCode, 0) << plan.out;
  s.WriteFile("plan.json", plan.out);
  RunResult update = s.Run({"/u"});
  EXPECT_EQ(update.exitCode, 0) << update.out;
  after(s);
  std::vector<std::string> args{"--verify", "--json"};
  args.insert(args.end(), more.begin(), more.end());
  return Doc(s.RunCheck(args));
}

// A hub that has no image fails the verification even where every other
// hub holds its image.
TEST(VerifyEdges, AHubWithoutAnImageIsNotVerified) {
  Station s;
  json doc = VerifyAfter(s, [](const Station& st) {
    fw::PutImage(st, "B.BIN", imagebuilder::Image(16).Header(0x1234)); // of no kind
  });
  EXPECT_EQ(HubOf(doc, 2)["verify"]["verdict"], "noImage");
  EXPECT_EQ(HubOf(doc, 1)["verify"]["verdict"], "atImage");
  EXPECT_EQ(HubOf(doc, 3)["verify"]["verdict"], "atImage");
  EXPECT_EQ(doc["verified"], false);
  EXPECT_EQ(doc["exitStatus"], 1);
  EXPECT_EQ(doc["verification"]["summary"], "NOT VERIFIED: hub 2 (5A3C:0602) has no image");
  RunResult text = s.RunCheck({"--verify"});
  EXPECT_EQ(text.exitCode, 1) << text.out;
}

// The library gives 0000 when it read no running version: a hub whose flash
// holds its image is then at its image, not waiting for a restart.
TEST(VerifyEdges, ARunningVersionOf0000AtTheImageIsAtImage) {
  Station s;
  json doc = VerifyAfter(s, [](const Station& st) {
    json bench = st.Bench();
    bench["hubs"][1]["fwVer"] = "0x0000";
    bench["hubs"][1]["flashVer"] = "0x0120"; // the flash still reads
    st.SetBench(bench);
  });
  const json& hub = HubOf(doc, 2);
  EXPECT_EQ(hub["fwVer"], "0000");
  EXPECT_EQ(hub["flashVer"], "0120");
  EXPECT_EQ(hub["verify"]["verdict"], "atImage") << hub.dump(1);
  EXPECT_TRUE(Says(hub["verify"]["reasons"], "no running version was read (0000)"))
      << hub["verify"].dump(1);
  EXPECT_EQ(doc["verified"], true);
  EXPECT_EQ(doc["verification"]["summary"], "verified: 3 hubs hold their images");
}

// A result file that ends right after "return code=" is an update that did
// not finish: no return code. (An empty code with its line end is no text the
// update writes: exit 4, with the other malformed codes in Inputs_test.)
TEST(VerifyEdges, AResultFileCutAfterReturnCodeDidNotFinish) {
  Station s;
  json doc = VerifyAfter(s, [](const Station& st) {
    std::string result = st.ReadFile("UpdateFWResult.txt");
    size_t at = result.find("return code=");
    ASSERT_NE(at, std::string::npos) << result;
    st.WriteFile("UpdateFWResult.txt", result.substr(0, at) + "return code=");
    // The file alone says it: with the station's record, a result file
    // the last update did not write whole is passed over for the record.
    st.Remove("HubFWHistory.jsonl");
  });
  const json& file = doc["verification"]["resultFile"];
  ASSERT_TRUE(file.is_object()) << doc["verification"].dump(1);
  EXPECT_TRUE(file["returnCode"].is_null()) << file.dump();
  EXPECT_TRUE(Says(doc["verification"]["notes"],
                   "UpdateFWResult.txt has no return code line: the update did not finish"))
      << doc["verification"]["notes"].dump(1);
}

// --plan takes a plan of schema 2 only: a later schema is refused as an
// earlier one is.
TEST(VerifyEdges, ASavedPlanOfALaterSchemaIsRefused) {
  Station s;
  VerifyAfter(s, [](const Station& st) {
    json plan = json::parse(st.ReadFile("plan.json"));
    plan["schema"] = 3;
    st.WriteFile("plan.json", plan.dump());
  });
  RunResult r = s.RunCheck({"--verify", "--json", "--plan", "plan.json"});
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  json doc = Doc(r);
  EXPECT_NE(doc.value("error", "")
                .find("the plan plan.json is of schema 3: --plan takes a plan of schema 2"),
            std::string::npos)
      << doc.dump();
}

// A saved plan that holds no hash for an image that has one now: the image
// changed since the plan (or the plan cannot show it did not).
TEST(VerifyEdges, ASavedPlanWithoutAHashIsAnImageChanged) {
  Station s;
  json doc = VerifyAfter(s,
                         [](const Station& st) {
                           json plan = json::parse(st.ReadFile("plan.json"));
                           for (json& hub : plan["hubs"])
                             if (hub["index"] == 1) hub["imageFile"].erase("sha256");
                           st.WriteFile("plan.json", plan.dump());
                         },
                         {"--plan", "plan.json"});
  for (int n : {1, 2, 3}) {
    const json& v = HubOf(doc, n)["verify"];
    EXPECT_EQ(v["imageChanged"], n == 1) << v.dump(1);
    EXPECT_EQ(v["followsPlan"], true) << v.dump(1);
  }
  const json& hub1 = HubOf(doc, 1);
  std::string path = hub1["imageFile"].value("path", "");
  std::string now = Sha256Sum(s.Path("Binfile/" + path.substr(path.find_last_of('\\') + 1)));
  ASSERT_EQ(now.size(), 64u) << hub1.dump(1);
  EXPECT_TRUE(
      Says(hub1["verify"]["reasons"], "the image's SHA-256 changed: none then, " + now + " now"))
      << hub1["verify"].dump(1);
  EXPECT_EQ(doc["verification"]["plan"]["followed"], false);
}

// A false success is said first on the line read at a glance, before the
// problems of hubs listed ahead of it: hub 3's flash reads 0000 after the
// update, hub 2's write changed nothing.
TEST(VerifyEdges, AFalseSuccessLeadsTheSummary) {
  Station s;
  fw::FalseSuccessStation(s);
  json bench = s.Bench();
  bench["hubs"][2]["afterUpdate"] = {{"flashVer", "0x0000"}};
  s.SetBench(bench);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  json doc = Doc(s.RunCheck({"--verify", "--json"}));
  EXPECT_EQ(HubOf(doc, 3)["verify"]["verdict"], "flashUnread");
  EXPECT_EQ(HubOf(doc, 2)["verify"]["falseSuccess"], true);
  ASSERT_EQ(doc["hubs"][0]["index"], 3) << "hub 3 is listed first";
  EXPECT_EQ(doc["verification"]["summary"],
            "NOT VERIFIED: hub 2 (5A3C:0602) was reported updated; its flash holds 0100, its "
            "image 0120; hub 3 (5A3C:0602): its flash version could not be read");
  EXPECT_EQ(doc["exitStatus"], 1);
}

// --- the hash of the image a hub takes ---

// The plan reads an image whole up to 64 MiB: hub 1's image of exactly that
// size is hashed, hub 2's of one byte more is not (its size and hash null).
TEST(ImageHash, UpTo64MiBAndNotOneByteMore) {
  constexpr uintmax_t Bound = uintmax_t{64} * 1024 * 1024;
  Station s;
  fw::ThreeHubsAtTheSameLevel(s);
  // Sparse: the 16 bytes of the 0x0531 image, then zeros.
  fs::resize_file(s.Path("Binfile/A.BIN"), Bound);
  fs::resize_file(s.Path("Binfile/B.BIN"), Bound + 1);
  RunResult r = s.RunCheck({"--json"}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  json doc = Doc(r);
  const json& at = HubOf(doc, 1)["imageFile"];
  EXPECT_EQ(at["size"], Bound) << at.dump();
  EXPECT_EQ(at["sha256"], Sha256Sum(s.Path("Binfile/A.BIN"))) << at.dump();
  const json& above = HubOf(doc, 2)["imageFile"];
  EXPECT_TRUE(above["size"].is_null()) << above.dump();
  EXPECT_TRUE(above["sha256"].is_null()) << above.dump();
  EXPECT_NE(above.value("text", "").find("not hashed: it is larger than 67108864 bytes"),
            std::string::npos)
      << above.dump();
}

} // namespace
