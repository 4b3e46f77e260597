// Only disk files are images: a named pipe in Binfile under the wanted
// image's name, and an image named as a Windows device (COM1.BIN, nul.bin,
// Con.Bin), go the way a folder of that name goes: /u, /fwb and HubFWCheck
// finish, the hub gets no image, the checker's verdict is cannotOpen, and
// the other hub is written as usual.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/SchemaCheck.h"
#include "tests/support/Station.h"
#include "tests/support/UpdateStations.h"

using nlohmann::json;
using station::RunResult;
using station::Station;

namespace {

using namespace updatestations::firmware;

// What stands in Binfile under the second hub's image name.
enum class Entry { Folder, Pipe, DeviceNamedFile };

struct RefusedCase {
  const char* label;
  Entry entry;
  const char* name; // the second hub's image name
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

// Hub 1 wants A.BIN, a good image; hub 2 wants the refused entry.
void Prepare(const Station& s, const RefusedCase& c) {
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets +
                "[HUBModule]\r\nHUBNumber=2\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n"
                "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\nNO.2HUBWantUpdateBinFile=" +
                c.name + "\r\n");
  s.SetBench({{"hubs", {Hub("0x0601", "0x0100", 10), Hub("0x0601", "0x0100", 10, 1, 1)}}});
  PutImage(s, "A.BIN", Kind0531());
  std::string path = s.Path(std::string("Binfile/") + c.name);
  switch (c.entry) {
  case Entry::Folder:
    s.WriteFile(std::string("Binfile/") + c.name + "/inside", "");
    break;
  case Entry::Pipe:
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    break;
  case Entry::DeviceNamedFile:
    PutImage(s, c.name, Kind0531()); // a good image, but opening the name opens a device
    break;
  }
}

class RefusedImage : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedImage, GoesTheWayAFolderGoes) {
  Station s;
  Prepare(s, GetParam());

  RunResult update = s.Run({"/u"}, 30);
  std::string updateResult = s.ReadFile("UpdateFWResult.txt");
  RunResult report = s.Run({"/fwb"}, 30);
  RunResult check = schemacheck::RunCheck(s, {"--json"}, 30);

  for (const RunResult* r : {&update, &report, &check})
    EXPECT_EQ(r->err.find("timed out"), std::string::npos) << GetParam().label;
  // /u: hub 1 written from A.BIN, hub 2 given no image; its bit set.
  EXPECT_EQ(update.exitCode, 2) << update.out << update.err;
  EXPECT_EQ(updateResult, "[Result]\r\nUpdate FW\r\nHub_2 Tool do not find match bin file.\r\n"
                          "Hub_1 Update FW successfully\r\nreturn code=2\r\n");
  std::vector<std::string> written;
  for (const json& call : s.Journal())
    if (call.value("call", "") == "QZ_UpdateISP") written.push_back(call.value("path", ""));
  EXPECT_EQ(written, std::vector<std::string>{".\\Binfile\\\\A.BIN"});
  // /fwb: the entry's image cannot be opened.
  EXPECT_EQ(report.exitCode, 2) << report.out;
  EXPECT_NE(s.ReadFile("Version_BinFile.txt").find("Hub_2_FW_Ver=0000\r\n"), std::string::npos);
  EXPECT_NE(s.ReadFile("debug_UI.log")
                .find(std::string("***Fail to fopen bin File: .\\Binfile\\\\") + GetParam().name),
            std::string::npos);
  // HubFWCheck: the verdict cannotOpen, no image for hub 2.
  json plan = json::parse(check.out, nullptr, false);
  ASSERT_FALSE(plan.is_discarded()) << check.out;
  ASSERT_EQ(plan["hubs"].size(), 2u) << check.out;
  const json& second = plan["hubs"][0];
  EXPECT_EQ(second["index"], 2);
  EXPECT_EQ(second["outcome"], "noImage");
  ASSERT_FALSE(second["images"].empty());
  EXPECT_EQ(second["images"][0]["name"], GetParam().name);
  EXPECT_EQ(second["images"][0]["verdict"], "cannotOpen");
  EXPECT_EQ(plan["hubs"][1]["outcome"], "write");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RefusedImage,
    testing::Values(RefusedCase{"folder", Entry::Folder, "B.BIN"},
                    RefusedCase{"namedPipe", Entry::Pipe, "B.BIN"},
                    RefusedCase{"com1", Entry::DeviceNamedFile, "COM1.BIN"},
                    RefusedCase{"nulLowerCase", Entry::DeviceNamedFile, "nul.bin"},
                    RefusedCase{"lpt9", Entry::DeviceNamedFile, "LPT9.BIN"},
                    RefusedCase{"auxTwoDots", Entry::DeviceNamedFile, "aux.x.BIN"},
                    RefusedCase{"conMixedCase", Entry::DeviceNamedFile, "Con.Bin"}),
    [](const auto& tc) { return std::string(tc.param.label); });

// With one hub every folder entry is a candidate under its own name: a pipe
// listed before the good image ends the scan, as a folder would.
TEST(RefusedImage, APipeFirstInTheListingEndsTheScan) {
  Station s;
  s.SetSettings("[Misc]\r\n" + Targets + "[HUBModule]\r\nHUBNumber=1\r\n");
  s.SetBench({{"hubs", {Hub("0x0601", "0x0100", 10)}}});
  PutImage(s, "A.BIN", Kind0531());
  ASSERT_EQ(mkfifo(s.Path("Binfile/0.BIN").c_str(), 0644), 0);

  RunResult r = s.Run({"/u"}, 30);

  EXPECT_EQ(r.err.find("timed out"), std::string::npos);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(s.Calls().size(), 2u); // the version and the enumeration: no write
}

} // namespace
