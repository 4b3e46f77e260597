// The recorder's pieces: journal lines in the simulator's key order with the
// duration and the bytes written, the bench that grows with the calls (first
// answers kept, afterUpdate after a successful write, every record the
// program may read), and the recording folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/BenchJson.h"
#include "recorder/Recorder.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using recorder::Json;

namespace {

std::vector<std::string> Keys(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    keys.push_back(it.key());
  return keys;
}

// A record as a library fills it: every byte from a pattern, named fields set.
HubInfo Record(uint16_t vid, uint16_t pid, uint16_t fwVer, uint8_t seed) {
  HubInfo hub;
  auto* bytes = reinterpret_cast<uint8_t*>(&hub);
  for (size_t i = 0; i < sizeof hub; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  hub.VID = vid;
  hub.PID = pid;
  hub.FWVer = fwVer;
  hub.HUBType = 11;
  hub.Port = 3;
  hub.Depth = 1;
  hub.HUBIs459 = 4;
  hub.KT7746Value = 5;
  hub.HUBIsQ7 = 6;
  hub.HUBIsPD = 7;
  return hub;
}

// The list as the program hands it over (all zero), and as a library left it.
struct Enumeration {
  HubInfoList Before{};
  HubInfoList After{};
};

Enumeration TwoHubs(uint16_t first = 0x9013, uint16_t second = 0x0120) {
  Enumeration e;
  e.After.HubCount = 2;
  e.After.Hubs[0] = Record(0x5A3C, 0x0457, first, 1);
  e.After.Hubs[1] = Record(0x5A3C, 0x0612, second, 2);
  return e;
}

TEST(RecorderHex, BytesAndWords) {
  const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(recorder::HexBytes(bytes, sizeof bytes), "000fa5ff");
  EXPECT_EQ(recorder::HexBytes(bytes, 0), "");
  EXPECT_EQ(recorder::HexWord(0x5A3C), "0x5A3C");
  EXPECT_EQ(recorder::HexWord(0x0001), "0x0001");
  EXPECT_EQ(recorder::HexWord(0xFFFF), "0xFFFF");
}

TEST(RecorderJournal, SimulatorKeysInOrderThenDurationAndOutput) {
  int32_t version = 834;
  TargetIdTable targets{};
  targets.TargetIdCount = 1;
  targets.Entries[0] = {0x5A3C0457, 0x3105, 2};
  Enumeration e = TwoHubs();
  int32_t mode = 1;
  struct Row {
    const char* name;
    Json line;
    std::vector<std::string> keys;
  } rows[] = {
      {"version", recorder::ApiVersionLine(&version, 0.25), {"call", "apiVersion", "ms", "out"}},
      {"enum",
       recorder::EnumerationLine("QZ_EnumHubInfo", &mode, &targets, &e.After, 1.5),
       {"call", "mode", "targets", "hubCount", "ms", "out"}},
      {"flash",
       recorder::EnumerationLine("QZ_EnumHubFWInfo", nullptr, &targets, &e.After, 1.5),
       {"call", "targets", "hubCount", "ms", "out"}},
      {"update",
       recorder::UpdateLine(1, ".\\Binfile\\\\A.BIN", 1, 0, 5, 2000.0),
       {"call", "index", "path", "mode", "share", "result", "ms", "out"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Keys(row.line), row.keys) << row.name;

  EXPECT_EQ(
      recorder::JournalText(rows[0].line),
      "{\"call\":\"QZ_GetAPIVersion\",\"apiVersion\":834,\"ms\":0.25,\"out\":\"42030000\"}\n");
  const Json& enumLine = rows[1].line;
  EXPECT_EQ(enumLine["mode"], 1);
  EXPECT_EQ(enumLine["hubCount"], 2);
  EXPECT_EQ(enumLine["targets"], recorder::HexBytes(&targets, sizeof targets));
  EXPECT_EQ(enumLine["targets"].get<std::string>().substr(0, 16), "0157043c5a053102");
  EXPECT_EQ(enumLine["out"].get<std::string>().size(), 2 * sizeof(HubInfoList));
  EXPECT_EQ(enumLine["out"], recorder::HexBytes(&e.After, sizeof e.After));
  EXPECT_EQ(recorder::JournalText(rows[3].line),
            "{\"call\":\"QZ_UpdateISP\",\"index\":1,\"path\":\".\\\\Binfile\\\\\\\\A.BIN\","
            "\"mode\":1,\"share\":0,\"result\":5,\"ms\":2000.0,\"out\":\"\"}\n");
}

TEST(RecorderJournal, NullPointersAreNull) {
  Json version = recorder::ApiVersionLine(nullptr, 0);
  EXPECT_TRUE(version["apiVersion"].is_null());
  EXPECT_TRUE(version["out"].is_null());
  Json enumLine = recorder::EnumerationLine("QZ_EnumHubFWInfo", nullptr, nullptr, nullptr, 0);
  EXPECT_TRUE(enumLine["targets"].is_null());
  EXPECT_TRUE(enumLine["hubCount"].is_null());
  EXPECT_TRUE(enumLine["out"].is_null());
  EXPECT_TRUE(recorder::UpdateLine(0, nullptr, 1, 0, 0x15, 0)["path"].is_null());
}

TEST(RecorderJournal, DurationKeptToTheMicrosecond) {
  int32_t version = 834;
  EXPECT_EQ(recorder::ApiVersionLine(&version, 1.23456789)["ms"].get<double>(), 1.235);
}

TEST(RecorderBench, FirstEnumerationListsEveryFieldAndTheRawRecord) {
  Enumeration e = TwoHubs();
  Json bench = Json::object();
  recorder::NoteEnumeration(bench, e.Before, e.After, false);
  ASSERT_EQ(bench["hubs"].size(), 2u);
  EXPECT_FALSE(bench.contains("hubCount"));
  const Json& hub = bench["hubs"][1];
  EXPECT_EQ(hub["vid"], "0x5A3C");
  EXPECT_EQ(hub["pid"], "0x0612");
  EXPECT_EQ(hub["fwVer"], "0x0120");
  EXPECT_FALSE(hub.contains("flashVer"));
  EXPECT_EQ(hub["hubType"], 11);
  EXPECT_EQ(hub["port"], 3);
  EXPECT_EQ(hub["depth"], 1);
  EXPECT_EQ(hub["hubIs459"], 4);
  EXPECT_EQ(hub["kt7746Value"], 5);
  EXPECT_EQ(hub["hubIsQ7"], 6);
  EXPECT_EQ(hub["hubIsPD"], 7);
  EXPECT_EQ(hub["raw"], recorder::HexBytes(&e.After.Hubs[1], sizeof(HubInfo)));
  EXPECT_FALSE(hub.contains("updateResult"));
}

// Which records the first enumeration lists, and when the count is given.
TEST(RecorderBench, ListedRecordsAndCount) {
  struct Row {
    const char* name;
    uint8_t count;
    int written; // records the library changed, from the first
    size_t listed;
    int hubCount; // -1: not given
  } rows[] = {
      {"count as written", 2, 2, 2, -1},
      {"none", 0, 0, 0, -1},
      {"count above the written", 40, 2, 32, 40},
      {"all 32", 32, 32, 32, -1},
      {"count below the written", 1, 3, 3, 1},
      {"count 0, records written", 0, 2, 2, 0},
      {"count within, one record untouched", 3, 2, 3, -1},
  };
  for (const Row& row : rows) {
    Enumeration e;
    e.After.HubCount = row.count;
    for (int i = 0; i < row.written; ++i)
      e.After.Hubs[i] =
          Record(0x5A3C, static_cast<uint16_t>(0x0400 + i), 0x0100, static_cast<uint8_t>(i));
    Json bench = Json::object();
    recorder::NoteEnumeration(bench, e.Before, e.After, false);
    EXPECT_EQ(bench["hubs"].size(), row.listed) << row.name;
    if (row.hubCount < 0)
      EXPECT_FALSE(bench.contains("hubCount")) << row.name;
    else
      EXPECT_EQ(bench["hubCount"], row.hubCount) << row.name;
  }
}

TEST(RecorderBench, VersionsFromEachKindOfEnumeration) {
  // A flash enumeration first gives flashVer only; the next plain one fwVer.
  Json bench = Json::object();
  Enumeration flash = TwoHubs(0x9012, 0x0119);
  recorder::NoteEnumeration(bench, flash.Before, flash.After, true);
  EXPECT_EQ(bench["hubs"][0]["flashVer"], "0x9012");
  EXPECT_FALSE(bench["hubs"][0].contains("fwVer"));
  Enumeration plain = TwoHubs(0x9013, 0x0120);
  recorder::NoteEnumeration(bench, plain.Before, plain.After, false);
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x9013");
  EXPECT_EQ(bench["hubs"][1]["fwVer"], "0x0120");
  // A later answer never replaces the first.
  Enumeration later = TwoHubs(0x1111, 0x2222);
  recorder::NoteEnumeration(bench, later.Before, later.After, false);
  recorder::NoteEnumeration(bench, later.Before, later.After, true);
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x9013");
  EXPECT_EQ(bench["hubs"][0]["flashVer"], "0x9012");
  EXPECT_FALSE(bench["hubs"][0].contains("afterUpdate"));
}

TEST(RecorderBench, AfterUpdateFromTheEnumerationsAfterASuccessfulWrite) {
  Json bench = Json::object();
  Enumeration first = TwoHubs(0x9013, 0x0120);
  recorder::NoteEnumeration(bench, first.Before, first.After, false);
  recorder::NoteUpdate(bench, 1, 0, 0.4);
  recorder::NoteUpdate(bench, 0, 0x0B, 0.4);
  recorder::NoteUpdate(bench, 0, 0, 0.4); // the first write's result is kept
  recorder::NoteUpdate(bench, 2, 0, 0.4); // beyond the list: nothing to note
  recorder::NoteUpdate(bench, -1, 0, 0.4);
  EXPECT_EQ(bench["hubs"][1]["updateResult"], 0);
  EXPECT_EQ(bench["hubs"][0]["updateResult"], 0x0B);
  EXPECT_EQ(bench["hubs"].size(), 2u);
  EXPECT_FALSE(bench["hubs"][1].contains("updateMs")); // under a millisecond

  Enumeration after = TwoHubs(0x7777, 0x0121);
  recorder::NoteEnumeration(bench, after.Before, after.After, false);
  Enumeration flash = TwoHubs(0x7778, 0x0122);
  recorder::NoteEnumeration(bench, flash.Before, flash.After, true);
  const Json& written = bench["hubs"][1];
  EXPECT_EQ(written["fwVer"], "0x0120");
  EXPECT_FALSE(written.contains("flashVer"));
  EXPECT_EQ(written["afterUpdate"], Json::parse(R"({"fwVer":"0x0121","flashVer":"0x0122"})"));
  // The hub whose write failed has no version after an update; its flash
  // version is what it reads now.
  EXPECT_FALSE(bench["hubs"][0].contains("afterUpdate"));
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x9013");
  EXPECT_EQ(bench["hubs"][0]["flashVer"], "0x7778");
}

TEST(RecorderBench, ALaterEnumerationReadsOnlyWhatItReports) {
  Json bench = Json::object();
  Enumeration first = TwoHubs();
  recorder::NoteEnumeration(bench, first.Before, first.After, true);
  Enumeration fewer = TwoHubs(0x4444, 0x5555);
  fewer.After.HubCount = 1;
  recorder::NoteEnumeration(bench, fewer.Before, fewer.After, false);
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x4444");
  EXPECT_FALSE(bench["hubs"][1].contains("fwVer"));
}

TEST(RecorderBench, TheWritesDurationWithinTheSimulatorsBound) {
  struct Row {
    double ms;
    int64_t expected; // -1: not given
  } rows[] = {{0.0, -1}, {0.49, -1}, {0.5, 1}, {2500.4, 2500}, {60000.0, 60000}, {90000.0, 60000}};
  for (const Row& row : rows) {
    Json bench = Json::object();
    Enumeration e = TwoHubs();
    recorder::NoteEnumeration(bench, e.Before, e.After, false);
    recorder::NoteUpdate(bench, 0, 0x0B, row.ms);
    const Json& hub = bench["hubs"][0];
    if (row.expected < 0)
      EXPECT_FALSE(hub.contains("updateMs")) << row.ms;
    else
      EXPECT_EQ(hub["updateMs"], row.expected) << row.ms;
  }
}

TEST(RecorderBench, FirstVersionAndWindowsKept) {
  Json bench = Json::object();
  recorder::NoteApiVersion(bench, 834);
  recorder::NoteApiVersion(bench, 0);
  recorder::NoteWindows(bench, 10, 0, false);
  recorder::NoteWindows(bench, 6, 2, true);
  EXPECT_EQ(bench["apiVersion"], 834);
  EXPECT_EQ(bench["windows"], Json::parse(R"({"major":10,"minor":0,"wow64":false})"));
}

TEST(RecorderBench, TextInTheBenchOrderAndReadBackToContinue) {
  Json bench = Json::object();
  Enumeration e = TwoHubs();
  e.After.HubCount = 40;
  recorder::NoteEnumeration(bench, e.Before, e.After, false);
  recorder::NoteUpdate(bench, 0, 0, 0.4);
  recorder::NoteApiVersion(bench, 834);
  recorder::NoteWindows(bench, 6, 1, true);
  std::string text = recorder::BenchText(bench);
  Json read = Json::parse(text);
  EXPECT_EQ(Keys(read), (std::vector<std::string>{"windows", "apiVersion", "hubCount", "hubs"}));
  EXPECT_EQ(Keys(read["hubs"][0]),
            (std::vector<std::string>{"vid", "pid", "fwVer", "hubType", "port", "depth", "hubIs459",
                                      "kt7746Value", "hubIsQ7", "hubIsPD", "updateResult", "raw"}));
  EXPECT_EQ(text.back(), '\n');

  // A later run continues from the text: the write's after-version arrives.
  Json continued = recorder::ParseBenchText(text);
  Enumeration after = TwoHubs(0x9014, 0x0120);
  recorder::NoteEnumeration(continued, after.Before, after.After, true);
  Json again = Json::parse(recorder::BenchText(continued));
  EXPECT_EQ(Keys(again["hubs"][0]).back(), "raw");
  EXPECT_EQ(again["hubs"][0]["afterUpdate"], Json::parse(R"({"flashVer":"0x9014"})"));
  EXPECT_EQ(again["hubs"][1]["flashVer"], "0x0120");
}

TEST(RecorderBench, OnlyAValidBenchIsContinued) {
  for (const char* text :
       {"", "[]", "{\"hubs\":3}", "{\"hubs\":[1]}", "not json", "{\"hubs\":[{\"vid\":\"5A3C\"}]}"})
    EXPECT_EQ(recorder::ParseBenchText(text), Json::object()) << text;
  EXPECT_EQ(recorder::ParseBenchText(R"({"apiVersion":834,"hubs":[{}]})")["apiVersion"], 834);
}

// The simulator reads the recorded bench as the station it was: the same
// interface version, count and hubs.
TEST(RecorderBench, TheSimulatorReadsItBack) {
  Json bench = Json::object();
  recorder::NoteApiVersion(bench, 834);
  Enumeration e = TwoHubs();
  e.After.HubCount = 40;
  recorder::NoteEnumeration(bench, e.Before, e.After, false);
  recorder::NoteEnumeration(bench, e.Before, e.After, true);
  recorder::NoteUpdate(bench, 1, 0x0B, 0.4);
  platform::Bench sim = platform::ParseBench(recorder::BenchText(bench));
  ASSERT_EQ(sim.State, platform::BenchState::Valid) << sim.Problem;
  EXPECT_EQ(sim.APIVersion, 834);
  EXPECT_EQ(sim.HubCount, 40);
  ASSERT_EQ(sim.Hubs.size(), 32u);
  const platform::BenchHub& hub = sim.Hubs[1];
  EXPECT_EQ(hub.VID, 0x5A3C);
  EXPECT_EQ(hub.PID, 0x0612);
  EXPECT_EQ(hub.FWVer, 0x0120);
  EXPECT_EQ(hub.FlashVer, 0x0120);
  EXPECT_EQ(hub.HUBType, 11);
  EXPECT_EQ(hub.KT7746Value, 5);
  EXPECT_EQ(hub.UpdateResult, 0x0B);
  ASSERT_TRUE(hub.HasRaw);
  EXPECT_EQ(std::memcmp(hub.Raw.data(), &e.After.Hubs[1], sizeof(HubInfo)), 0);
}

// --- the folder ---

class RecorderFolder : public testing::Test {
protected:
  void SetUp() override {
    dir_ = testfiles::MakeTempDir("hubrec-unit-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    unsetenv("QZRHUB_RECORD_DIR");
    fs::current_path(start_);
    fs::remove_all(dir_);
  }
  std::string dir_;
  fs::path start_ = fs::current_path();
};

TEST_F(RecorderFolder, WhereTheRecordingGoes) {
  fs::current_path(dir_);
  std::string cwd = fs::current_path().string();
  unsetenv("QZRHUB_RECORD_DIR");
  EXPECT_EQ(recorder::RecordingDir(), cwd + "/hubrec");
  setenv("QZRHUB_RECORD_DIR", "", 1);
  EXPECT_EQ(recorder::RecordingDir(), cwd + "/hubrec");
  setenv("QZRHUB_RECORD_DIR", "rec/one/", 1);
  EXPECT_EQ(recorder::RecordingDir(), cwd + "/rec/one");
  setenv("QZRHUB_RECORD_DIR", "/elsewhere/rec", 1);
  EXPECT_EQ(recorder::RecordingDir(), "/elsewhere/rec");
}

TEST_F(RecorderFolder, JournalAppendedAndBenchRewritten) {
  std::string rec = dir_ + "/a/hubrec";
  {
    recorder::Recording recording(rec);
    ASSERT_TRUE(recording.Active());
    int32_t version = 834;
    recorder::NoteApiVersion(recording.Bench(), version);
    recording.Write(recorder::ApiVersionLine(&version, 0.5));
    recording.Write(recorder::UpdateLine(0, "x", 1, 0, 0, 1));
  }
  // A second run continues the journal and the bench.
  recorder::Recording second(rec);
  ASSERT_TRUE(second.Active());
  EXPECT_EQ(second.Bench()["apiVersion"], 834);
  recorder::NoteApiVersion(second.Bench(), 1);
  int32_t version = 1;
  second.Write(recorder::ApiVersionLine(&version, 0.5));
  std::vector<nlohmann::json> journal = testfiles::ReadJournal(rec + "/journal.jsonl");
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0]["call"], "QZ_GetAPIVersion");
  EXPECT_EQ(journal[1]["call"], "QZ_UpdateISP");
  EXPECT_EQ(journal[2]["apiVersion"], 1);
  EXPECT_EQ(Json::parse(testfiles::ReadBytes(rec + "/bench.json"))["apiVersion"], 834);
}

TEST_F(RecorderFolder, AFolderThatCannotBeWrittenIsSaidOnce) {
  testfiles::WriteBytes(dir_ + "/file", "in the way");
  std::string rec = dir_ + "/file/hubrec";
  testing::internal::CaptureStderr();
  recorder::Recording recording(rec);
  int32_t version = 834;
  recording.Write(recorder::ApiVersionLine(&version, 0.5));
  recording.Write(recorder::ApiVersionLine(&version, 0.5));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(recording.Active());
  EXPECT_EQ(err.find("hub recorder: cannot write the recording " + rec), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  // The file in the way is left as it was.
  EXPECT_EQ(testfiles::ReadBytes(dir_ + "/file"), "in the way");
}

} // namespace
