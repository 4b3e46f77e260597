// The recording library between the program and the hub library, on
// simulated stations whose "real" library is the simulator renamed: a run
// through the recorder gives the program exactly what a run without it
// gives; the real library is given what the program passed, and the
// recording holds it; the recording marks each run (its run record, the
// program and its arguments, its closing record, the files it left); and the
// recorded bench, put into a fresh copy of the station, replays the runs to
// the same outputs and the same journal, each run with its own answers
// (HUBSIM_RUN).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ProgramCopy.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

using imagebuilder::Image;
using nlohmann::json;
using station::RunResult;
using station::Station;

namespace {

using Ordered = nlohmann::ordered_json;
using Runs = std::vector<std::vector<std::string>>;

// --- the program with the recorder beside it ---

using programcopy::LibraryName;
using programcopy::ProgramCopy;
using programcopy::Real;
using programcopy::RealName;
using programcopy::Separator;
using programcopy::Target;
using station::ProgramPath;

using testfiles::ScopedEnv;

// --- what a run leaves ---

const char* const OutputFiles[] = {"debug_UI.log", "FWVersionResult.txt", "UpdateFWResult.txt",
                                   "Version_BinFile.txt", "Version_HubSPI.txt"};

struct Outputs {
  int status = -1;
  std::string console; // as the program wrote it
  std::string err;
  std::map<std::string, std::string> files; // "<absent>" when not written
};

Outputs Collect(const Station& s, const RunResult& r) {
  Outputs o;
  o.status = r.exitCode;
  o.console = r.rawOut;
  o.err = r.err;
  for (const char* name : OutputFiles)
    o.files[name] = s.Exists(name) ? s.ReadFile(name) : "<absent>";
  return o;
}

std::string Label(const std::vector<std::string>& args) {
  std::string label = "run";
  for (const std::string& a : args)
    label += " " + a;
  return args.empty() ? "run without arguments" : label;
}

void ExpectSame(const Outputs& expected, const Outputs& actual, const std::string& what) {
  EXPECT_EQ(actual.status, expected.status) << what;
  EXPECT_EQ(actual.console, expected.console) << what;
  for (const auto& [name, bytes] : expected.files)
    EXPECT_EQ(actual.files.at(name), bytes) << what << ": " << name;
}

std::vector<Outputs> RunAll(const Station& s, const Runs& runs, const std::string& program) {
  std::vector<Outputs> all;
  for (const auto& args : runs)
    all.push_back(Collect(s, s.RunProgram(program, args)));
  return all;
}

// The journal's lines as text, one entry a line; of a recording's journal
// (dropRecorded) the call lines only, without what only a recording holds
// ("run", "ms" and "out").
// The recording's bench, and each run's own answers beside it (runs/N.json),
// into another station's machine folder, as scripts/replay.sh puts them.
void PutRecording(const Station& from, const Station& to) {
  to.WriteFile("hubsim/bench.json", from.ReadFile("hubrec/bench.json"));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(from.Path("hubrec/runs"), ec)) {
    std::string name = entry.path().filename().string();
    to.WriteFile("hubsim/runs/" + name, from.ReadFile("hubrec/runs/" + name));
  }
}

// Run N's own answers as the recording keeps them.
json RunAnswers(const Station& s, int run) {
  return json::parse(s.ReadFile("hubrec/runs/" + std::to_string(run) + ".json"));
}

std::vector<std::string> JournalLines(const std::string& path, bool dropRecorded) {
  std::vector<std::string> lines;
  std::string text = testfiles::ReadBytes(path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (dropRecorded) {
      Ordered entry = Ordered::parse(line);
      if (entry.contains("event")) continue;
      entry.erase("run");
      entry.erase("ms");
      entry.erase("out");
      line = entry.dump();
    }
    lines.push_back(line);
  }
  return lines;
}

// --- the stations ---

using updatestations::firmware::Hub;
using updatestations::firmware::Kind0531;
using updatestations::firmware::PutImage;
using updatestations::firmware::Targets;

// [HUBModule] for a chain of n hubs: the first at the root, the others on
// its ports 1 to n - 1.
std::string Chain(int n) {
  std::string text =
      "[HUBModule]\r\nHUBNumber=" + std::to_string(n) + "\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n";
  for (int k = 2; k <= n; ++k) {
    std::string no = "NO." + std::to_string(k);
    text += no;
    text += "HUBDepth=1\r\n";
    text += no;
    text += "HUBConnectionPortIndex=" + std::to_string(k - 1) + "\r\n";
    text += no;
    text += "HUBWantUpdateBinFile=B.BIN\r\n";
  }
  return text;
}

void Kind0531Images(const Station& s) {
  PutImage(s, "A.BIN", Kind0531());
  PutImage(s, "B.BIN", Kind0531());
}

// Two hubs; the second one's write fails.
constexpr auto FailingWrite = updatestations::firmware::FailingSecondHubAndWrittenFirstHub;

// Two hubs one version behind their images, at the images' versions after
// a write; later runs read both versions again.
void AfterUpdate(const Station& s) {
  json second = Hub("0x0603", "0x0101", 13, 1, 1);
  second["flashVer"] = "0x0100";
  second["afterUpdate"] = {{"fwVer", "0x0102"}, {"flashVer", "0x0102"}};
  json first = Hub("0x0602", "0x0200", 3);
  first["afterUpdate"] = {{"fwVer", "0x0201"}};
  s.SetSettings("[Misc]\r\nReturnLog=1\r\nFWCompare=1\r\n" + Targets + Chain(2));
  s.SetBench({{"apiVersion", 834}, {"hubs", {first, second}}});
  s.WriteFile("Binfile/A.BIN",
              Image(16).Header(0x0D12).Option(0x10).Version0D12(0x0200, false).Str());
  s.WriteFile("Binfile/B.BIN",
              Image(16).Header(0x0545).Option(0x00).DataSideVersion(0x1000, 0x02, 0x01).Str());
}

// 32 hubs, a full list; every fifth write fails.
void ThirtyTwoHubs(const Station& s) {
  json hubs = json::array();
  for (int k = 1; k <= 32; ++k) {
    json hub = Hub("0x0601", "0x0100", 10, k == 1 ? 0 : 1, k == 1 ? 0 : k - 1);
    hub["flashVer"] = k % 3 == 0 ? "0x00FF" : "0x0100";
    if (k % 5 == 0) hub["updateResult"] = 0x0B;
    hubs.push_back(hub);
  }
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets + Chain(32));
  s.SetBench({{"windows", {{"major", 6}, {"minor", 1}, {"wow64", false}}}, {"hubs", hubs}});
  Kind0531Images(s);
}

// A library that reports more hubs than it describes.
void CountAboveTheRecords(const Station& s) {
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets + Chain(3));
  s.SetBench({{"hubCount", 40},
              {"hubs",
               {Hub("0x0601", "0x0100", 10), Hub("0x0601", "0x0101", 10, 1, 1),
                Hub("0x0601", "0x0102", 10, 1, 2)}}});
  Kind0531Images(s);
}

// A library that writes one record beyond the count it reports.
void RecordBeyondTheCount(const Station& s) {
  s.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets + Chain(2));
  s.SetBench({{"hubCount", 1},
              {"hubs", {Hub("0x0601", "0x0100", 10), Hub("0x0601", "0x0456", 10, 1, 1)}}});
  Kind0531Images(s);
}

// The record beyond the count holds another version in its flash: /fwc,
// after /i, reports the flash version that QZ_EnumHubFWInfo gave for it.
void RecordBeyondTheCountFlash(const Station& s) {
  RecordBeyondTheCount(s);
  json bench = s.Bench();
  bench["hubs"][1]["flashVer"] = "0x0457";
  s.SetBench(bench);
}

struct Scenario {
  const char* name;
  void (*setup)(const Station&);
  Runs runs;
};

const Scenario Scenarios[] = {
    {"failing_write", FailingWrite, {{"/u"}, {"/i"}, {}}},
    {"after_update", AfterUpdate, {{"/u"}, {"/i"}, {"/fwc"}, {"/u"}, {"/fwb"}}},
    {"thirty_two_hubs", ThirtyTwoHubs, {{"/i"}, {"/fwc"}, {"/u"}}},
    {"count_above_the_records", CountAboveTheRecords, {{"/i"}, {"/u"}}},
    {"record_beyond_the_count", RecordBeyondTheCount, {{"/fwc"}, {"/u"}}},
    {"record_beyond_the_count_flash", RecordBeyondTheCountFlash, {{"/i"}, {"/fwc"}}},
};

class RecordAndReplay : public testing::TestWithParam<Scenario> {};

TEST_P(RecordAndReplay, TheProgramSeesTheSameAndTheBenchReplaysIt) {
  const Scenario& sc = GetParam();
  Station plain;
  sc.setup(plain);
  std::vector<Outputs> expected = RunAll(plain, sc.runs, Target());

  Station recorded;
  sc.setup(recorded);
  ProgramCopy copy;
  std::vector<Outputs> through = RunAll(recorded, sc.runs, copy.Program());
  for (size_t i = 0; i < sc.runs.size(); ++i) {
    std::string what = Label(sc.runs[i]) + " through the recorder";
    ExpectSame(expected[i], through[i], what);
    EXPECT_EQ(through[i].err, expected[i].err) << what;
  }
  EXPECT_EQ(recorded.ReadFile("hubsim/journal.jsonl"), plain.ReadFile("hubsim/journal.jsonl"));
  ASSERT_TRUE(recorded.Exists("hubrec/bench.json"));

  // The recording's journal is the simulator's, line for line, with the
  // duration and the bytes written added.
  std::vector<std::string> recording = JournalLines(recorded.Path("hubrec/journal.jsonl"), true);
  EXPECT_EQ(recording, JournalLines(plain.Path("hubsim/journal.jsonl"), false));

  // The replay: a fresh station with the recorded bench, no recorder; once
  // on the first answers, once with each run's own.
  for (bool perRun : {false, true}) {
    Station replay;
    sc.setup(replay);
    PutRecording(recorded, replay);
    for (size_t i = 0; i < sc.runs.size(); ++i) {
      ScopedEnv run("HUBSIM_RUN", perRun ? std::to_string(i + 1) : "");
      std::string what =
          Label(sc.runs[i]) + (perRun ? " on the replay of its run" : " on the replay");
      ExpectSame(expected[i], Collect(replay, replay.RunProgram(Target(), sc.runs[i])), what);
    }
    EXPECT_EQ(JournalLines(replay.Path("hubsim/journal.jsonl"), false), recording)
        << (perRun ? "run by run" : "first answers");
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, RecordAndReplay, testing::ValuesIn(Scenarios),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(RecordedBench, HoldsWhatTheStationAnswered) {
  Station s;
  AfterUpdate(s);
  ProgramCopy copy;
  for (const char* arg : {"/u", "/i", "/fwc"})
    s.RunProgram(copy.Program(), {arg});
  json bench = json::parse(s.ReadFile("hubrec/bench.json"));
  EXPECT_EQ(bench["apiVersion"], 834);
  EXPECT_FALSE(bench.contains("hubCount"));
  ASSERT_EQ(bench["hubs"].size(), 2u);
  const json& first = bench["hubs"][0];
  EXPECT_EQ(first["pid"], "0x0602");
  EXPECT_EQ(first["fwVer"], "0x0200");
  EXPECT_EQ(first["hubType"], 3);
  EXPECT_EQ(first["updateResult"], 0);
  EXPECT_EQ(first["afterUpdate"], json({{"fwVer", "0x0201"}, {"flashVer", "0x0201"}}));
  EXPECT_EQ(first["raw"].get<std::string>().size(), 2 * 778u);
  const json& second = bench["hubs"][1];
  EXPECT_EQ(second["depth"], 1);
  EXPECT_EQ(second["port"], 1);
  EXPECT_EQ(second["afterUpdate"], json({{"fwVer", "0x0102"}, {"flashVer", "0x0102"}}));
  // The flash version is never read before the write in these runs: a
  // version no run read is null, never the simulator's default.
  ASSERT_TRUE(second.contains("flashVer"));
  EXPECT_TRUE(second["flashVer"].is_null());

  std::vector<json> journal;
  for (const std::string& line : JournalLines(s.Path("hubrec/journal.jsonl"), false))
    if (json::parse(line).contains("call")) journal.push_back(json::parse(line));
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal[0]["out"], "42030000");
  for (const json& line : journal) {
    EXPECT_TRUE(line["ms"].is_number()) << line.dump();
    if (line["call"] == "QZ_EnumHubInfo" || line["call"] == "QZ_EnumHubFWInfo") {
      EXPECT_EQ(line["out"].get<std::string>().size(), 2 * 24897u);
    }
  }
}

// The bytes of a record that no member names, set on the station through
// raw, reach the recording and come back on the replay.
TEST(RecordedBench, RawRecordBytesSurviveRecordAndReplay) {
  std::vector<uint8_t> bytes(778);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  std::string raw = testfiles::Hex(bytes);
  auto setup = [&raw](const Station& s) {
    json hub = Hub("0x0601", "0x0100", 10);
    hub["raw"] = raw;
    hub["flashVer"] = "0x00FE";
    s.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets + Chain(1));
    s.SetBench({{"hubs", {hub}}});
    Kind0531Images(s);
  };
  // The record the simulator writes: raw with the members the hub names
  // over it (VID, PID, FWVer, HUBType, Port, Depth).
  std::vector<uint8_t> record = bytes;
  const std::pair<size_t, uint8_t> named[] = {{263, 0x3C}, {264, 0x5A}, {265, 0x01},
                                              {266, 0x06}, {267, 0x00}, {268, 0x01},
                                              {528, 10},   {530, 0},    {531, 0}};
  for (const auto& [offset, value] : named)
    record[offset] = value;

  const Runs runs = {{"/i"}, {"/fwc"}};
  Station recorded;
  setup(recorded);
  ProgramCopy copy;
  std::vector<Outputs> first = RunAll(recorded, runs, copy.Program());
  json bench = json::parse(recorded.ReadFile("hubrec/bench.json"));
  EXPECT_EQ(bench["hubs"][0]["raw"], testfiles::Hex(record));
  EXPECT_EQ(bench["hubs"][0]["flashVer"], "0x00FE");

  // The replay, through the recorder too: each enumeration leaves the very
  // same bytes in the list.
  Station replay;
  setup(replay);
  replay.WriteFile("hubsim/bench.json", recorded.ReadFile("hubrec/bench.json"));
  std::vector<Outputs> second = RunAll(replay, runs, copy.Program());
  for (size_t i = 0; i < runs.size(); ++i)
    ExpectSame(first[i], second[i], Label(runs[i]) + " on the replay");
  std::vector<json> a = testfiles::ReadJournal(recorded.Path("hubrec/journal.jsonl"));
  std::vector<json> b = testfiles::ReadJournal(replay.Path("hubrec/journal.jsonl"));
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(a[i]["out"], b[i]["out"]) << "call " << i << " " << a[i]["call"];
}

// --- what the library is given, forwarded and recorded as given ---

// Of each call named call in a journal, only the members named: the
// recording's lines hold more than the simulator's.
std::vector<json> CallsOf(const std::string& journal, const char* call,
                          const std::vector<const char*>& members) {
  std::vector<json> calls;
  for (const json& line : testfiles::ReadJournal(journal)) {
    if (line.value("call", "") != call) continue;
    json picked = json::object();
    for (const char* member : members)
      picked[member] = line.contains(member) ? line[member] : json("<absent>");
    calls.push_back(picked);
  }
  return calls;
}

const std::vector<const char*> WriteMembers = {"index", "path", "mode", "share", "result"};

// A write that shares its flash reaches the real library with its share
// type, and the recording says so.
TEST(RecordedCalls, AWriteReachesTheLibraryWithItsShareType) {
  Station plain;
  updatestations::firmware::SharedFlashWrittenHub(plain);
  plain.Run({"/u"});
  std::vector<json> expected =
      CallsOf(plain.Path("hubsim/journal.jsonl"), "QZ_UpdateISP", WriteMembers);
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_EQ(expected[0]["share"], 1);

  Station s;
  updatestations::firmware::SharedFlashWrittenHub(s);
  ProgramCopy copy;
  s.RunProgram(copy.Program(), {"/u"});
  EXPECT_EQ(CallsOf(s.Path("hubsim/journal.jsonl"), "QZ_UpdateISP", WriteMembers), expected)
      << "what the real library was given";
  EXPECT_EQ(CallsOf(s.Path("hubrec/journal.jsonl"), "QZ_UpdateISP", WriteMembers), expected)
      << "what the recording says it was given";
}

// The bench keeps the hub list as the library left it, judged against the
// list as the program passed it: a record written beyond the count is
// listed, and the count beside it, from the first enumeration of either kind
// (/i's reads the version, /fwc's the flash version).
TEST(RecordedBench, ARecordBeyondTheCountIsKeptWithTheCount) {
  for (const auto& [option, version] :
       {std::pair<const char*, const char*>{"/i", "fwVer"}, {"/fwc", "flashVer"}}) {
    SCOPED_TRACE(option);
    Station s;
    RecordBeyondTheCount(s);
    ProgramCopy copy;
    s.RunProgram(copy.Program(), {option});
    json bench = json::parse(s.ReadFile("hubrec/bench.json"), nullptr, false);
    ASSERT_TRUE(bench.is_object()) << s.ReadFile("hubrec/bench.json");
    EXPECT_EQ(bench["hubCount"], 1);
    ASSERT_EQ(bench["hubs"].size(), 2u) << bench.dump();
    EXPECT_EQ(bench["hubs"][0][version], "0x0100");
    EXPECT_EQ(bench["hubs"][1][version], "0x0456");
  }
}

// A library that writes over the target table it is given: the recording
// holds the table as the program passed it, which is the table the
// simulator is given on the same station. /i passes it to QZ_EnumHubInfo,
// /fwc to QZ_EnumHubFWInfo, each as the run's first enumeration.
TEST(RecordedCalls, TheTargetTableIsRecordedAsTheProgramPassedIt) {
  auto setup = [](const Station& st) {
    st.SetSettings("[Misc]\r\nReturnLog=1\r\n" + Targets + Chain(1));
    st.SetBench({{"hubs", {Hub("0x0601", "0x0100", 10)}}});
    Kind0531Images(st);
  };
  const std::string scribbled = testfiles::Hex(std::vector<uint8_t>(701, 0xA5));
  for (const auto& [option, call] : {std::pair<const char*, const char*>{"/i", "QZ_EnumHubInfo"},
                                     {"/fwc", "QZ_EnumHubFWInfo"}}) {
    SCOPED_TRACE(option);
    Station plain;
    setup(plain);
    plain.Run({option});
    std::vector<json> given = CallsOf(plain.Path("hubsim/journal.jsonl"), call, {"targets"});
    ASSERT_FALSE(given.empty());
    ASSERT_TRUE(given[0]["targets"].is_string());
    ASSERT_NE(given[0]["targets"], scribbled);

    Station s;
    setup(s);
    ProgramCopy copy(Real::Scribbling);
    s.RunProgram(copy.Program(), {option});
    std::vector<json> recorded = CallsOf(s.Path("hubrec/journal.jsonl"), call, {"targets"});
    ASSERT_FALSE(recorded.empty()) << s.ReadFile("hubrec/journal.jsonl");
    EXPECT_EQ(recorded[0], given[0]);
  }
}

// --- when the recorder has nothing to forward to, or cannot record ---

struct Unusable {
  const char* name;
  Real real;
  const char* why; // in the standard error line
  // A copy of the recorder as the real library is a library of its own: the
  // recorder forwards to it and records its answer, interface version 0.
  bool recorded;
};

const Unusable UnusableCases[] = {
    {"missing", Real::None, "cannot be loaded", false},
    {"lacking_an_operation", Real::Partial, "has no QZ_UpdateISP", false},
    {"the_recorder_itself", Real::Recorder, "is the recording library itself", true},
};

class RecorderWithoutRealLibrary : public testing::TestWithParam<Unusable> {};

TEST_P(RecorderWithoutRealLibrary, InterfaceVersionZeroAndTheFileNamedOnce) {
  const Unusable& c = GetParam();
  Station s;
  FailingWrite(s);
  ProgramCopy copy(c.real);
  RunResult r = s.RunProgram(copy.Program(), {"/u"});
  EXPECT_EQ(r.exitCode, 254) << r.out << r.err; // -2
  EXPECT_EQ(r.out, "APIVersion is not equal ToolVersion\n");
  std::string looked = ProgramPath(copy.Dir()) + Separator() + RealName();
  EXPECT_EQ(r.err.rfind("hub recorder: " + looked + " ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  if (c.recorded) {
    std::vector<std::string> calls = JournalLines(s.Path("hubrec/journal.jsonl"), true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(json::parse(calls[0])["apiVersion"], 0);
  } else {
    EXPECT_FALSE(s.Exists("hubrec"));
  }
  EXPECT_FALSE(s.Exists("hubsim/journal.jsonl"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecorderWithoutRealLibrary, testing::ValuesIn(UnusableCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(RecorderPlaces, TheRealLibraryAndTheFolderFromTheEnvironment) {
  Station plain;
  FailingWrite(plain);
  Outputs expected = Collect(plain, plain.Run({"/u"}));

  Station s;
  FailingWrite(s);
  ProgramCopy copy(Real::None);
  std::string elsewhere = s.Path("lib/" + LibraryName());
  s.WriteFile("lib/" + LibraryName(),
              testfiles::ReadBytes(station::ToolsDir() + "/" + LibraryName()));
  ScopedEnv target("QZRHUB_RECORD_TARGET", ProgramPath(elsewhere));
  ScopedEnv dir("QZRHUB_RECORD_DIR",
                s.ProgramDir() + Separator() + "records" + Separator() + "one");
  Outputs got = Collect(s, s.RunProgram(copy.Program(), {"/u"}));
  ExpectSame(expected, got, "through the recorder");
  EXPECT_EQ(got.err, "");
  EXPECT_FALSE(s.Exists("hubrec"));
  EXPECT_EQ(JournalLines(s.Path("records/one/journal.jsonl"), true),
            JournalLines(s.Path("hubsim/journal.jsonl"), false));
  EXPECT_TRUE(s.Exists("records/one/run-1/UpdateFWResult.txt"));
}

TEST(RecorderPlaces, AMissingTargetIsNamed) {
  Station s;
  FailingWrite(s);
  ProgramCopy copy;
  std::string missing = s.ProgramDir() + Separator() + "none.lib";
  ScopedEnv target("QZRHUB_RECORD_TARGET", missing);
  RunResult r = s.RunProgram(copy.Program(), {"/i"});
  EXPECT_EQ(r.exitCode, 254) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("hub recorder: " + missing + " cannot be loaded", 0), 0u) << r.err;
}

TEST(RecorderPlaces, AFolderThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn) {
  Station plain;
  AfterUpdate(plain);
  std::vector<Outputs> expected = RunAll(plain, {{"/u"}, {"/i"}}, Target());

  Station s;
  AfterUpdate(s);
  s.WriteFile("blocked", "a file where the folder should be");
  ProgramCopy copy;
  std::string rec = ProgramPath(s.Path("blocked")) + Separator() + "hubrec";
  ScopedEnv dir("QZRHUB_RECORD_DIR", rec);
  std::vector<Outputs> got = RunAll(s, {{"/u"}, {"/i"}}, copy.Program());
  for (size_t i = 0; i < got.size(); ++i) {
    ExpectSame(expected[i], got[i], "run " + std::to_string(i + 1));
    EXPECT_EQ(got[i].err.rfind("hub recorder: cannot write the recording " + rec, 0), 0u)
        << got[i].err;
    EXPECT_EQ(got[i].err.find('\n'), got[i].err.size() - 1) << "one line: " << got[i].err;
  }
  EXPECT_EQ(s.ReadFile("hubsim/journal.jsonl"), plain.ReadFile("hubsim/journal.jsonl"));
}

// --- the runs of a recording ---

// The journal's lines, each in its members' order.
std::vector<Ordered> OrderedJournal(const std::string& path) {
  std::vector<Ordered> lines;
  for (const std::string& line : JournalLines(path, false))
    lines.push_back(Ordered::parse(line));
  return lines;
}

std::vector<std::string> Keys(const Ordered& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    keys.push_back(it.key());
  return keys;
}

// Each process through the recorder is a run: its record names the program,
// its version resource (the Windows build has one), its arguments, the
// folder it started in and the library it forwards to; its closing record
// counts its calls; run-N holds the files the run left. A run of HubFWCheck
// is a run too, and gets no copies.
TEST(RecordedRuns, EachProcessIsARunWithItsRecordsAndFiles) {
  Station s;
  FailingWrite(s);
  ProgramCopy copy;
  Outputs update = Collect(s, s.RunProgram(copy.Program(), {"/u"}));
  Outputs check = Collect(s, s.RunProgram(copy.Program(), {"/i"}));
  s.RunProgram(copy.Checker(), {"--json"});

  std::vector<Ordered> journal = OrderedJournal(s.Path("hubrec/journal.jsonl"));
  std::map<int, Ordered> starts;
  std::map<int, Ordered> ends;
  std::map<int, int> calls;
  for (const Ordered& line : journal) {
    ASSERT_EQ(Keys(line).front(), "run") << line.dump();
    int run = line["run"].get<int>();
    if (line.contains("call"))
      ++calls[run];
    else if (line["event"] == "start")
      starts[run] = line;
    else
      ends[run] = line;
  }
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_EQ(ends.size(), 3u);
  const std::vector<std::string> arguments[] = {{"/u"}, {"/i"}, {"--json"}};
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Ordered& start = starts[run];
    EXPECT_EQ(Keys(start),
              (std::vector<std::string>{"run", "event", "program", "programVersion", "commandLine",
                                        "arguments", "startFolder", "time", "library"}));
    EXPECT_EQ(start["program"], ProgramPath(run == 3 ? copy.Checker() : copy.Program()));
    if (station::UnderWine())
      EXPECT_EQ(start["programVersion"], "1.3.4.2");
    else
      EXPECT_TRUE(start["programVersion"].is_null());
    EXPECT_EQ(start["arguments"].get<std::vector<std::string>>(), arguments[run - 1]);
    std::string line = start["commandLine"];
    EXPECT_EQ(line.substr(line.size() - arguments[run - 1][0].size()), arguments[run - 1][0]);
    EXPECT_EQ(start["startFolder"], s.ProgramDir());
    EXPECT_TRUE(std::regex_match(start["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << start["time"];
    EXPECT_EQ(start["library"], ProgramPath(copy.Dir()) + Separator() + RealName());
    EXPECT_EQ(Keys(ends[run]), (std::vector<std::string>{"run", "event", "calls", "time"}));
    EXPECT_EQ(ends[run]["calls"], calls[run]);
    EXPECT_GT(calls[run], 0);
  }
  // The files of each run of the updater, as it left them.
  EXPECT_EQ(s.ReadFile("hubrec/run-1/UpdateFWResult.txt"), update.files["UpdateFWResult.txt"]);
  EXPECT_EQ(s.ReadFile("hubrec/run-1/debug_UI.log"), update.files["debug_UI.log"]);
  EXPECT_EQ(s.ReadFile("hubrec/run-2/FWVersionResult.txt"), check.files["FWVersionResult.txt"]);
  EXPECT_FALSE(s.Exists("hubrec/run-2/UpdateFWResult.txt"));
  EXPECT_FALSE(s.Exists("hubrec/run-3"));
  // The bench: the first answers, and each run's.
  json bench = json::parse(s.ReadFile("hubrec/bench.json"));
  EXPECT_FALSE(bench.contains("runs"));
  EXPECT_FALSE(s.Exists("hubrec/runs/4.json"));
  EXPECT_EQ(RunAnswers(s, 1)["hubs"][1]["updateResult"], 0x12);
  EXPECT_FALSE(RunAnswers(s, 2)["hubs"][1].contains("updateResult"));
  EXPECT_EQ(RunAnswers(s, 3)["hubs"][1]["flashVer"], "0x0100");
  // No run of the updater read a flash version: only the checker's has one.
  EXPECT_EQ(bench["hubs"][1]["flashVer"], "0x0100");
  EXPECT_TRUE(RunAnswers(s, 1)["hubs"][1]["flashVer"].is_null());
}

// The station of the issue: /u with a failing write, the hub reseated, /u
// again (it takes), then /i. The bench's first answers replay the second
// /u as a failure again; each run's own answers replay it as it was.
TEST(RecordedRuns, AWriteThatFailedThenTookReplaysAsAFailureThenASuccess) {
  const Runs runs = {{"/u"}, {"/u"}, {"/i"}};
  auto runAll = [&runs](const Station& s, const std::string& program) {
    std::vector<Outputs> all;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (i == 1) {
        json bench = s.Bench(); // the hub reseated: its write takes now
        bench["hubs"][1]["updateResult"] = 0;
        s.SetBench(bench);
      }
      all.push_back(Collect(s, s.RunProgram(program, runs[i])));
    }
    return all;
  };
  Station plain;
  FailingWrite(plain);
  std::vector<Outputs> expected = runAll(plain, Target());
  ASSERT_NE(expected[0].status, 0);
  ASSERT_EQ(expected[1].status, 0);

  Station recorded;
  FailingWrite(recorded);
  ProgramCopy copy;
  std::vector<Outputs> through = runAll(recorded, copy.Program());
  for (size_t i = 0; i < runs.size(); ++i)
    ExpectSame(expected[i], through[i], "run " + std::to_string(i + 1) + " through the recorder");
  std::string recording = recorded.ReadFile("hubrec/bench.json");

  Station replay;
  FailingWrite(replay);
  PutRecording(recorded, replay);
  for (size_t i = 0; i < runs.size(); ++i) {
    ScopedEnv run("HUBSIM_RUN", std::to_string(i + 1));
    ExpectSame(expected[i], Collect(replay, replay.RunProgram(Target(), runs[i])),
               "run " + std::to_string(i + 1) + " on the replay of its run");
  }

  Station firstAnswers;
  FailingWrite(firstAnswers);
  firstAnswers.WriteFile("hubsim/bench.json", recording);
  firstAnswers.Run({"/u"});
  EXPECT_EQ(firstAnswers.Run({"/u"}).exitCode, expected[0].status);
}

// HubFWCheck beside an update, both through the recorder into the same
// folder: two runs with their own numbers, every line whole, and the bench
// holding both runs' answers.
TEST(RecordedRuns, ACheckBesideAnUpdateTearsNeitherRunNorTheBench) {
  Station s;
  FailingWrite(s);
  json bench = s.Bench();
  for (json& hub : bench["hubs"])
    hub["updateMs"] = 1500; // the update is in its writes while the check runs
  s.SetBench(bench);
  ProgramCopy copy;
  std::thread update([&s, &copy] { s.RunProgram(copy.Program(), {"/u"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  s.RunProgram(copy.Checker(), {});
  update.join();

  std::vector<Ordered> journal = OrderedJournal(s.Path("hubrec/journal.jsonl"));
  std::map<int, std::string> programs;
  std::map<int, int> calls;
  std::map<int, int> counted;
  for (const Ordered& line : journal) {
    int run = line["run"].get<int>();
    if (line.contains("call")) ++calls[run];
    if (line.value("event", "") == "start") programs[run] = line["program"];
    if (line.value("event", "") == "end") counted[run] = line["calls"].get<int>();
  }
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(counted, calls);
  int updateRun = programs[1] == ProgramPath(copy.Program()) ? 1 : 2;
  EXPECT_EQ(programs[3 - updateRun], ProgramPath(copy.Checker()));
  json recorded = json::parse(s.ReadFile("hubrec/bench.json"));
  const json updated = RunAnswers(s, updateRun);
  const json checked = RunAnswers(s, 3 - updateRun);
  EXPECT_EQ(updated["hubs"][1]["updateResult"], 0x12);
  EXPECT_EQ(checked["hubs"].size(), 2u);
  EXPECT_EQ(checked["hubs"][1]["flashVer"], "0x0100");
  EXPECT_EQ(recorded["hubs"][1]["updateResult"], 0x12);
}

// A journal whose last run number is out of range (a file edited or torn):
// the line is a malformed one, passed over; the next run is numbered from
// the runs before it and recorded whole, on both builds, with the program's
// outputs as without the recorder.
TEST(RecordedRuns, ARunNumberOutOfRangeIsPassedOver) {
  for (const char* last : {"2147483647", "2000000000"}) {
    SCOPED_TRACE(last);
    Station plain;
    FailingWrite(plain);
    Outputs expected = Collect(plain, plain.RunProgram(Target(), {"/u"}));
    Station s;
    FailingWrite(s);
    s.WriteFile("hubrec/journal.jsonl", std::string("{\"run\":3,\"event\":\"start\"}\n") +
                                            "{\"run\":" + last + ",\"event\":\"start\"}\n");
    ProgramCopy copy;
    ExpectSame(expected, Collect(s, s.RunProgram(copy.Program(), {"/u"})), "through the recorder");
    int calls = 0;
    int ends = 0;
    for (const Ordered& line : OrderedJournal(s.Path("hubrec/journal.jsonl"))) {
      if (line["run"] != 4) continue;
      if (line.contains("call")) ++calls;
      if (line.value("event", "") == "end") ++ends;
    }
    EXPECT_GT(calls, 0);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(s.ReadFile("hubrec/last-run"), "4\n");
    EXPECT_TRUE(s.Exists("hubrec/runs/4.json"));
  }
}

} // namespace
