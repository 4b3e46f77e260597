// HubFWCheck reading the station's record that the updater wrote: a false
// success still named after /i, from the record; a run killed during a slow
// write listed by the plan and judged interruptedWrite by --verify; the
// history's CSV read by python3's csv module and its JSON figures against
// jq's count of the records; the bundle holding the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/Documents.h"
#include "tests/e2e/Probe.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

using nlohmann::json;
using station::RunResult;
using station::Station;
namespace fw = updatestations::firmware;

namespace {

constexpr const char* RecordName = "HubFWHistory.jsonl";

using documents::Doc;

using documents::HubOf;

// What a shell command prints; "" when it cannot be run.
std::string Shell(const std::string& command) {
  std::string out = testfiles::CommandOutput(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

using probe::FirstWriteCall;

using probe::KilledDuringWrite;

TEST(HistoryRead, AFalseSuccessStaysNamedAfterACheckRunFromTheRecord) {
  Station s;
  fw::FalseSuccessStation(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  // Right after the update its result file is its own, and read.
  json fromFile = Doc(s.RunCheck({"--verify", "--json"}));
  EXPECT_EQ(fromFile["verification"]["source"], "result file");

  // A result file that is not the one the run's end names (its SHA-256
  // differs) is not read: the record is.
  std::string own = s.ReadFile("UpdateFWResult.txt");
  std::string other = own;
  size_t at = other.find("Hub_2 Update FW successfully");
  ASSERT_NE(at, std::string::npos) << own;
  other.replace(at, 28, "Hub_2 Update FW Failed");
  s.WriteFile("UpdateFWResult.txt", other);
  json edited = Doc(s.RunCheck({"--verify", "--json"}));
  EXPECT_EQ(edited["verification"]["source"], "record");
  EXPECT_EQ(HubOf(edited, 2)["verify"]["result"], "write");
  EXPECT_EQ(HubOf(edited, 2)["verify"]["falseSuccess"], true);
  EXPECT_TRUE(edited["verification"]["resultFile"].is_null());

  ASSERT_EQ(s.Run({"/i"}).exitCode, 1);
  ASSERT_FALSE(s.Exists("UpdateFWResult.txt"));
  RunResult r = s.RunCheck({"--verify", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  json doc = Doc(r);
  EXPECT_EQ(doc["verification"]["source"], "record");
  EXPECT_EQ(doc["verification"]["recordRun"], 1);
  EXPECT_EQ(doc["verified"], false);
  json hub = HubOf(doc, 2);
  EXPECT_EQ(hub["verify"]["verdict"], "notWritten");
  EXPECT_EQ(hub["verify"]["falseSuccess"], true);
  EXPECT_EQ(hub["verify"]["result"], "write");
  // The hubs that took their images are judged as from the file.
  EXPECT_EQ(HubOf(doc, 1)["verify"]["verdict"], "atImage");
  EXPECT_EQ(HubOf(doc, 1)["verify"]["result"], "write");

  RunResult text = s.RunCheck({"--verify"});
  EXPECT_NE(text.out.find("outcomes from: the station's record, run 1\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("FALSE SUCCESS: hub 2 (5A3C:0602) was reported updated"),
            std::string::npos)
      << text.out;
}

TEST(HistoryRead, AWriteCutByAKillIsListedByThePlanAndJudgedInterrupted) {
  int call = FirstWriteCall(fw::EveryWriteTakes);
  ASSERT_GT(call, 0);
  station::RegistryLease lease;
  Station s;
  fw::EveryWriteTakes(s);
  RunResult killed = KilledDuringWrite(s, call);
  ASSERT_NE(killed.signal + (killed.exitCode != 0 ? 1 : 0), 0) << killed.out;
  // The record's last line is the cut write's.
  std::string record = s.ReadFile(RecordName);
  size_t lastLine = record.rfind('\n', record.size() - 2);
  json writing = json::parse(record.substr(lastLine + 1), nullptr, false);
  ASSERT_EQ(writing.value("record", ""), "writing") << record;
  int hubNumber = writing["hub"];

  json plan = Doc(s.RunCheck({"--json"}));
  ASSERT_EQ(plan["interruptedWrites"].size(), 1u) << plan["interruptedWrites"].dump();
  const json& cut = plan["interruptedWrites"][0];
  EXPECT_EQ(cut["run"], 1);
  EXPECT_EQ(cut["hub"], hubNumber);
  EXPECT_EQ(cut["vidPid"], writing["vidPid"]);
  EXPECT_EQ(cut["image"], writing["image"]["path"]);
  EXPECT_EQ(cut["sha256"], writing["image"]["sha256"]);
  EXPECT_EQ(cut["time"], writing["time"]);
  EXPECT_EQ(cut["outcome"], "interrupted");
  RunResult planText = s.RunCheck();
  EXPECT_NE(planText.out.find("INTERRUPTED WRITE: run 1 at "), std::string::npos) << planText.out;

  RunResult verify = s.RunCheck({"--verify", "--json"});
  EXPECT_EQ(verify.exitCode, 1) << verify.out;
  json v = Doc(verify);
  EXPECT_EQ(v["verification"]["source"], "record");
  EXPECT_EQ(HubOf(v, hubNumber)["verify"]["verdict"], "interruptedWrite");
  EXPECT_EQ(v["verified"], false);

  // The next update writes the hub again: nothing is interrupted any more.
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  EXPECT_EQ(Doc(s.RunCheck({"--json"}))["interruptedWrites"], json::array());
  json history = Doc(s.RunCheck({"--history", "--json"}));
  EXPECT_EQ(history["figures"]["interruptedWrites"], 1);
  EXPECT_EQ(history["figures"]["runsCutOff"], 1);
  EXPECT_EQ(history["interruptedWrites"], json::array());
}

// A station's life: a failing write, the fault mended, /u again, /i, then
// a write killed and /u once more.
void StationLife(const Station& s, int writeCall) {
  json bench = s.Bench();
  bench["hubs"][1]["updateResult"] = 21;
  s.SetBench(bench);
  ASSERT_NE(s.Run({"/u"}).exitCode, 0);
  bench = s.Bench();
  bench["hubs"][1]["updateResult"] = 0;
  s.SetBench(bench);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  ASSERT_EQ(s.Run({"/i"}).exitCode, 1);
  // The images are written: make the hubs old again so that /u writes.
  fw::EveryWriteTakes(s);
  KilledDuringWrite(s, writeCall);
  fw::EveryWriteTakes(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
}

// jq's answer to a filter over the record's records (a torn line passed over).
long long Jq(const Station& s, const std::string& filter) {
  std::string out =
      Shell("jq -cR 'fromjson? // empty' '" + s.Path(RecordName) + "' | jq -s '" + filter + "'");
  EXPECT_FALSE(out.empty()) << filter;
  return out.empty() ? -1 : std::stoll(out);
}

TEST(HistoryRead, TheCsvAndTheFiguresAgreeWithACountOfTheRecords) {
  int call = FirstWriteCall(fw::EveryWriteTakes);
  ASSERT_GT(call, 0);
  station::RegistryLease lease;
  Station s;
  fw::EveryWriteTakes(s);
  ASSERT_NO_FATAL_FAILURE(StationLife(s, call));
  std::map<std::string, std::string> before = station::FilesOf(s);

  RunResult csv = s.RunCheck({"--history", "--csv"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  std::string outside = testfiles::MakeTempDir("hubfw-history-");
  ASSERT_FALSE(outside.empty());
  std::string csvFile = outside + "/writes.csv";
  ASSERT_TRUE(testfiles::WriteBytes(csvFile, csv.out));
  std::string parsed = Shell("python3 -c 'import csv,sys\n"
                             "rows=list(csv.reader(open(sys.argv[1],newline=\"\")))\n"
                             "print(len(rows)-1, len(set(len(r) for r in rows)), rows[0][0], "
                             "sum(1 for r in rows[1:] if r[12]==\"interrupted\"))' '" +
                             csvFile + "'");
  testfiles::RemoveTree(outside);
  long long writings = Jq(s, "[.[] | select(.record == \"writing\")] | length");
  long long writtens = Jq(s, "[.[] | select(.record == \"written\")] | length");
  EXPECT_EQ(parsed, std::to_string(writings) + " 1 run " + std::to_string(writings - writtens))
      << csv.out;

  json h = Doc(s.RunCheck({"--history", "--json"}));
  const json& f = h["figures"];
  EXPECT_EQ(f["writeAttempts"], writings);
  EXPECT_EQ(f["interruptedWrites"], writings - writtens);
  EXPECT_EQ(f["writesSucceeded"],
            Jq(s, "[.[] | select(.record == \"written\" and .success)] | length"));
  EXPECT_EQ(f["writesFailed"],
            Jq(s, "[.[] | select(.record == \"written\" and (.success | not))] | length"));
  EXPECT_EQ(f["runs"], Jq(s, "[.[] | .run] | unique | length"));
  EXPECT_EQ(f["runsCutOff"], Jq(s, "([.[] | .run] | unique | length) - "
                                   "([.[] | select(.record == \"end\")] | length)"));
  EXPECT_EQ(f["updateRuns"],
            Jq(s, "[.[] | select(.record == \"start\" and (.mode == \"update\" or .mode == "
                  "\"interactive\"))] | length"));
  EXPECT_EQ(f["updateRunsEndedZero"],
            Jq(s, "[.[] | select(.record == \"start\" and .mode == \"update\") | .run] as $u | "
                  "[.[] | select(.record == \"end\" and .status == 0 and "
                  "(.run as $r | $u | index($r)))] | length"));
  EXPECT_EQ(f["runs"], 5);
  EXPECT_EQ(f["runsCutOff"], 1);
  EXPECT_EQ(f["writesFailed"], 1);
  EXPECT_EQ(f["updateRunsEndedZero"], 2);
  // The failed hub's position counts its failure by the library's result.
  bool found = false;
  for (const json& p : h["hubPositions"])
    for (const json& by : p["failuresByResult"])
      found = found || (by["result"] == 21 && by["count"] == 1);
  EXPECT_TRUE(found) << h["hubPositions"].dump();

  RunResult text = s.RunCheck({"--history", "--last", "2"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("the last 2 runs (--last 2):\n  run 4 "), std::string::npos) << text.out;
  // Reading the record changed nothing in the station.
  EXPECT_EQ(station::FilesOf(s), before);
}

TEST(HistoryRead, TheBundleHoldsTheRecordAndItsManifestListsIt) {
  Station s;
  fw::EveryWriteTakes(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 0);
  s.WriteFile("HubFWHistory.1.jsonl", "{\"schema\": 1, \"record\": \"start\", \"run\": 0}\n");
  std::string outside = testfiles::MakeTempDir("hubfw-history-");
  ASSERT_FALSE(outside.empty());
  std::string bundle = outside + "/b";
  RunResult r = s.RunCheck(
      {"--bundle", station::ProgramPath(outside) + (station::UnderWine() ? "\\b" : "/b")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  json manifest = json::parse(testfiles::ReadBytes(bundle + "/manifest.json"), nullptr, false);
  std::vector<std::string> listed;
  for (const json& f : manifest["files"])
    listed.push_back(f["path"]);
  for (const char* name : {"HubFWHistory.1.jsonl", "HubFWHistory.jsonl"}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    EXPECT_EQ(testfiles::ReadBytes(bundle + "/" + name), s.ReadFile(name)) << name;
  }
  testfiles::RemoveTree(outside);
}

// Command lines --history refuses: exit 4, the reason on standard error (or
// as the error document with --json).
TEST(HistoryRead, OptionsThatDoNotFitAreRefused) {
  Station s;
  const std::vector<std::vector<std::string>> refused = {
      {"--csv"},
      {"--last", "3"},
      {"--history", "--json", "--csv"},
      {"--history", "--last", "0"},
      {"--history", "--last", "x"},
      {"--history", "--last", "-1"},
      {"--history", "--last"},
      {"--history", "--verify"},
      {"--history", "--bench", "b.json"},
  };
  for (const std::vector<std::string>& args : refused) {
    RunResult r = s.RunCheck(args);
    std::string line;
    for (const std::string& a : args)
      line += a + " ";
    EXPECT_EQ(r.exitCode, 4) << line << r.out;
    // With --json the error is a JSON document on standard output.
    if (line.find("--json") != std::string::npos)
      EXPECT_FALSE(Doc(r).value("error", "").empty()) << line << r.out;
    else
      EXPECT_NE(r.err.find("HubFWCheck: "), std::string::npos) << line << r.err;
  }
}

// No record, or a folder in its place: every figure 0, the files said as they are.
TEST(HistoryRead, WithoutARecordEveryFigureIsNought) {
  Station s;
  s.WriteFile("HubFWHistory.1.jsonl/inside", "x");
  RunResult r = s.RunCheck({"--history", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  json doc = Doc(r);
  ASSERT_TRUE(doc["figures"].is_object() && !doc["figures"].empty()) << doc.dump(1);
  for (const auto& [name, value] : doc["figures"].items())
    EXPECT_EQ(value, 0) << name;
  ASSERT_EQ(doc["files"].size(), 2u);
  EXPECT_EQ(doc["files"][0]["file"], "HubFWHistory.1.jsonl");
  EXPECT_EQ(doc["files"][0]["present"], true);
  EXPECT_EQ(doc["files"][0]["read"], false);
  EXPECT_EQ(doc["files"][1]["present"], false);
  EXPECT_EQ(doc["runs"], json::array());
  RunResult text = s.RunCheck({"--history"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("record: HubFWHistory.1.jsonl cannot be read as a file; "
                          "HubFWHistory.jsonl not there\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\nthe last runs: none\n"), std::string::npos) << text.out;
  RunResult csv = s.RunCheck({"--history", "--csv"});
  EXPECT_EQ(csv.exitCode, 0);
  EXPECT_EQ(csv.out, "run,runTime,mode,time,hub,vidPid,position,image,size,sha256,share,"
                     "versionBefore,outcome,result,ms,attempt\n");
}

} // namespace
