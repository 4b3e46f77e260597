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

// The expected key lists are not alphabetical ("call" before "apiVersion"), so the order tests
// rely on Json iterating members in the order they were inserted.
std::vector<std::string> Keys(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    keys.push_back(it.key());
  return keys;
}

// A record as a library fills it: every byte from a pattern, named fields set.
HubInfo Record(uint16_t vid, uint16_t pid, uint16_t fwVer, uint8_t seed) {
  // The record starts uninitialised; the byte loop below covers its full size, so nothing
  // indeterminate reaches a comparison or the raw hex.
  HubInfo hub;
  auto* bytes = reinterpret_cast<uint8_t*>(&hub);
  // The cast wraps at 256. Seed 1 gives 1, 8, 15 and so on, so bytes without a named field are
  // filled too and the raw comparison can notice them. Records with different seeds differ in
  // their pattern bytes.
  for (size_t i = 0; i < sizeof hub; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  hub.VID = vid;
  hub.PID = pid;
  hub.FWVer = fwVer;
  // From here the values are fixed and differ from each other, so a field read into the wrong
  // bench member fails an expectation. They are set after the pattern, which would otherwise
  // overwrite them.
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
  // Both lists start zeroed, so a record that a test does not fill compares equal before and
  // after, which marks it as untouched by the library.
  HubInfoList Before{};
  HubInfoList After{};
};

// The parameters are the two firmware versions. The other records of After stay zero, and Before
// stays zero throughout, so both hubs count as written by the call. Tests vary the versions to
// tell one enumeration's answer from another's.
Enumeration TwoHubs(uint16_t first = 0x9013, uint16_t second = 0x0120) {
  Enumeration e;
  e.After.HubCount = 2;
  e.After.Hubs[0] = Record(0x5A3C, 0x0457, first, 1);
  e.After.Hubs[1] = Record(0x5A3C, 0x0612, second, 2);
  return e;
}

TEST(RecorderHex, BytesAndWords) {
  // 0x00 and 0x0F check that leading zeros are kept, 0xA5 and 0xFF that byte dumps use lower case.
  // HexWord differs: a 0x prefix and four upper-case digits.
  const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(recorder::HexBytes(bytes, sizeof bytes), "000fa5ff");
  EXPECT_EQ(recorder::HexBytes(bytes, 0), "");
  EXPECT_EQ(recorder::HexWord(0x5A3C), "0x5A3C");
  EXPECT_EQ(recorder::HexWord(0x0001), "0x0001");
  EXPECT_EQ(recorder::HexWord(0xFFFF), "0xFFFF");
}

TEST(RecorderJournal, SimulatorKeysInOrderThenDurationAndOutput) {
  // 834 is 0x0342, stored little-endian as 42 03 00 00, hence the "42030000" expected as output
  // below.
  int32_t version = 834;
  TargetIdTable targets{};
  targets.TargetIdCount = 1;
  // The table's first eight bytes are the count 01, the id 57 04 3c 5a, the word 05 31 and the 02.
  // They follow each other without padding, which gives "0157043c5a053102" below.
  targets.Entries[0] = {0x5A3C0457, 0x3105, 2};
  Enumeration e = TwoHubs();
  int32_t mode = 1;
  // The lines are built while the table is initialised, from the locals above. The "flash" row
  // passes a null mode and expects no "mode" key at all, unlike a null targets pointer, which
  // still gives a member with the value null.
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

  // This compares the full text, because key order alone would not show spacing, number format or
  // the closing newline that separates journal lines.
  EXPECT_EQ(
      recorder::JournalText(rows[0].line),
      "{\"call\":\"QZ_GetAPIVersion\",\"apiVersion\":834,\"ms\":0.25,\"out\":\"42030000\"}\n");
  const Json& enumLine = rows[1].line;
  EXPECT_EQ(enumLine["mode"], 1);
  EXPECT_EQ(enumLine["hubCount"], 2);
  EXPECT_EQ(enumLine["targets"], recorder::HexBytes(&targets, sizeof targets));
  EXPECT_EQ(enumLine["targets"].get<std::string>().substr(0, 16), "0157043c5a053102");
  // Two hex digits for each byte: the whole list is dumped, including the records beyond the
  // reported count.
  EXPECT_EQ(enumLine["out"].get<std::string>().size(), 2 * sizeof(HubInfoList));
  EXPECT_EQ(enumLine["out"], recorder::HexBytes(&e.After, sizeof e.After));
  // The path has one backslash before Binfile and two before A.BIN. JSON doubles each, giving two
  // and four, and the C++ literal doubles them again. An update fills no output buffer, so "out"
  // is an empty string and not null.
  EXPECT_EQ(recorder::JournalText(rows[3].line),
            "{\"call\":\"QZ_UpdateISP\",\"index\":1,\"path\":\".\\\\Binfile\\\\\\\\A.BIN\","
            "\"mode\":1,\"share\":0,\"result\":5,\"ms\":2000.0,\"out\":\"\"}\n");
}

// A null pointer must be recorded as JSON null, so that a reader can tell it from an empty buffer
// (an empty string) and from a member that does not apply (absent).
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
  // 1.23456789 ms rounds to three decimals, 1.235; truncation would give 1.234 and fail.
  EXPECT_EQ(recorder::ApiVersionLine(&version, 1.23456789)["ms"].get<double>(), 1.235);
}

TEST(RecorderBench, FirstEnumerationListsEveryFieldAndTheRawRecord) {
  Enumeration e = TwoHubs();
  Json bench = Json::object();
  // The last argument tells the kind of enumeration: false is a plain one, whose FWVer goes to
  // fwVer, true a flash one, whose FWVer goes to flashVer.
  recorder::NoteEnumeration(bench, e.Before, e.After, false);
  ASSERT_EQ(bench["hubs"].size(), 2u);
  // The count equals the number of records listed, so it carries no extra information and is left
  // out.
  EXPECT_FALSE(bench.contains("hubCount"));
  // The second hub is checked, not the first, so reading record 0 for each entry would show.
  const Json& hub = bench["hubs"][1];
  EXPECT_EQ(hub["vid"], "0x5A3C");
  EXPECT_EQ(hub["pid"], "0x0612");
  EXPECT_EQ(hub["fwVer"], "0x0120");
  // Not read by this enumeration, nor by any other yet.
  ASSERT_TRUE(hub.contains("flashVer"));
  // The member is present with the value null, which keeps its place in the bench until a flash
  // enumeration fills it.
  EXPECT_TRUE(hub["flashVer"].is_null());
  EXPECT_EQ(hub["hubType"], 11);
  EXPECT_EQ(hub["port"], 3);
  EXPECT_EQ(hub["depth"], 1);
  EXPECT_EQ(hub["hubIs459"], 4);
  EXPECT_EQ(hub["kt7746Value"], 5);
  EXPECT_EQ(hub["hubIsQ7"], 6);
  EXPECT_EQ(hub["hubIsPD"], 7);
  EXPECT_EQ(hub["raw"], recorder::HexBytes(&e.After.Hubs[1], sizeof(HubInfo)));
  // This member comes from NoteUpdate, so an enumeration alone must not create it.
  EXPECT_FALSE(hub.contains("updateResult"));
}

// Which records the first enumeration lists, and when the count is given.
TEST(RecorderBench, ListedRecordsAndCount) {
  // The listed number is the larger of the count, capped at the list's 32 records, and the records
  // written. The count is given when it differs from that number. Count 40 with 2 written lists 32
  // and gives 40; count 1 with 3 written lists 3 and gives 1; count 3 with 2 written lists 3 and
  // gives none.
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
    // A fresh enumeration and bench per row: a bench keeps first answers, so a shared one would
    // carry one row's list into the next.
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
  // The flash enumeration returns its versions in the same FWVer field of the record; the flag
  // passed with it decides which bench member they fill.
  Enumeration flash = TwoHubs(0x9012, 0x0119);
  recorder::NoteEnumeration(bench, flash.Before, flash.After, true);
  EXPECT_EQ(bench["hubs"][0]["flashVer"], "0x9012");
  EXPECT_TRUE(bench["hubs"][0]["fwVer"].is_null());
  Enumeration plain = TwoHubs(0x9013, 0x0120);
  // The null fwVer counts as not yet answered, so this call fills it although the hubs are already
  // listed.
  recorder::NoteEnumeration(bench, plain.Before, plain.After, false);
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x9013");
  EXPECT_EQ(bench["hubs"][1]["fwVer"], "0x0120");
  // A later answer never replaces the first.
  Enumeration later = TwoHubs(0x1111, 0x2222);
  // The same answer is noted as both kinds, so that the keeping of fwVer and of flashVer are both
  // tested.
  recorder::NoteEnumeration(bench, later.Before, later.After, false);
  recorder::NoteEnumeration(bench, later.Before, later.After, true);
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x9013");
  EXPECT_EQ(bench["hubs"][0]["flashVer"], "0x9012");
  // Without a successful write, a differing later version is dropped and not taken as the version
  // after an update.
  EXPECT_FALSE(bench["hubs"][0].contains("afterUpdate"));
}

TEST(RecorderBench, AfterUpdateFromTheEnumerationsAfterASuccessfulWrite) {
  Json bench = Json::object();
  Enumeration first = TwoHubs(0x9013, 0x0120);
  recorder::NoteEnumeration(bench, first.Before, first.After, false);
  // Result 0 is a success and makes hub 1 eligible for afterUpdate. Hub 0 fails first with 0x0B,
  // and its later 0 must not turn it into a written hub.
  recorder::NoteUpdate(bench, 1, 0, 0.4);
  recorder::NoteUpdate(bench, 0, 0x0B, 0.4);
  recorder::NoteUpdate(bench, 0, 0, 0.4); // the first write's result is kept
  recorder::NoteUpdate(bench, 2, 0, 0.4); // beyond the list: nothing to note
  recorder::NoteUpdate(bench, -1, 0, 0.4);
  EXPECT_EQ(bench["hubs"][1]["updateResult"], 0);
  EXPECT_EQ(bench["hubs"][0]["updateResult"], 0x0B);
  // The indexes 2 and -1 must neither add entries nor fail; the list keeps its two hubs.
  EXPECT_EQ(bench["hubs"].size(), 2u);
  EXPECT_FALSE(bench["hubs"][1].contains("updateMs")); // under a millisecond

  // The versions here differ from the first answers for both hubs, so the expectations show which
  // member each value reached.
  Enumeration after = TwoHubs(0x7777, 0x0121);
  recorder::NoteEnumeration(bench, after.Before, after.After, false);
  Enumeration flash = TwoHubs(0x7778, 0x0122);
  recorder::NoteEnumeration(bench, flash.Before, flash.After, true);
  // Taken after the last Note call, because adding a member to the bench can invalidate references
  // into it.
  const Json& written = bench["hubs"][1];
  // The version from before the write stays in fwVer; 0x0121 and 0x0122, read after it, go under
  // afterUpdate.
  EXPECT_EQ(written["fwVer"], "0x0120");
  EXPECT_TRUE(written["flashVer"].is_null()); // read only after the write
  EXPECT_EQ(written["afterUpdate"], Json::parse(R"({"fwVer":"0x0121","flashVer":"0x0122"})"));
  // The hub whose write failed has no version after an update; its flash
  // version is what it reads now.
  EXPECT_FALSE(bench["hubs"][0].contains("afterUpdate"));
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x9013");
  EXPECT_EQ(bench["hubs"][0]["flashVer"], "0x7778");
}

// A later enumeration reads the records within its count and those it wrote
// beyond it; a record beyond the count that it left as the caller passed it
// was no answer.
TEST(RecorderBench, ALaterEnumerationReadsWhatItReportsOrWrote) {
  Json bench = Json::object();
  Enumeration first = TwoHubs();
  // Noting the first enumeration as a flash one leaves fwVer null for both hubs, so the plain
  // enumerations that follow have something to fill.
  recorder::NoteEnumeration(bench, first.Before, first.After, true);
  // Record 1 holds 0x5555 but lies beyond the count of 1 and is the same before and after the
  // call. Content alone is therefore no answer; only a change counts there.
  Enumeration fewer = TwoHubs(0x4444, 0x5555);
  fewer.After.HubCount = 1;
  fewer.Before.Hubs[1] = fewer.After.Hubs[1]; // left as it was
  recorder::NoteEnumeration(bench, fewer.Before, fewer.After, false);
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x4444");
  EXPECT_TRUE(bench["hubs"][1]["fwVer"].is_null());
  // Here Before is zero, so record 1 beyond the count has changed and its 0x7777 is taken. Hub 0
  // already has 0x4444 and ignores 0x6666.
  Enumeration wrote = TwoHubs(0x6666, 0x7777);
  wrote.After.HubCount = 1;
  recorder::NoteEnumeration(bench, wrote.Before, wrote.After, false);
  EXPECT_EQ(bench["hubs"][0]["fwVer"], "0x4444");
  EXPECT_EQ(bench["hubs"][1]["fwVer"], "0x7777");
}

// A library that fills a record beyond the count it reports: the record is
// listed by the first enumeration, and the flash version that the flash
// enumeration then gives for it is kept too.
TEST(RecorderBench, ARecordBeyondTheCountKeepsItsFlashVersion) {
  Json bench = Json::object();
  Enumeration plain = TwoHubs(0x0100, 0x0100);
  plain.After.HubCount = 1;
  recorder::NoteEnumeration(bench, plain.Before, plain.After, false);
  ASSERT_EQ(bench["hubs"].size(), 2u);
  // Two records are listed against a reported count of 1, so the count has to be given or a reader
  // would assume 2.
  EXPECT_EQ(bench["hubCount"], 1);
  EXPECT_TRUE(bench["hubs"][1]["flashVer"].is_null());
  // 0x0101 differs from the 0x0100 of the plain enumeration, so a flash version copied from fwVer
  // would be noticed.
  Enumeration flash = TwoHubs(0x0100, 0x0101);
  flash.After.HubCount = 1;
  recorder::NoteEnumeration(bench, flash.Before, flash.After, true);
  EXPECT_EQ(bench["hubs"][1]["fwVer"], "0x0100");
  EXPECT_EQ(bench["hubs"][1]["flashVer"], "0x0101");
  // The simulator's parser must accept a list longer than the count and keep both numbers apart.
  platform::Bench sim = platform::ParseBench(recorder::BenchText(bench));
  ASSERT_EQ(sim.State, platform::BenchState::Valid) << sim.Problem;
  EXPECT_EQ(sim.HubCount, 1);
  ASSERT_EQ(sim.Hubs.size(), 2u);
  EXPECT_EQ(sim.Hubs[1].FlashVer, 0x0101);
}

// A record the library writes beyond those listed so far, in a later call,
// joins them; the count reported stays the first one.
TEST(RecorderBench, ARecordWrittenLaterBeyondTheListJoinsIt) {
  Json bench = Json::object();
  Enumeration first = TwoHubs();
  recorder::NoteEnumeration(bench, first.Before, first.After, false);
  // The count stays 2 in this call while a third record is written, so the record is found by
  // comparing it with the zeroed Before.
  Enumeration more = TwoHubs(0x9013, 0x0120);
  more.After.Hubs[2] = Record(0x5A3C, 0x0603, 0x0333, 3);
  recorder::NoteEnumeration(bench, more.Before, more.After, true);
  ASSERT_EQ(bench["hubs"].size(), 3u);
  // After the first enumeration the count matched the list and was left out. The list has grown to
  // 3, so the reported 2 now has to be given.
  EXPECT_EQ(bench["hubCount"], 2);
  EXPECT_EQ(bench["hubs"][2]["pid"], "0x0603");
  // The new hub is found by a flash enumeration, so its version goes to flashVer, as it does for
  // the hubs already listed.
  EXPECT_EQ(bench["hubs"][2]["flashVer"], "0x0333");
  EXPECT_EQ(bench["hubs"][0]["flashVer"], "0x9013");
}

TEST(RecorderBench, TheWritesDurationWithinTheSimulatorsBound) {
  // The duration is rounded to whole milliseconds, left out when that gives 0, and capped at
  // 60000: 0.49 is left out, 0.5 gives 1, 2500.4 gives 2500 and 90000 gives 60000.
  struct Row {
    double ms;
    int64_t expected; // -1: not given
  } rows[] = {{0.0, -1}, {0.49, -1}, {0.5, 1}, {2500.4, 2500}, {60000.0, 60000}, {90000.0, 60000}};
  for (const Row& row : rows) {
    // Each row needs its own bench, since a hub keeps the result of its first write.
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
  // A later 0 must not replace 834, and the second Windows noted below must not change single
  // members of the first: the three values stay together.
  recorder::NoteApiVersion(bench, 0);
  recorder::NoteWindows(bench, 10, 0, false);
  recorder::NoteWindows(bench, 6, 2, true);
  EXPECT_EQ(bench["apiVersion"], 834);
  EXPECT_EQ(bench["windows"], Json::parse(R"({"major":10,"minor":0,"wow64":false})"));
}

TEST(RecorderBench, TextInTheBenchOrderAndReadBackToContinue) {
  Json bench = Json::object();
  Enumeration e = TwoHubs();
  // A count of 40 exceeds the 32 records of the list, so hubCount appears in the text and its
  // position can be checked.
  e.After.HubCount = 40;
  recorder::NoteEnumeration(bench, e.Before, e.After, false);
  recorder::NoteUpdate(bench, 0, 0, 0.4);
  // The version and Windows are noted after the hubs on purpose: BenchText has to put the members
  // in order, whatever order the calls came in.
  recorder::NoteApiVersion(bench, 834);
  recorder::NoteWindows(bench, 6, 1, true);
  std::string text = recorder::BenchText(bench);
  Json read = Json::parse(text);
  EXPECT_EQ(Keys(read), (std::vector<std::string>{"windows", "apiVersion", "hubCount", "hubs"}));
  // updateMs is missing because 0.4 ms rounds to 0. raw, by far the longest value, stays last even
  // though updateResult was added after it.
  EXPECT_EQ(Keys(read["hubs"][0]),
            (std::vector<std::string>{"vid", "pid", "fwVer", "flashVer", "hubType", "port", "depth",
                                      "hubIs459", "kt7746Value", "hubIsQ7", "hubIsPD",
                                      "updateResult", "raw"}));
  EXPECT_EQ(text.back(), '\n');

  // A later run continues from the text: the write's after-version arrives.
  Json continued = recorder::ParseBenchText(text);
  Enumeration after = TwoHubs(0x9014, 0x0120);
  recorder::NoteEnumeration(continued, after.Before, after.After, true);
  Json again = Json::parse(recorder::BenchText(continued));
  EXPECT_EQ(Keys(again["hubs"][0]).back(), "raw");
  EXPECT_EQ(again["hubs"][0]["afterUpdate"], Json::parse(R"({"flashVer":"0x9014"})"));
  // Hub 1 was never written, so the flash version fills its own null member instead.
  EXPECT_EQ(again["hubs"][1]["flashVer"], "0x0120");
}

// A text of the wrong shape gives an empty object, as if recording afresh: not an object, hubs not
// an array, an entry not an object, or an id without its 0x prefix. Missing members are accepted,
// as the last check shows with an empty hub.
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
  // The same list is noted again as a flash enumeration, so fwVer and flashVer of hub 1 are both
  // 0x0120 below.
  recorder::NoteEnumeration(bench, e.Before, e.After, true);
  recorder::NoteUpdate(bench, 1, 0x0B, 0.4);
  platform::Bench sim = platform::ParseBench(recorder::BenchText(bench));
  ASSERT_EQ(sim.State, platform::BenchState::Valid) << sim.Problem;
  EXPECT_EQ(sim.APIVersion, 834);
  EXPECT_EQ(sim.HubCount, 40);
  // Asserted before Hubs[1] is used. The 40 is reported as the count, but there are records for 32
  // hubs.
  ASSERT_EQ(sim.Hubs.size(), 32u);
  const platform::BenchHub& hub = sim.Hubs[1];
  EXPECT_EQ(hub.VID, 0x5A3C);
  EXPECT_EQ(hub.PID, 0x0612);
  EXPECT_EQ(hub.FWVer, 0x0120);
  EXPECT_EQ(hub.FlashVer, 0x0120);
  EXPECT_EQ(hub.HUBType, 11);
  EXPECT_EQ(hub.KT7746Value, 5);
  EXPECT_EQ(hub.UpdateResult, 0x0B);
  // The memcmp that follows reads sizeof(HubInfo) bytes from Raw, so its presence is asserted
  // first. Equality shows that the bytes without a named field survive the hex text.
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
  // The working directory is restored before the folder is removed: a test may have moved into
  // dir_, and a process left in a deleted directory would fail at the next current_path call.
  void TearDown() override {
    unsetenv("QZRHUB_RECORD_DIR");
    fs::current_path(start_);
    fs::remove_all(dir_);
  }
  std::string dir_;
  // Initialised when the fixture is constructed, before SetUp and the test body, so it holds the
  // directory from before any change.
  fs::path start_ = fs::current_path();
};

TEST_F(RecorderFolder, WhereTheRecordingGoes) {
  fs::current_path(dir_);
  // Read back and not taken from dir_, since current_path may return the path with symbolic links
  // resolved.
  std::string cwd = fs::current_path().string();
  unsetenv("QZRHUB_RECORD_DIR");
  EXPECT_EQ(recorder::RecordingDir(), cwd + "/hubrec");
  // An empty variable counts as unset. A relative value is joined to the current directory and
  // loses its trailing slash; an absolute one is used as it is.
  setenv("QZRHUB_RECORD_DIR", "", 1);
  EXPECT_EQ(recorder::RecordingDir(), cwd + "/hubrec");
  setenv("QZRHUB_RECORD_DIR", "rec/one/", 1);
  EXPECT_EQ(recorder::RecordingDir(), cwd + "/rec/one");
  setenv("QZRHUB_RECORD_DIR", "/elsewhere/rec", 1);
  EXPECT_EQ(recorder::RecordingDir(), "/elsewhere/rec");
}

// A run as the exports make one: started, the calls written with what they
// add to the bench, ended.
struct FakeRun {
  std::string StartFolder;
  std::string Program = "/station/HubFWUpdate";
};

// The program's version is left unset, which the journal must show as null. Time and library are
// fixed so that the records can be compared.
recorder::RunStart StartOf(const FakeRun& run) {
  recorder::RunStart start;
  start.Program = run.Program;
  start.CommandLine = run.Program + " /u";
  start.Arguments = {"/u"};
  start.StartFolder = run.StartFolder;
  start.Time = "2024-05-01T12:00:00Z";
  start.Library = "/station/libQZRHubAPI.orig.so";
  return start;
}

// The line goes to the journal; the function is applied to the bench's top level and to the run's
// own entry. It captures the version by value.
void WriteVersion(recorder::Recording& recording, int32_t version) {
  recording.Write(recorder::ApiVersionLine(&version, 0.5),
                  [version](Json& bench) { recorder::NoteApiVersion(bench, version); });
}

// A file's JSON lines, each in its members' order; empty lines passed over.
std::vector<Json> JsonLines(const std::string& path) {
  std::vector<Json> lines;
  std::string text = testfiles::ReadBytes(path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(Json::parse(text.substr(at, end - at)));
    at = end + 1;
  }
  return lines;
}

// The journal's lines, each in its members' order.
std::vector<Json> Journal(const std::string& rec) { return JsonLines(rec + "/journal.jsonl"); }

TEST_F(RecorderFolder, RunsNumberedTheirCallsCountedAndTheBenchKeptPerRun) {
  std::string rec = dir_ + "/a/hubrec";
  {
    recorder::Recording recording(rec);
    ASSERT_TRUE(recording.Active());
    recording.Start(StartOf({dir_}),
                    [](Json& bench) { recorder::NoteWindows(bench, 6, 1, false); });
    EXPECT_EQ(recording.Run(), 1);
    WriteVersion(recording, 834);
    recording.Write(recorder::UpdateLine(0, "x", 1, 0, 0, 1), {});
    recording.End("2024-05-01T12:00:09Z", false);
  }
  // A second run continues the journal and the bench.
  recorder::Recording second(rec);
  second.Start(StartOf({dir_}), {});
  EXPECT_EQ(second.Run(), 2);
  WriteVersion(second, 1);

  std::vector<Json> journal = Journal(rec);
  ASSERT_EQ(journal.size(), 6u);
  EXPECT_EQ(Keys(journal[0]),
            (std::vector<std::string>{"run", "event", "program", "programVersion", "commandLine",
                                      "arguments", "startFolder", "time", "library"}));
  EXPECT_EQ(journal[0]["run"], 1);
  EXPECT_EQ(journal[0]["event"], "start");
  EXPECT_TRUE(journal[0]["programVersion"].is_null());
  EXPECT_EQ(journal[0]["arguments"], Json::parse(R"(["/u"])"));
  EXPECT_EQ(Keys(journal[1]), (std::vector<std::string>{"run", "call", "apiVersion", "ms", "out"}));
  EXPECT_EQ(journal[2]["call"], "QZ_UpdateISP");
  EXPECT_EQ(journal[2]["run"], 1);
  EXPECT_EQ(journal[3], Json::parse(R"({"run":1,"event":"end","calls":2,
                                        "time":"2024-05-01T12:00:09Z"})"));
  EXPECT_EQ(journal[4]["run"], 2);
  EXPECT_EQ(journal[4]["event"], "start");
  EXPECT_EQ(journal[5]["apiVersion"], 1);

  // The first answer at the top, each run's own in its file; windows only
  // at the top. last-run numbers the next run without the journal.
  Json bench = Json::parse(testfiles::ReadBytes(rec + "/bench.json"));
  EXPECT_EQ(bench["apiVersion"], 834);
  EXPECT_EQ(bench["windows"], Json::parse(R"({"major":6,"minor":1,"wow64":false})"));
  EXPECT_EQ(Keys(bench), (std::vector<std::string>{"windows", "apiVersion"}));
  EXPECT_EQ(Json::parse(testfiles::ReadBytes(rec + "/runs/1.json")),
            Json::parse(R"({"apiVersion":834})"));
  EXPECT_EQ(Json::parse(testfiles::ReadBytes(rec + "/runs/2.json")),
            Json::parse(R"({"apiVersion":1})"));
  EXPECT_EQ(testfiles::ReadBytes(rec + "/last-run"), "2\n");
}

// The next run's number: one past last-run; where that is missing or no run
// number, one past the highest at the journal's end and of an older bench's
// runs. A number beyond the most a replay can name is a malformed line,
// passed over: it neither stops the recording nor sizes anything.
TEST_F(RecorderFolder, TheNextRunNumber) {
  struct Row {
    const char* name;
    std::string journal;
    std::string bench;
    std::string lastRun; // not written when empty
    int expected;        // 0: the recording stops, said once
  } rows[] = {
      {.name = "new", .journal = "", .bench = "", .lastRun = "", .expected = 1},
      {.name = "without run records",
       .journal = "{\"call\":\"QZ_GetAPIVersion\",\"apiVersion\":834}\n",
       .bench = "",
       .lastRun = "",
       .expected = 1},
      {.name = "journal",
       .journal = "{\"run\":7,\"event\":\"start\"}\n{\"run\":3,\"call\":\"x\"}\n",
       .bench = "",
       .lastRun = "",
       .expected = 8},
      {.name = "bench runs",
       .journal = "",
       .bench = R"({"runs":[{},{},{},{},{}]})",
       .lastRun = "",
       .expected = 6},
      {.name = "torn last line",
       .journal = "{\"run\":2,\"event\":\"start\"}\n{\"run\":2,\"call\":\"QZ_En",
       .bench = "",
       .lastRun = "",
       .expected = 3},
      // last-run is the number: the journal is not read.
      {.name = "last run",
       .journal = "{\"run\":3,\"event\":\"start\"}\n",
       .bench = "",
       .lastRun = "41\n",
       .expected = 42},
      {.name = "last run malformed",
       .journal = "{\"run\":3,\"event\":\"start\"}\n",
       .bench = "",
       .lastRun = "4x\n",
       .expected = 4},
      {.name = "last run out of range",
       .journal = "{\"run\":3,\"event\":\"start\"}\n",
       .bench = "",
       .lastRun = "2147483647\n",
       .expected = 4},
      {.name = "journal at int max",
       .journal = "{\"run\":3,\"event\":\"start\"}\n{\"run\":2147483647,\"event\":\"start\"}\n",
       .bench = "",
       .lastRun = "",
       .expected = 4},
      {.name = "journal at two billion",
       .journal = "{\"run\":2000000000,\"event\":\"start\"}\n",
       .bench = "",
       .lastRun = "",
       .expected = 1},
      {.name = "full", .journal = "", .bench = "", .lastRun = "1000000\n", .expected = 0},
  };
  for (const Row& row : rows) {
    std::string rec = dir_ + "/" + row.name;
    fs::create_directories(rec);
    testfiles::WriteBytes(rec + "/journal.jsonl", row.journal);
    if (!row.bench.empty()) testfiles::WriteBytes(rec + "/bench.json", row.bench);
    if (!row.lastRun.empty()) testfiles::WriteBytes(rec + "/last-run", row.lastRun);
    testing::internal::CaptureStderr();
    recorder::Recording recording(rec);
    recording.Start(StartOf({dir_}), {});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recording.Run(), row.expected) << row.name;
    if (row.expected == 0) {
      EXPECT_FALSE(recording.Active()) << row.name;
      EXPECT_NE(err.find("the most a replay can name"), std::string::npos) << row.name << err;
      continue;
    }
    EXPECT_EQ(err, "") << row.name;
    EXPECT_EQ(testfiles::ReadBytes(rec + "/last-run"), std::to_string(row.expected) + "\n");
    // The run record starts a line of its own, after a torn line too.
    std::string text = testfiles::ReadBytes(rec + "/journal.jsonl");
    std::string record = "{\"run\":" + std::to_string(row.expected) + ",\"event\":\"start\"";
    EXPECT_NE(text.find((row.journal.empty() ? "" : "\n") + record), std::string::npos)
        << row.name << ": " << text;
  }
}

TEST(RecorderRuns, TheLastRunFileHoldsOneRunNumber) {
  struct Row {
    const char* text;
    int expected;
  } rows[] = {{"1\n", 1},       {"17", 17},  {"1000000\n", 1000000},
              {"1000001\n", 0}, {"0\n", 0},  {"", 0},
              {"\n", 0},        {"-3\n", 0}, {" 3\n", 0},
              {"3\n\n", 0},     {"3 \n", 0}, {"99999999999\n", 0}};
  for (const Row& row : rows)
    EXPECT_EQ(recorder::ParseRunNumber(row.text), row.expected) << row.text;
}

TEST(RecorderRuns, HighestRunNamedAtALineStart) {
  struct Row {
    const char* journal;
    int expected;
  } rows[] = {
      {"", 0},
      {"{\"call\":\"QZ_GetAPIVersion\"}\n", 0},
      {"{\"run\":3,\"call\":\"a\"}\n{\"run\":12,\"event\":\"end\"}\n{\"run\":4,\"call\":\"b\"}",
       12},
      {"{\"call\":\"x\",\"run\":9}\n", 0},
      {"{\"run\":99999999999,\"call\":\"x\"}\n{\"run\":2}\n", 2},
      // Beyond the most a replay can name: no run number.
      {"{\"run\":1000001,\"call\":\"x\"}\n{\"run\":5}\n", 5},
      {"{\"run\":1000000,\"call\":\"x\"}\n", 1000000},
      {"{\"run\":2147483647,\"event\":\"start\"}\n", 0},
      {"{\"run\":12x,\"call\":\"a\"}\n", 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(recorder::HighestRun(row.journal), row.expected) << row.journal;
}

TEST(RecorderRuns, UtcTimeInIso8601) {
  // The cases cover a second before the epoch, the leap day of a century year, the last second of
  // a leap day, and a time beyond the 32-bit range.
  struct Row {
    int64_t seconds;
    const char* expected;
  } rows[] = {
      {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {1709251199, "2024-02-29T23:59:59Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(recorder::UtcTime(row.seconds), row.expected) << row.seconds;
  // The current time cannot be compared, but its form has a fixed length: 10 for the date, T, 8
  // for the time, and Z.
  EXPECT_EQ(recorder::UtcNow().size(), 20u);
}

TEST(RecorderRuns, TheCheckerByItsFileName) {
  // Both kinds of path separator, any letter case and an optional .exe are accepted. A folder of
  // that name, or just the end of it, is not enough.
  for (const char* name : {"/s/HubFWCheck", "C:\\s\\HUBFWCHECK.EXE", "hubfwcheck.exe"})
    EXPECT_TRUE(recorder::IsChecker(name)) << name;
  for (const char* name : {"/s/HubFWUpdate", "C:\\HubFWCheck\\HubFWUpdate.exe", "", "Check.exe"})
    EXPECT_FALSE(recorder::IsChecker(name)) << name;
}

TEST(RecorderRuns, ACallLineNumbered) {
  int32_t version = 834;
  // "run" must come first, because HighestRun finds a number only at the start of a line.
  Json line = recorder::NumberedLine(4, recorder::ApiVersionLine(&version, 0.25));
  EXPECT_EQ(recorder::JournalText(line),
            "{\"run\":4,\"call\":\"QZ_GetAPIVersion\",\"apiVersion\":834,\"ms\":0.25,"
            "\"out\":\"42030000\"}\n");
}

// The files a run left in its start folder go into run-N/ at its end; any
// other file stays where it is.
TEST_F(RecorderFolder, TheRunsFilesCopiedAtItsEnd) {
  std::string station = dir_ + "/station";
  testfiles::WriteBytes(station + "/UpdateFWResult.txt", "[Result]\r\nreturn code=-1\r\n");
  testfiles::WriteBytes(station + "/debug_UI.log", "log\r\n");
  testfiles::WriteBytes(station + "/Setting.ini", "[Misc]\r\n");
  // The recording lies inside the start folder, as it does by default when the program runs from
  // there.
  std::string rec = station + "/hubrec";
  {
    recorder::Recording recording(rec);
    recording.Start(StartOf({station}), {});
    // The flag asks for the run's files to be copied. FWVersionResult.txt was never left in the
    // folder, and its absence is simply passed over.
    recording.End("2024-05-01T12:00:09Z", true);
  }
  EXPECT_EQ(testfiles::ReadBytes(rec + "/run-1/UpdateFWResult.txt"),
            "[Result]\r\nreturn code=-1\r\n");
  EXPECT_EQ(testfiles::ReadBytes(rec + "/run-1/debug_UI.log"), "log\r\n");
  EXPECT_FALSE(fs::exists(rec + "/run-1/Setting.ini"));
  EXPECT_FALSE(fs::exists(rec + "/run-1/FWVersionResult.txt"));
  // A run that copies nothing (HubFWCheck's) gets no folder.
  {
    recorder::Recording recording(rec);
    recording.Start(StartOf({station}), {});
    recording.End("2024-05-01T12:00:10Z", false);
  }
  // The result files are still in the station folder, so it is the false passed to End that keeps
  // run-2 from appearing.
  EXPECT_FALSE(fs::exists(rec + "/run-2"));
  std::vector<Json> journal = Journal(rec);
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[3]["event"], "end");
  EXPECT_EQ(journal[3]["calls"], 0);
}

// Two runs at once in one folder: each step reads the bench as the other
// left it, so neither's answers are lost.
TEST_F(RecorderFolder, TwoRunsAtOnceKeepEachOthersAnswers) {
  std::string rec = dir_ + "/hubrec";
  recorder::Recording update(rec);
  recorder::Recording check(rec);
  update.Start(StartOf({dir_}), {});
  check.Start(StartOf({dir_, "/station/HubFWCheck"}), {});
  EXPECT_EQ(update.Run(), 1);
  EXPECT_EQ(check.Run(), 2);
  WriteVersion(update, 834);
  Enumeration e = TwoHubs();
  check.Write(recorder::EnumerationLine("QZ_EnumHubInfo", nullptr, nullptr, &e.After, 1),
              [&e](Json& bench) { recorder::NoteEnumeration(bench, e.Before, e.After, false); });
  WriteVersion(update, 900);
  Json bench = Json::parse(testfiles::ReadBytes(rec + "/bench.json"));
  EXPECT_EQ(bench["apiVersion"], 834);
  EXPECT_EQ(bench["hubs"].size(), 2u);
  EXPECT_FALSE(bench.contains("runs"));
  EXPECT_EQ(Json::parse(testfiles::ReadBytes(rec + "/runs/1.json")),
            Json::parse(R"({"apiVersion":834})"));
  Json checked = Json::parse(testfiles::ReadBytes(rec + "/runs/2.json"));
  EXPECT_EQ(checked["hubs"].size(), 2u);
  EXPECT_FALSE(checked.contains("apiVersion"));
  EXPECT_EQ(Journal(rec).size(), 5u);
}

TEST_F(RecorderFolder, AFolderThatCannotBeWrittenIsSaidOnce) {
  // An ordinary file stands where a parent folder is needed, so the recording's folder cannot be
  // created, whatever the user's rights.
  testfiles::WriteBytes(dir_ + "/file", "in the way");
  std::string rec = dir_ + "/file/hubrec";
  // Capture starts before the recording is constructed, so the message is caught whichever step
  // reports it.
  testing::internal::CaptureStderr();
  recorder::Recording recording(rec);
  recording.Start(StartOf({dir_}), {});
  WriteVersion(recording, 834);
  WriteVersion(recording, 834);
  recording.End("2024-05-01T12:00:09Z", true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(recording.Active());
  EXPECT_EQ(err.find("hub recorder: cannot write the recording " + rec), 0u) << err;
  // The first newline is the last character, so there is exactly one line, although two writes and
  // an end followed the start.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  // The file in the way is left as it was.
  EXPECT_EQ(testfiles::ReadBytes(dir_ + "/file"), "in the way");
}

// Each run's answers in its entry, in the bench's order; the simulator
// takes a run's when asked for it (the entries gathered into runs, as a
// bench of an earlier recorder holds them).
TEST(RecorderBench, EachRunsAnswersInItsEntry) {
  Json bench = Json::object();
  Json entries[3] = {Json::object(), Json::object(), Json::object()};
  auto note = [&bench, &entries](int run, const Enumeration& e, int32_t result) {
    for (Json* answers : {&bench, &entries[run - 1]}) {
      recorder::NoteApiVersion(*answers, 834);
      recorder::NoteEnumeration(*answers, e.Before, e.After, false);
      recorder::NoteUpdate(*answers, 1, result, 0.4);
    }
  };
  note(1, TwoHubs(), 0x12);
  note(3, TwoHubs(0x9013, 0x0120), 0);
  bench["runs"] = Json::array({entries[0], entries[1], entries[2]});
  EXPECT_EQ(recorder::RunsInBench(bench), 3);
  EXPECT_EQ(bench["hubs"][1]["updateResult"], 0x12);
  Json read = Json::parse(recorder::BenchText(bench));
  EXPECT_EQ(Keys(read), (std::vector<std::string>{"apiVersion", "hubs", "runs"}));
  EXPECT_EQ(Keys(read["runs"][0]), (std::vector<std::string>{"apiVersion", "hubs"}));
  EXPECT_EQ(read["runs"][1], Json::object());
  EXPECT_EQ(Keys(read["runs"][2]["hubs"][1]).front(), "vid");
  struct Row {
    int run;
    int32_t result;
  } rows[] = {{0, 0x12}, {1, 0x12}, {2, 0x12}, {3, 0}};
  for (const Row& row : rows) {
    platform::Bench sim = platform::ParseBench(recorder::BenchText(bench), row.run);
    ASSERT_EQ(sim.State, platform::BenchState::Valid) << sim.Problem;
    ASSERT_EQ(sim.Hubs.size(), 2u) << row.run;
    EXPECT_EQ(sim.Hubs[1].UpdateResult, row.result) << "run " << row.run;
  }
}

// The recording's lock held by another process: the run's lines wait, in
// order, for the next step that has it, numbered then; nothing is lost and
// nothing is written out of order.
TEST_F(RecorderFolder, LinesWaitWhileTheLockIsHeld) {
  std::string rec = dir_ + "/hubrec";
  fs::create_directories(rec);
  testfiles::WriteBytes(rec + "/journal.jsonl", "{\"run\":4,\"event\":\"end\"}\n");
  std::string reason;
  platform::HostLock* other = platform::LockHostFile(rec + "/lock", 0, reason);
  ASSERT_NE(other, nullptr) << reason;
  recorder::Recording recording(rec);
  recording.SetLockWaits(50, 50);
  recording.Start(StartOf({dir_}), [](Json& bench) { recorder::NoteWindows(bench, 6, 1, true); });
  EXPECT_EQ(recording.Run(), 0); // not numbered yet
  WriteVersion(recording, 834);
  Enumeration e = TwoHubs();
  recording.Write(
      recorder::EnumerationLine("QZ_EnumHubInfo", nullptr, nullptr, &e.After, 1),
      [&e](Json& bench) { recorder::NoteEnumeration(bench, e.Before, e.After, false); });
  EXPECT_EQ(recording.Waiting(), 3u);
  EXPECT_EQ(Journal(rec).size(), 1u);
  platform::UnlockHostFile(other);
  recording.Write(recorder::UpdateLine(1, "x", 1, 0, 0x12, 1),
                  [](Json& bench) { recorder::NoteUpdate(bench, 1, 0x12, 1); });
  EXPECT_EQ(recording.Waiting(), 0u);
  EXPECT_EQ(recording.Run(), 5);
  recording.End("2024-05-01T12:00:09Z", false);

  std::vector<Json> journal = Journal(rec);
  ASSERT_EQ(journal.size(), 6u);
  const char* expected[] = {"start", "QZ_GetAPIVersion", "QZ_EnumHubInfo", "QZ_UpdateISP", "end"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(journal[i + 1]["run"], 5) << i;
    EXPECT_EQ(journal[i + 1].value("event", journal[i + 1].value("call", "")), expected[i]) << i;
  }
  EXPECT_EQ(journal[5]["calls"], 3);
  // The notes of the waiting calls reached the bench too, and the run's
  // own answers.
  Json bench = Json::parse(testfiles::ReadBytes(rec + "/bench.json"));
  EXPECT_EQ(bench["windows"]["wow64"], true);
  EXPECT_EQ(bench["apiVersion"], 834);
  EXPECT_EQ(bench["hubs"].size(), 2u);
  EXPECT_EQ(bench["hubs"][1]["updateResult"], 0x12);
  Json answers = Json::parse(testfiles::ReadBytes(rec + "/runs/5.json"));
  EXPECT_EQ(answers["hubs"][1]["updateResult"], 0x12);
}

// Held to the run's end and past its wait: the waiting lines go to a gap
// file, the journal is left as it was, and standard error says the
// recording is incomplete.
TEST_F(RecorderFolder, LinesThatNeverHadTheLockGoToAGapFile) {
  std::string rec = dir_ + "/hubrec";
  fs::create_directories(rec);
  std::string reason;
  platform::HostLock* other = platform::LockHostFile(rec + "/lock", 0, reason);
  ASSERT_NE(other, nullptr) << reason;
  testing::internal::CaptureStderr();
  {
    recorder::Recording recording(rec);
    recording.SetLockWaits(20, 100);
    recording.Start(StartOf({dir_}), {});
    WriteVersion(recording, 834);
    recording.End("2024-05-01T12:00:09Z", false);
  }
  std::string err = testing::internal::GetCapturedStderr();
  platform::UnlockHostFile(other);
  EXPECT_EQ(testfiles::ReadBytes(rec + "/journal.jsonl"), "");
  std::vector<std::string> gaps;
  for (const auto& entry : fs::directory_iterator(rec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("gap-run-unnumbered-", 0) == 0) gaps.push_back(name);
  }
  ASSERT_EQ(gaps.size(), 1u);
  std::vector<Json> lines = JsonLines(rec + "/" + gaps[0]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["event"], "start");
  EXPECT_EQ(lines[1]["call"], "QZ_GetAPIVersion");
  EXPECT_EQ(lines[2]["event"], "end");
  EXPECT_NE(err.find("the recording is incomplete"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// Files of the recording that are no disk files are never read as such: a
// pipe as the journal stops the recording at once, said once, with nothing
// waiting on it.
TEST_F(RecorderFolder, AJournalThatIsNoDiskFileStopsTheRecording) {
  std::string rec = dir_ + "/hubrec";
  fs::create_directories(rec + "/journal.jsonl"); // a folder in the journal's place
  testing::internal::CaptureStderr();
  recorder::Recording recording(rec);
  recording.Start(StartOf({dir_}), {});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(recording.Active());
  EXPECT_NE(err.find("journal.jsonl (not a disk file)"), std::string::npos) << err;
}

} // namespace
