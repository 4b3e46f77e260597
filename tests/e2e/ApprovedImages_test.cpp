// Binfile\SHA256SUMS on a station of three hubs that each take an image:
// a list that approves every image changes nothing a run prints or writes;
// an image changed by a byte, one not listed, or a malformed list means no
// hub is written, and the run says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace {

using station::RunResult;
using station::Station;

using updatestations::approval::Sha256sumList;

std::vector<nlohmann::json> Writes(const Station& s) {
  std::vector<nlohmann::json> writes;
  for (const nlohmann::json& call : s.Journal())
    if (call.value("call", "") == "QZ_UpdateISP") writes.push_back(call);
  return writes;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

const std::string RefusedResult = "[Result]\r\nUpdate FW\r\n"
                                  "Hub_3 Update FW Failed\r\n"
                                  "Hub_2 Update FW Failed\r\n"
                                  "Hub_1 Update FW Failed\r\n"
                                  "return code=7\r\n";

TEST(ApprovedImages, AListOfEveryImageChangesNothing) {
  Station plain;
  Station listed;
  updatestations::firmware::EveryWriteTakes(plain);
  updatestations::firmware::EveryWriteTakes(listed);
  listed.WriteFile("Binfile/SHA256SUMS", Sha256sumList(listed, "A.BIN B.BIN C.BIN"));
  ASSERT_EQ(Count(listed.ReadFile("Binfile/SHA256SUMS"), "\n"), 3);

  RunResult a = plain.Run({"/u"});
  RunResult b = listed.Run({"/u"});
  EXPECT_EQ(a.exitCode, 0) << a.out << a.err;
  EXPECT_EQ(b.exitCode, a.exitCode) << b.out << b.err;
  EXPECT_EQ(b.rawOut, a.rawOut);
  EXPECT_EQ(listed.ReadFile("UpdateFWResult.txt"), plain.ReadFile("UpdateFWResult.txt"));
  EXPECT_EQ(listed.ReadFile("debug_UI.log"), plain.ReadFile("debug_UI.log"));
  EXPECT_EQ(Writes(listed).size(), 3u);
}

struct Refusal {
  const char* name;
  const char* list;   // the images listed
  const char* change; // the image changed by a byte after the list was made ("" none)
  std::string line;   // the one console line that names the refusal
  int hub;            // the hub whose own image is not approved
  bool listed;        // its image is on the list
};

class RefusedImages : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedImages, NoHubIsWritten) {
  const Refusal& c = GetParam();
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  s.WriteFile("Binfile/SHA256SUMS", Sha256sumList(s, c.list));
  if (*c.change) {
    std::string bytes = s.ReadFile(std::string("Binfile/") + c.change);
    bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 0x01);
    s.WriteFile(std::string("Binfile/") + c.change, bytes);
  }

  RunResult r = s.Run({"/u"});
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_TRUE(Writes(s).empty());
  EXPECT_EQ(Count(r.out, c.line + "\n"), 1) << r.out;
  EXPECT_EQ(Count(r.out, "Image not approved:"), 1) << r.out;
  // The line stands before the first hub's, and no write is announced.
  EXPECT_LT(r.out.find(c.line), r.out.find("Device(")) << r.out;
  EXPECT_EQ(r.out.find("In Progress"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("DO NOT DISCONNECT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Firmware Update Completely"), std::string::npos) << r.out;
  EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"), RefusedResult);
  EXPECT_EQ(Count(s.ReadFile("debug_UI.log"), c.line + "\r\n"), 1) << s.ReadFile("debug_UI.log");

  // The record says the same: the hub whose image is not approved, the
  // others held back, each with its image's judgement; no write begun.
  std::string record = s.ReadFile("HubFWHistory.jsonl");
  int hubs = 0;
  size_t at = 0;
  for (size_t end = record.find('\n'); end != std::string::npos;
       at = end + 1, end = record.find('\n', at)) {
    nlohmann::json line = nlohmann::json::parse(record.substr(at, end - at));
    EXPECT_NE(line["record"], "writing") << line.dump();
    if (line["record"] != "hub") continue;
    ++hubs;
    bool own = line["hub"] == c.hub;
    EXPECT_EQ(line["decision"], own ? "notApproved" : "refused") << line.dump();
    EXPECT_EQ(line["approval"]["listed"], own ? c.listed : true) << line.dump();
    EXPECT_EQ(line["approval"]["hashMatches"], !own) << line.dump();
  }
  EXPECT_EQ(hubs, 3) << record;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedImages,
    testing::Values(Refusal{"HashDiffers", "A.BIN B.BIN C.BIN", "C.BIN",
                            "Image not approved: C.BIN (hash differs)", 3, true},
                    Refusal{"NotListed", "A.BIN C.BIN", "",
                            "Image not approved: B.BIN (not listed)", 2, false}),
    [](const testing::TestParamInfo<Refusal>& p) { return p.param.name; });

TEST(ApprovedImages, AMalformedListFailsTheSettings) {
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  std::string list = Sha256sumList(s, "A.BIN B.BIN");
  // The second line's hash loses a digit: 63 hexadecimal digits.
  size_t second = list.find('\n') + 1;
  list.erase(second, 1);
  s.WriteFile("Binfile/SHA256SUMS", list);

  RunResult r = s.Run({"/u"});
  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  EXPECT_TRUE(s.Calls().empty() || Writes(s).empty());
  EXPECT_NE(r.out.find("Binfile\\SHA256SUMS:2: the hash has 63 hexadecimal digits, not 64\n"
                       "Initialization() Failed\n"),
            std::string::npos)
      << r.out;
  // No hub was enumerated.
  for (const std::string& call : s.Calls())
    EXPECT_EQ(call.find("QZ_Enum"), std::string::npos) << call;
  EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"), "[Result]\r\nUpdate FW\r\nreturn code=255\r\n");
  EXPECT_NE(s.ReadFile("debug_UI.log").find("check ini setting Fail\r\n"), std::string::npos);
}

// A station without sha256sum makes its list with HubFWCheck --approve: the
// lines check with sha256sum -c, and /u then runs as without a list.
TEST(ApprovedImages, TheCheckerMakesTheList) {
  Station plain;
  Station listed;
  updatestations::firmware::EveryWriteTakes(plain);
  updatestations::firmware::EveryWriteTakes(listed);
  // The folder spells one name in lower case; the settings want B.BIN.
  std::string b = listed.ReadFile("Binfile/B.BIN");
  listed.Remove("Binfile/B.BIN");
  listed.WriteFile("Binfile/b.bin", b);
  plain.Remove("Binfile/B.BIN");
  plain.WriteFile("Binfile/b.bin", b);

  RunResult approve = listed.RunCheck({"--approve"});
  ASSERT_EQ(approve.exitCode, 0) << approve.out << approve.err;
  EXPECT_EQ(approve.out, Sha256sumList(listed, "A.BIN b.bin C.BIN"));
  listed.WriteFile("Binfile/SHA256SUMS", approve.out);
  std::string check = "cd '" + listed.Path("Binfile") + "' && sha256sum -c --quiet SHA256SUMS";
  EXPECT_EQ(std::system(check.c_str()), 0);
  // Nothing was written in the station by the checker.
  EXPECT_FALSE(listed.Exists("UpdateFWResult.txt"));

  RunResult a = plain.Run({"/u"});
  RunResult r = listed.Run({"/u"});
  EXPECT_EQ(r.exitCode, a.exitCode) << r.out << r.err;
  EXPECT_EQ(r.rawOut, a.rawOut);
  EXPECT_EQ(listed.ReadFile("UpdateFWResult.txt"), plain.ReadFile("UpdateFWResult.txt"));
  EXPECT_EQ(listed.ReadFile("debug_UI.log"), plain.ReadFile("debug_UI.log"));
  EXPECT_EQ(Writes(listed).size(), 3u);
}

TEST(ApprovedImages, OtherModesDoNotReadTheList) {
  Station s;
  updatestations::firmware::EveryWriteTakes(s);
  s.WriteFile("Binfile/SHA256SUMS", "not a list\n");
  RunResult r = s.Run({"/i"});
  EXPECT_EQ(r.out.find("SHA256SUMS"), std::string::npos) << r.out;
  EXPECT_NE(r.exitCode, 255) << r.out;
}

} // namespace
