// The update (/u) and the image version report (/fwb) on simulated
// stations: console text, exit status, result files, and the writes that the
// program asked of the hub library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ImageBuilder.h"
#include "tests/support/ProgramText.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

using imagebuilder::Image;
using nlohmann::json;
using station::RunResult;
using station::Station;
using testfiles::Crlf;

namespace {

using namespace updatestations::firmware;

// UpdateCases builds its expected texts from these two references while static objects are
// initialised, so they must stay declared above that table.
const std::string& UpdateBanner = programtext::UpdateBanner;
const std::string& Completely = programtext::UpdateCompleted;

// What the update printed: everything after the start-up's success line.
std::string UpdateOutput(const RunResult& r) {
  // The first occurrence of this text is the cut point; the two newlines belong to it, so the
  // returned text starts directly with the update's own first line.
  const std::string mark = "Initialization() Success\n\n";
  size_t at = r.out.find(mark);
  // If the marker is missing, the whole output comes back behind a notice, so the caller's
  // comparison fails and its message shows what was really printed.
  return at == std::string::npos ? "<no start-up success line>\n" + r.out
                                 : r.out.substr(at + mark.size());
}

// One write as the library received it. The index counts from 0 while the console counts from 1,
// so index 1 is Device(2). The share value is 1 in the shared flash cases of the table and 0 in
// the other writes expected here.
struct Write {
  int index;
  std::string path;
  int share;
};

// The QZ_UpdateISP calls of the journal, in order.
std::vector<Write> Writes(const Station& s) {
  std::vector<Write> writes;
  for (const json& call : s.Journal()) {
    if (call.value("call", "") != "QZ_UpdateISP") continue;
    // The mode is the same for each expected write, so it is checked here and not stored. The -1
    // defaults make an absent field show up as a mismatch instead of passing for a real 0.
    EXPECT_EQ(call.value("mode", -1), 1);
    writes.push_back({call.value("index", -1), call.value("path", ""), call.value("share", -1)});
  }
  return writes;
}

// Compares number, order and fields of the writes. The journal is expected to span all runs on the
// station, so a test with two runs has to list the writes of both.
void ExpectWrites(const Station& s, const std::vector<Write>& expected) {
  std::vector<Write> writes = Writes(s);
  // Has to be fatal, since the loop indexes both vectors by the same k. It leaves only this
  // helper; the calling test goes on with its next check.
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t k = 0; k < writes.size(); ++k) {
    EXPECT_EQ(writes[k].index, expected[k].index) << "write " << k;
    EXPECT_EQ(writes[k].path, expected[k].path) << "write " << k;
    EXPECT_EQ(writes[k].share, expected[k].share) << "write " << k;
  }
}

// What the console and the result file say of each hub, listed last first,
// whose firmware is at the level of its image.
std::string SameLevelOutput(const std::vector<int>& hubs) {
  std::string out;
  for (int hub : hubs)
    out += "Device(" + std::to_string(hub) +
           ") firmware version is at the same level. Update is unnecessary.\n\n";
  return out;
}

// The file names a hub Hub_2 where the console says Device(2), and breaks the message over two
// lines. The text has LF ends, so callers pass it through Crlf before comparing.
std::string SameLevelResult(const std::vector<int>& hubs) {
  std::string out;
  for (int hub : hubs)
    out += "Hub_" + std::to_string(hub) +
           " firmware version is at the same level as this updater.\nUpdate is unnecessary.\n\n";
  return out;
}

// Redirected, a write of seconds prints exactly what a quick one does: the
// elapsed-time indicator is for a terminal only.
TEST(FirmwareUpdate, ASlowWriteLeavesRedirectedOutputAsItIs) {
  std::string outputs[2];
  const std::string settings = "[Misc]\r\nReturnLog=1\r\n" + Targets + TwoHubChain;
  for (int slow = 0; slow < 2; ++slow) {
    // Each pass gets its own station. On a shared one the second pass would find the hubs already
    // written by the first and print the same-level text instead.
    Station s;
    json hub2 = Hub("0x0601", "0x0100", 10, 1, 1);
    if (slow) hub2["updateMs"] = 1300;
    s.SetSettings(settings);
    s.SetBench({{"hubs", {Hub("0x0601", "0x0100", 10), hub2}}});
    PutImage(s, "A.BIN", Kind0531());
    PutImage(s, "B.BIN", Kind0531());
    RunResult r = s.Run({"/u"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    outputs[slow] = r.rawOut;
  }
  // Equality alone would also hold if neither run had written anything, so this first proves that
  // the write of B.BIN, the image of the delayed hub, was announced.
  EXPECT_NE(outputs[0].find("B.BIN In Progress..."), std::string::npos) << outputs[0];
  EXPECT_EQ(outputs[1], outputs[0]);
}

// Both runs use one station, so the second sees the firmware state that the first left behind.
TEST(FirmwareUpdate, SecondRunFindsTheHubsUpToDate) {
  Station s;
  VersionStation(s);

  RunResult first = s.Run({"/u"});
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  // Device(2) comes before Device(1) because the chain is worked from its last hub to its first.
  // Unescaped, the expected path reads .\Binfile\\B.BIN, with a doubled second separator, and the
  // library call below must carry the same spelling.
  EXPECT_EQ(UpdateOutput(first), UpdateBanner +
                                     "Device(2) Update .\\Binfile\\\\B.BIN In Progress...\n"
                                     "Device(2): Update FW => SUCCESS\n"
                                     "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                                     "Device(1): Update FW => SUCCESS\n" +
                                     Completely);
  ExpectWrites(s, {{1, ".\\Binfile\\\\B.BIN", 0}, {0, ".\\Binfile\\\\A.BIN", 0}});
  // The result lines compare against the versions read before the writes.
  EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"), Crlf("[Result]\nUpdate FW\n"
                                                   "Hub_2 Update FW successfully\n"
                                                   "Hub_1 Update FW successfully\n"
                                                   "return code=0\n"));

  RunResult second = s.Run({"/u"});
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  // With nothing to write, the banner is absent but the completion text still follows.
  EXPECT_EQ(UpdateOutput(second), SameLevelOutput({2, 1}) + Completely);
  EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"),
            Crlf("[Result]\nUpdate FW\n" + SameLevelResult({2, 1}) + "return code=0\n"));
  // The same two entries as after the first run: the journal has kept those, so an unchanged list
  // shows that the second run wrote nothing.
  ExpectWrites(s, {{1, ".\\Binfile\\\\B.BIN", 0}, {0, ".\\Binfile\\\\A.BIN", 0}});
}

// One /u run on a station of the table: its status, what the update printed,
// the result file, the writes asked of the library, and lines the debug log
// holds.
struct UpdateCase {
  // Becomes part of the test's name, so it must be unique within the table and use only characters
  // that GoogleTest accepts there.
  const char* name;
  void (*prepare)(const Station&);
  // Also the number in the result file's return code line. Hub n counts as bit n-1: a failing hub
  // 2 gives 2, while a failing hub 1 on shared flash gives 3, 1 for itself plus 2 for the skipped
  // neighbour.
  int exitCode;
  std::string output;
  std::string result; // UpdateFWResult.txt with LF line ends; empty: not looked at
  // Unlike an empty result, an empty list is still checked: it demands that no write was made.
  std::vector<Write> writes;
  // Each one has to occur somewhere in the log; their order and the text around them are not
  // checked. An empty list checks nothing.
  std::vector<std::string> logLines; // with LF line ends
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UpdateCase. Without it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

// Patterns to keep when adding a case: a failed hub does not stop the ones after it, the
// completion text appears only with status 0, and the banner comes just before the first write,
// thus after the lines for a skipped hub or a missing image. A case without writes has no banner.
const UpdateCase UpdateCases[] = {
    {"ThreeHubsAtTheSameLevelNeedNoWrite",
     ThreeHubsAtTheSameLevel,
     0,
     SameLevelOutput({3, 2, 1}) + Completely,
     "[Result]\nUpdate FW\n" + SameLevelResult({3, 2, 1}) + "return code=0\n",
     {},
     {}},
    {"FailingSecondHubAndWrittenFirstHub",
     FailingSecondHubAndWrittenFirstHub,
     2,
     UpdateBanner + "Device(2) Update .\\Binfile\\\\B.BIN In Progress...\n"
                    " => Warning!!! Upgrade FW Failed Write_ERROR!!!\n\a\a\a"
                    "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                    "Device(1): Update FW => SUCCESS\n",
     "[Result]\nUpdate FW\n"
     "Hub_2 Update FW Failed\n"
     "Hub_1 Update FW successfully\n"
     "return code=2\n",
     {{1, ".\\Binfile\\\\B.BIN", 0}, {0, ".\\Binfile\\\\A.BIN", 0}},
     {"QZ_UpdateSPI: 18\n", "DoUpdateFW() ReturndwError: 2\n"}},
    {"SharedFlashSkipsTheLastHubAndMarksTheNeighbour",
     SharedFlashFailingHub,
     3,
     "Device(2) Skip to Update FW\n" + UpdateBanner +
         "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
         " => Warning!!! Upgrade FW Failed CompareData_ERROR!!!\n\a\a\a",
     "[Result]\nUpdate FW\n"
     "Hub_2 Skip to Update FW\n"
     "Hub_1 Update FW Failed\n"
     "return code=3\n",
     {{0, ".\\Binfile\\\\A.BIN", 1}},
     {}},
    {"SharedFlashWrittenHubReportsSuccess",
     SharedFlashWrittenHub,
     0,
     "Device(2) Skip to Update FW\n" + UpdateBanner +
         "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
         "Device(1): Update FW => SUCCESS\n" +
         Completely,
     "",
     {{0, ".\\Binfile\\\\A.BIN", 1}},
     {}},
    {"HubWithoutImageFailsWithoutWrite",
     HubWithoutImage,
     2,
     "Device(2): Tool do not find match bin file.\n" + UpdateBanner +
         "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
         "Device(1): Update FW => SUCCESS\n",
     "",
     {{0, ".\\Binfile\\\\A.BIN", 0}},
     {}},
};

// Holds no state; the test body creates its own station, so the cases cannot influence each other.
class FirmwareUpdateRun : public testing::TestWithParam<UpdateCase> {};

TEST_P(FirmwareUpdateRun, StatusOutputResultAndWrites) {
  const UpdateCase& c = GetParam();
  Station s;
  // Must come before Run, which works on the settings, images and hubs put in place here.
  c.prepare(s);

  RunResult r = s.Run({"/u"});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_EQ(UpdateOutput(r), c.output);
  if (!c.result.empty()) {
    EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"), Crlf(c.result));
  }
  ExpectWrites(s, c.writes);
  std::string log = s.ReadFile("debug_UI.log");
  // The log is searched with CRLF line ends, so the LF lines of the table are converted first.
  for (const std::string& line : c.logLines)
    EXPECT_NE(log.find(Crlf(line)), std::string::npos) << line << log;
}

INSTANTIATE_TEST_SUITE_P(Stations, FirmwareUpdateRun, testing::ValuesIn(UpdateCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// --- image version report ---

TEST(BinFileReport, ThreeEntriesLastFirst) {
  Station s;
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets + ThreeHubChain);
  // The three images have different header values and store their version through different
  // builder calls, so one run covers three layouts. Each version is distinct, which would expose a
  // mix-up between entries: 0x0A01 must appear as 0A01 on the line of Hub_1.
  PutImage(s, "A.BIN", Image(16).Header(0x0507).ReportVersion0507(1, 0x0A01));
  PutImage(s, "B.BIN", Image(16).Header(0x0545).ReportDataSide(2, 0x0100, 0x0B02));
  PutImage(s, "C.BIN",
           Image(16)
               .Header(0x0D12, 0x20)
               .WordBE(0x24, 0x1000)
               .WordLE(0x2FFA, 0xB770)
               .ReportVersion0D12(0x0C03));

  RunResult r = s.Run({"/fwb"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(s.ReadFile("Version_BinFile.txt"), Crlf("[Result]\nGet FW Version of Bin File\n"
                                                    "Hub_3_FW_Ver=0C03\n"
                                                    "Hub_2_FW_Ver=0B02\n"
                                                    "Hub_1_FW_Ver=0A01\n"
                                                    "return code=0\n"));
  // The report needs no hub: the library is only asked for its version.
  EXPECT_EQ(s.Calls(), std::vector<std::string>{"QZ_GetAPIVersion"});
}

TEST(BinFileReport, MissingImageReportsZeroAndSetsItsBit) {
  Station s;
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets + ThreeHubChain);
  // This image exists but is given no report version, while B.BIN is not created at all. Both
  // entries read 0000, but only the absent file counts as a failure.
  PutImage(s, "A.BIN", Image(16).Header(0x0531));
  PutImage(s, "C.BIN", Image(16).Header(0x0507, 0x20).ReportVersion0507(3, 0x0303));

  RunResult r = s.Run({"/fwb"});
  // Only entry 2 fails, which sets bit 1: 1 << 1 = 2. Had the zero version of entry 1 counted too,
  // the status would be 3.
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_EQ(s.ReadFile("Version_BinFile.txt"), Crlf("[Result]\nGet FW Version of Bin File\n"
                                                    "Hub_3_FW_Ver=0303\n"
                                                    "Hub_2_FW_Ver=0000\n"
                                                    "Hub_1_FW_Ver=0000\n"
                                                    "return code=2\n"));
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_NE(log.find(Crlf("Fail HubIdx: 2\n")), std::string::npos) << log;
  // Guards the difference between the two zeros: a version of 0000 from a present image must not
  // be logged as a failure.
  EXPECT_EQ(log.find("Fail HubIdx: 1"), std::string::npos) << log;
}

TEST(BinFileReport, SameImageGivesEachEntryItsOwnVersion) {
  Station s;
  // The settings are spelled out because all three entries have to name the same file. Entries 2
  // and 3 both sit at depth 1 and differ in their port, 1 and 2.
  s.SetSettings("[Misc]\r\n" + Targets +
                "[HUBModule]\r\nHUBNumber=3\r\nNO.1HUBWantUpdateBinFile=S.BIN\r\n"
                "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\n"
                "NO.2HUBWantUpdateBinFile=S.BIN\r\n"
                "NO.3HUBDepth=1\r\nNO.3HUBConnectionPortIndex=2\r\n"
                "NO.3HUBWantUpdateBinFile=S.BIN\r\n");
  // One image carries a separate version for each entry number, 1 to 3, with different leading
  // digits, so the report shows which one was picked for which hub.
  PutImage(s, "S.BIN",
           Image(16)
               .Header(0x0507)
               .Option(0x20)
               .Header(0x0507, 0x20)
               .ReportVersion0507(1, 0x1110)
               .ReportVersion0507(2, 0x2220)
               .ReportVersion0507(3, 0x3330));

  RunResult r = s.Run({"/fwb"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Each reported version is 2 higher than the value given to the builder: 1110 becomes 1112, 2220
  // becomes 2222 and 3330 becomes 3332.
  EXPECT_EQ(s.ReadFile("Version_BinFile.txt"), Crlf("[Result]\nGet FW Version of Bin File\n"
                                                    "Hub_3_FW_Ver=3332\n"
                                                    "Hub_2_FW_Ver=2222\n"
                                                    "Hub_1_FW_Ver=1112\n"
                                                    "return code=0\n"));
}

} // namespace
