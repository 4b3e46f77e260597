// The station's record read back: the figures, runs and hub positions from
// records written by hand (tests/support/RecordBuilder.h), the lines a
// reader passes over, the bounds, the CSV quoting, and --verify's use of the
// last update's writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/Checker.h"
#include "checker/History.h"
#include "checker/Plan.h"
#include "checker/Verify.h"
#include "platform/Sha256.h"
#include "tests/support/RecordBuilder.h"

namespace {

using checker::History;
using checker::HistoryOptions;
using checker::HistoryReader;
using recordbuilder::FakeSha;
using recordbuilder::Record;

// Must agree with the VID and PID that PlanHub sets: the --verify tests match a planned hub to the
// record by hub number and by these two together.
constexpr const char* HubA = "5A3C:0602";

// The record read as one part, fed in blocks of block bytes.
History Read(const std::string& text, size_t block = 1 << 16, const HistoryOptions& options = {}) {
  // The order of calls a reader needs: Begin for a part, Feed as often as there are blocks, End to
  // close the part, and Finish once for the history. TheOlderPartFirstItsTornLastLineJoinsNothing
  // repeats the first three for a second part.
  HistoryReader reader(options);
  reader.Begin("HubFWHistory.jsonl", true, true);
  // The last block is cut to what is left. An empty text feeds nothing, and block must be above 0
  // or the loop would never end.
  for (size_t at = 0; at < text.size(); at += block)
    reader.Feed(text.data() + at, std::min(block, text.size() - at));
  reader.End();
  return reader.Finish();
}

// One record and the thirteen figures expected from it. Rows fill the struct by position and
// nearly all figures have one type, so two swapped numbers still compile; keep the order of the
// members when adding a row.
struct FiguresCase {
  const char* name;
  // A plain function pointer: the lambdas in the rows capture nothing and convert to it, and each
  // record is built only when its test runs.
  Record (*build)();
  long long runs, updateRuns, endedZero, cutOff, attempts, firstTry, succeeded, failed, interrupted,
      leftBehind, removed;
  // How many interrupted writes are still unsettled at the end of the record, unlike interrupted,
  // which counts them all.
  size_t pending;
  long long passedOver;
};

void PrintTo(const FiguresCase& c, std::ostream* os) { *os << c.name; }

class Figures : public testing::TestWithParam<FiguresCase> {};

// Turns the row's record into text, reads it back and compares figure by figure, with EXPECT so
// that one run shows every figure that is off.
TEST_P(Figures, AgreeWithTheRecords) {
  const FiguresCase& c = GetParam();
  History h = Read(c.build().Text());
  const checker::HistoryFigures& f = h.Figures;
  EXPECT_EQ(f.Runs, c.runs);
  EXPECT_EQ(f.UpdateRuns, c.updateRuns);
  EXPECT_EQ(f.UpdateRunsEndedZero, c.endedZero);
  EXPECT_EQ(f.RunsCutOff, c.cutOff);
  EXPECT_EQ(f.WriteAttempts, c.attempts);
  EXPECT_EQ(f.WritesAtFirstTry, c.firstTry);
  EXPECT_EQ(f.WritesSucceeded, c.succeeded);
  EXPECT_EQ(f.WritesFailed, c.failed);
  EXPECT_EQ(f.InterruptedWrites, c.interrupted);
  EXPECT_EQ(f.DriverLeftBehind, c.leftBehind);
  EXPECT_EQ(f.DriverLeftBehindRemoved, c.removed);
  EXPECT_EQ(h.PendingInterrupted().size(), c.pending);
  // Files[0] is read next, so a wrong number of parts must stop the test.
  ASSERT_EQ(h.Files.size(), 1u);
  EXPECT_EQ(h.Files[0].PassedOver, c.passedOver);
}

// A run that stops in the middle of a write: the writing line has no written line after it and the
// run has no end line. It counts as an attempt and as interrupted, but neither as succeeded nor as
// failed.
Record CutDuringWrite(long long run) {
  Record r;
  r.Start(run, "update").Hub(run, 2, HubA, "write", ".\\Binfile\\\\B.BIN", 2);
  r.Writing(run, 2, HubA, ".\\Binfile\\\\B.BIN", FakeSha("B"));
  return r;
}

// A pending interrupted write is settled only by a later write that succeeds on the same hub.
// CutThenWrittenAgain has two attempts, one interrupted and one succeeded, and 0 pending.
// CutThenFailedAgain and CutWriteOfAnotherHubStays both keep 1 pending. The first try is counted
// per hub too: the success after a cut write on hub 2 is no first try, while the one on hub 1 is.
INSTANTIATE_TEST_SUITE_P(
    Cases, Figures,
    testing::Values(
        FiguresCase{"OneUpdateWritten", [] { return Record().UpdateRun(1, 2, HubA, 0, true); },
                    1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0},
        FiguresCase{"FailedThenWritten",
                    [] { return Record().UpdateRun(1, 2, HubA, 21, false).UpdateRun(2, 2, HubA, 0, true); },
                    2, 2, 1, 0, 2, 0, 1, 1, 0, 0, 0, 0, 0},
        FiguresCase{"CutDuringWrite", [] { return CutDuringWrite(1); },
                    1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0},
        FiguresCase{"CutThenWrittenAgain",
                    [] { return CutDuringWrite(1).UpdateRun(2, 2, HubA, 0, true); },
                    2, 2, 1, 1, 2, 0, 1, 0, 1, 0, 0, 0, 0},
        FiguresCase{"CutThenFailedAgain",
                    [] { return CutDuringWrite(1).UpdateRun(2, 2, HubA, 21, false); },
                    2, 2, 0, 1, 2, 0, 0, 1, 1, 0, 0, 1, 0},
        FiguresCase{"CutWriteOfAnotherHubStays",
                    [] { return CutDuringWrite(1).UpdateRun(2, 1, HubA, 0, true); },
                    2, 2, 1, 1, 2, 1, 1, 0, 1, 0, 0, 1, 0},
        FiguresCase{"DriverLeftByACutRunRemovedByTheNext",
                    [] {
                      // Run 1 installs the driver and has no end line, so its driver counts as
                      // left behind and the run as cut off.
                      Record r;
                      r.Start(1, "update").Driver(1, "installed", "thisRun");
                      // The 1 names the run that installed the driver, where a run removing its
                      // own says "thisRun". This is what makes the removal count for the driver
                      // left by run 1.
                      r.Start(2, "update").Driver(2, "removed", 1).End(2, 0);
                      return r;
                    },
                    2, 2, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0},
        FiguresCase{"DriverInstalledAndRemoved",
                    [] {
                      // Installed and removed within one run: neither driver figure may rise.
                      Record r;
                      r.Start(1, "update").Driver(1, "installed", "thisRun");
                      r.Driver(1, "removed", "thisRun").End(1, 0);
                      return r;
                    },
                    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        FiguresCase{"CheckRunIsNoUpdate", [] { return Record().Start(1, "check").End(1, 1); },
                    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        FiguresCase{"InteractiveRunIsAnUpdate",
                    [] { return Record().Start(1, "interactive").End(1, 0); },
                    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        FiguresCase{"TornLastLine",
                    [] {
                      // The line breaks off inside the time and has no LF, so only the end of the
                      // part can show that it is incomplete. It is passed over and run 2 isn't
                      // counted.
                      return Record().UpdateRun(1, 2, HubA, 0, true).Raw(
                          R"({"schema": 1, "record": "start", "run": 2, "time": "2027)");
                    },
                    1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1},
        FiguresCase{"TornLineThenTheNextRecordOnALineOfItsOwn",
                    [] {
                      // The torn piece gets its LF before the next record begins, so it spoils one
                      // line only. Without that LF the start line of run 2 would be lost with it.
                      return Record()
                          .Raw(R"({"schema": 1, "record": "start", "run": 1, "ti)")
                          .Raw("\n")
                          .UpdateRun(2, 2, HubA, 0, true);
                    },
                    1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1},
        FiguresCase{"UnparseableAndOtherSchemaPassedOver",
                    [] {
                      // Four lines to pass over: text that isn't JSON, a line of another schema,
                      // an array in place of an object, and an end line that names no run. None of
                      // them may disturb run 1, which ends normally after them.
                      Record r;
                      r.Start(1, "update").Raw("not json\n");
                      r.Raw(R"({"schema": 2, "record": "end", "run": 1, "status": 0})" "\n");
                      r.Raw("[1, 2]\n").Raw(R"({"schema": 1, "record": "end"})" "\n");
                      return r.End(1, 0);
                    },
                    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4},
        FiguresCase{"CrLfLineEndsRead",
                    [] {
                      // The CR before the LF must neither spoil the line nor count it as passed
                      // over.
                      return Record().Raw(R"({"schema": 1, "record": "start", "run": 1, "time": "t", "mode": "update"})"
                                          "\r\n")
                          .End(1, 0);
                    },
                    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A record with every kind of line, read whole and one byte at a time.
Record Mixed() {
  // Three attempts on hub 2: run 1 fails with 21, run 2 is cut, run 3 succeeds. Two lines are
  // unreadable, the garbage after run 1 and the torn start at the very end, which has no LF. The
  // tests that use this record rely on these counts.
  Record r;
  r.UpdateRun(1, 2, HubA, 21, false);
  r.Raw("garbage\n");
  r.Raw(CutDuringWrite(2).Text());
  r.Start(3, "update").Driver(3, "installed", "thisRun");
  r.Hub(3, 1, HubA, "sameLevel", ".\\Binfile\\\\A.BIN", 1);
  r.Hub(3, 2, HubA, "write", ".\\Binfile\\\\B.BIN", 2);
  r.Writing(3, 2, HubA, ".\\Binfile\\\\B.BIN", FakeSha("B")).Written(3, 2, 0, true);
  r.Driver(3, "removed", "thisRun").End(3, 0, "UpdateFWResult.txt", FakeSha("r3"));
  r.Raw(R"({"schema": 1, "record": "start", "ru)");
  return r;
}

// Flattens the attempts of the kept runs into CSV rows, so that two histories can be compared by
// their contents with a plain vector comparison.
std::vector<std::string> CsvOf(const History& h) {
  std::vector<std::string> rows;
  for (const checker::RunSummary& run : h.Runs)
    for (const checker::WriteAttempt& a : run.Attempts)
      rows.push_back(checker::CsvRow(a));
  return rows;
}

TEST(HistoryReader, ReadsTheSameInAnyBlocks) {
  std::string text = Mixed().Text();
  History whole = Read(text);
  // At 1 byte a block, every line is split at every place; 7 and 100 give blocks that begin and
  // end in mid-line at shifting places. Nothing of the reader's state may depend on where a block
  // ends.
  for (size_t block : {size_t{1}, size_t{7}, size_t{100}}) {
    History pieces = Read(text, block);
    EXPECT_EQ(pieces.Figures.Runs, whole.Figures.Runs) << block;
    EXPECT_EQ(pieces.Figures.WriteAttempts, whole.Figures.WriteAttempts) << block;
    EXPECT_EQ(pieces.Files[0].PassedOver, whole.Files[0].PassedOver) << block;
    EXPECT_EQ(pieces.Files[0].Lines, whole.Files[0].Lines) << block;
    EXPECT_EQ(CsvOf(pieces), CsvOf(whole)) << block;
  }
  // Fixed numbers as well, since the comparisons above would also hold if every reading were wrong
  // in the same way.
  EXPECT_EQ(whole.Figures.Runs, 3);
  EXPECT_EQ(whole.Figures.WriteAttempts, 3);
  EXPECT_EQ(whole.Files[0].PassedOver, 2);
}

TEST(HistoryReader, APositionsAttemptsOutcomesAndTheImageItHolds) {
  History h = Read(Mixed().Text());
  // A position is looked up by hub number and vid:pid together.
  const checker::HubPosition* p = h.PositionOf(2, HubA);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Position, "chain entry 2");
  EXPECT_EQ(p->Attempts, 3);
  EXPECT_EQ(p->Failures, 1);
  EXPECT_EQ(p->Interrupted, 1);
  // FailuresByResult maps a result code to its count. The key is checked first because at() throws
  // when it is absent.
  ASSERT_EQ(p->FailuresByResult.count(21), 1u);
  EXPECT_EQ(p->FailuresByResult.at(21), 1);
  ASSERT_TRUE(p->HasLast);
  EXPECT_STREQ(checker::AttemptOutcome(p->Last), "written");
  EXPECT_EQ(p->Last.Run, 3);
  EXPECT_EQ(p->Last.Attempt, 3); // a failure and a cut write before it
  // What the hub holds is taken from the write that succeeded, here the one of run 3; the failed
  // and the cut write before it give no such claim.
  ASSERT_TRUE(p->Holds);
  EXPECT_EQ(p->HoldsBy.ImagePath, ".\\Binfile\\\\B.BIN");
  EXPECT_EQ(p->HoldsBy.Sha256, FakeSha("B"));
  // Hub 1 was looked at and left at the same level: a position with no attempt.
  const checker::HubPosition* same = h.PositionOf(1, HubA);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->Attempts, 0);
  EXPECT_FALSE(same->Holds);
  // Hub number 2 exists, but with another vid:pid, so this is no position of the record.
  EXPECT_EQ(h.PositionOf(2, "5A3C:0457"), nullptr);
}

TEST(HistoryReader, ARunsCounts) {
  History h = Read(Mixed().Text());
  ASSERT_EQ(h.Runs.size(), 3u);
  // Runs stand in the order of the record, so index 1 is the run that was cut.
  const checker::RunSummary& cut = h.Runs[1];
  EXPECT_EQ(cut.Run, 2);
  EXPECT_FALSE(cut.Ended);
  // A run's own count of failures takes in its interrupted write, although the figure WritesFailed
  // doesn't: the row CutDuringWrite expects 0 there.
  EXPECT_EQ(cut.Failed, 1);
  const checker::RunSummary& last = h.Runs[2];
  EXPECT_TRUE(last.Ended);
  EXPECT_EQ(last.Status, 0);
  // Hub 1, left at the same level, and hub 2, written; the next two figures split them into one
  // each.
  EXPECT_EQ(last.Hubs, 2);
  EXPECT_EQ(last.Written, 1);
  EXPECT_EQ(last.Unchanged, 1);
  EXPECT_EQ(last.Failed, 0);
  EXPECT_EQ(last.Ms, 1000);
  ASSERT_TRUE(h.HasLastUpdate);
  EXPECT_EQ(h.LastUpdate.Run, 3);
  // The digest that the end line of run 3 gives for its result file; ResultFileOfRun compares
  // against it.
  EXPECT_EQ(h.LastUpdate.ResultSha256, FakeSha("r3"));
}

TEST(HistoryReader, AnInterruptedWriteNamedWithItsRunTimeHubAndImage) {
  // The failed write of run 5 on the same hub settles nothing, so the write of run 4 must still be
  // the one named.
  History h = Read(CutDuringWrite(4).UpdateRun(5, 2, HubA, 21, false).Text());
  std::vector<checker::WriteAttempt> pending = h.PendingInterrupted();
  ASSERT_EQ(pending.size(), 1u);
  const checker::WriteAttempt& a = pending[0];
  EXPECT_EQ(a.Run, 4);
  EXPECT_EQ(a.Hub, 2);
  EXPECT_EQ(a.VidPid, HubA);
  EXPECT_EQ(a.ImagePath, ".\\Binfile\\\\B.BIN");
  EXPECT_EQ(a.Sha256, FakeSha("B"));
  EXPECT_FALSE(a.Completed);
  EXPECT_EQ(a.Time, "2027-01-04T10:00:02.000Z");
  std::string text = checker::AttemptText(a);
  for (const std::string& part : {std::string("run 4"), std::string("hub 2 (5A3C:0602)"),
                                  FakeSha("B"), std::string("interrupted")})
    EXPECT_NE(text.find(part), std::string::npos) << text;
  nlohmann::ordered_json j = checker::AttemptJson(a);
  EXPECT_EQ(j["outcome"], "interrupted");
  // Null, not 0: a result of 0 is what a successful write records.
  EXPECT_TRUE(j["result"].is_null());
  EXPECT_EQ(j["sha256"], FakeSha("B"));
}

TEST(HistoryReader, OverlongLinePassedOverAndTheNextRead) {
  // The run of x alone is as long as the bound, so the whole line is beyond it. The line is
  // otherwise a proper start record, so only its length can be the reason for leaving it out.
  std::string longLine = R"({"schema": 1, "record": "start", "run": 1, "mode": ")" +
                         std::string(checker::MaxRecordLineBytes, 'x') + "\"}\n";
  std::string text = longLine + Record().UpdateRun(2, 2, HubA, 0, true).Text();
  // Tried with small blocks and with blocks of a mebibyte, since the length of a line must be
  // judged alike however it arrives.
  for (size_t block : {size_t{1000}, size_t{1} << 20}) {
    History h = Read(text, block);
    // Overlong lines have a count of their own and don't add to PassedOver. Run 1 isn't counted
    // either, which leaves run 2 as the only one.
    EXPECT_EQ(h.Files[0].TooLong, 1) << block;
    EXPECT_EQ(h.Files[0].PassedOver, 0) << block;
    EXPECT_EQ(h.Figures.Runs, 1) << block;
    EXPECT_EQ(h.Figures.WritesSucceeded, 1) << block;
  }
}

TEST(HistoryReader, TheOlderPartFirstItsTornLastLineJoinsNothing) {
  HistoryReader reader({});
  // The older part ends in "mo and the newer begins with de": "update"}, so the halves would form
  // a valid start line for run 2 if the reader carried the rest of one part into the next.
  std::string older = Record().UpdateRun(1, 2, HubA, 0, true).Text() +
                      R"({"schema": 1, "record": "start", "run": 2, "mo)";
  std::string newer = R"(de": "update"})"
                      "\n" +
                      Record().UpdateRun(3, 2, HubA, 0, true).Text();
  reader.Begin("HubFWHistory.1.jsonl", true, true);
  reader.Feed(older.data(), older.size());
  reader.End();
  reader.Begin("HubFWHistory.jsonl", true, true);
  reader.Feed(newer.data(), newer.size());
  reader.End();
  History h = reader.Finish();
  ASSERT_EQ(h.Files.size(), 2u);
  // Each part passes over its own half. With the halves joined, the runs below would be 3, not 2.
  EXPECT_EQ(h.Files[0].PassedOver, 1);
  EXPECT_EQ(h.Files[1].PassedOver, 1);
  EXPECT_EQ(h.Figures.Runs, 2);
  EXPECT_EQ(h.Figures.WritesSucceeded, 2);
  // Both writes are on the same hub, yet both count as first tries: the count of attempts begins
  // anew after a write that succeeded.
  EXPECT_EQ(h.Figures.WritesAtFirstTry, 2);
}

TEST(HistoryReader, KeepsTheLastRunsAndCountsThemAll) {
  Record r;
  // Hubs 1 to 3 take turns, and every fourth run fails: runs 4, 8, 12, 16, 20, 24 and 28, which
  // makes the 7 failed writes expected below.
  for (int run = 1; run <= 30; ++run)
    r.UpdateRun(run, 1 + run % 3, HubA, run % 4 == 0 ? 21 : 0, run % 4 != 0);
  std::vector<long long> closed;
  HistoryOptions options;
  options.LastRuns = 5;
  // The callback keeps a reference to closed, so closed must live until Read has returned.
  options.OnRun = [&closed](const checker::RunSummary& s) { closed.push_back(s.Run); };
  History h = Read(r.Text(), 1 << 16, options);
  EXPECT_EQ(h.Figures.Runs, 30);
  EXPECT_EQ(h.Figures.WritesFailed, 7);
  // Only the last five summaries are kept, runs 26 to 30, while the figures go on covering all 30.
  ASSERT_EQ(h.Runs.size(), 5u);
  EXPECT_EQ(h.Runs.front().Run, 26);
  EXPECT_EQ(h.Runs.back().Run, 30);
  // The callback gets each run once, in order, including the 25 that the history doesn't keep.
  ASSERT_EQ(closed.size(), 30u);
  for (size_t k = 0; k < closed.size(); ++k)
    EXPECT_EQ(closed[k], static_cast<long long>(k) + 1);
}

TEST(HistoryReader, HubPositionsBounded) {
  Record r;
  r.Start(1, "update");
  // Each hub number makes a position of its own, 300 in one run, to go beyond the bound on
  // positions and the one on attempts per run.
  for (int hub = 1; hub <= 300; ++hub)
    r.Writing(1, hub, HubA, ".\\Binfile\\\\A.BIN", FakeSha("A")).Written(1, hub, 0, true);
  r.End(1, 0);
  History h = Read(r.Text());
  EXPECT_EQ(h.Positions.size(), checker::MaxHubPositions);
  // What doesn't fit is counted, so positions kept and left out still add up to 300. The totals
  // below aren't cut by either bound.
  EXPECT_EQ(h.Figures.PositionsLeftOut, 300 - static_cast<long long>(checker::MaxHubPositions));
  EXPECT_EQ(h.Figures.WriteAttempts, 300);
  EXPECT_EQ(h.Figures.WritesSucceeded, 300);
  EXPECT_EQ(h.Runs.back().Attempts.size(), checker::MaxAttemptsPerRun);
}

// --- CSV ---

struct CsvCase {
  const char* field;
  const char* quoted;
};

TEST(HistoryCsv, FieldsQuotedAsRfc4180Quotes) {
  // A comma, a quote, an LF or a CR makes a field need quotes, and a quote inside is doubled: say
  // "x" becomes "say ""x""". Backslashes are left alone, and an empty field stays empty, without
  // quotes.
  const CsvCase cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {".\\Binfile\\\\A.BIN", ".\\Binfile\\\\A.BIN"},
  };
  for (const CsvCase& c : cases)
    EXPECT_EQ(checker::CsvField(c.field), c.quoted) << c.field;
}

// The fields of one CSV row as RFC 4180 reads them.
std::vector<std::string> ParseRow(const std::string& row) {
  // Begins with one empty field, so a row always has at least one, and a comma adds the next. The
  // row "a""b",c gives a"b and c.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t k = 0; k < row.size(); ++k) {
    char c = row[k];
    if (quoted) {
      // Must be tested before the closing quote: inside quotes, two in a row stand for one, and
      // the extra step skips the second. In the other order the first of the pair would end the
      // field.
      if (c == '"' && k + 1 < row.size() && row[k + 1] == '"') {
        fields.back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // Reached only outside quotes, so a comma within a quoted field doesn't split it.
      fields.emplace_back();
    } else if (c != '\n') {
      // An LF outside quotes ends the row and is dropped; a CR there would stay in the field and
      // spoil the last column's name or value.
      fields.back() += c;
    }
  }
  return fields;
}

TEST(HistoryCsv, ARowReadsBackAsItsHeaderNamesIt) {
  Record r;
  // A comma and quotes in the file name make the row use both rules of quoting at once.
  std::string image = ".\\Binfile\\\\A, \"odd\".BIN";
  r.Start(1, "update").Writing(1, 3, HubA, image, FakeSha("x")).Written(1, 3, 21, false, 77);
  r.End(1, 4);
  History h = Read(r.Text());
  ASSERT_EQ(h.Runs.size(), 1u);
  ASSERT_EQ(h.Runs[0].Attempts.size(), 1u);
  std::vector<std::string> header = ParseRow(checker::CsvHeader());
  std::vector<std::string> row = ParseRow(checker::CsvRow(h.Runs[0].Attempts[0]));
  // The lookup below uses an index found in the header to read the row, so the two must be equally
  // long.
  ASSERT_EQ(row.size(), header.size());
  // Finds a column by its name, so the test doesn't depend on the order of the columns. An unknown
  // name is reported and gives an empty string.
  auto at = [&](const char* name) {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == name) return row[k];
    ADD_FAILURE() << "no column " << name;
    return std::string();
  };
  EXPECT_EQ(at("run"), "1");
  EXPECT_EQ(at("mode"), "update");
  EXPECT_EQ(at("hub"), "3");
  EXPECT_EQ(at("image"), image);
  EXPECT_EQ(at("sha256"), FakeSha("x"));
  EXPECT_EQ(at("outcome"), "failed");
  EXPECT_EQ(at("result"), "21");
  EXPECT_EQ(at("ms"), "77");
  EXPECT_EQ(at("attempt"), "1");
}

// --- --verify and the record ---

checker::HubPlan PlanHub(int index) {
  checker::HubPlan h;
  h.Index = index;
  h.VID = 0x5A3C;
  h.PID = 0x0602;
  h.FlashVer = 0x0100;
  h.FWVer = 0x0100;
  return h;
}

TEST(HistoryVerify, TheLastUpdatesWriteReadBackAndAFalseSuccessNamed) {
  History h = Read(Record().UpdateRun(1, 2, HubA, 0, true).Text());
  ASSERT_TRUE(h.HasLastUpdate);
  checker::HubCheck c;
  // The verdict is set by hand, as if the flash had been compared and found without the image. The
  // record says the write succeeded, and it is this contradiction that makes a false success.
  c.Result = checker::Verdict::NotWritten;
  c.ImageVersion = 0x0120;
  checker::ReadBackRecord(PlanHub(2), h.LastUpdate, c);
  EXPECT_EQ(c.ResultWord, "write");
  EXPECT_TRUE(c.FalseSuccess);
  ASSERT_FALSE(c.Reasons.empty());
  // rfind with position 0 can match only at the start, so this asks whether the reason begins with
  // these words.
  EXPECT_EQ(c.Reasons.front().rfind("FALSE SUCCESS", 0), 0u) << c.Reasons.front();

  checker::HubCheck failed;
  History f = Read(Record().UpdateRun(1, 2, HubA, 21, false).Text());
  checker::ReadBackRecord(PlanHub(2), f.LastUpdate, failed);
  EXPECT_EQ(failed.ResultWord, "writeFailed");
  // The record itself reports this write as failed, so there is no success to contradict.
  EXPECT_FALSE(failed.FalseSuccess);

  // Another hub at that number in the run: nothing read back.
  checker::HubPlan other = PlanHub(2);
  // The hub number is still 2, so only the different PID can keep the record from being applied.
  other.PID = 0x0457;
  checker::HubCheck none;
  none.Result = checker::Verdict::NotWritten;
  checker::ReadBackRecord(other, h.LastUpdate, none);
  EXPECT_EQ(none.ResultWord, "");
  EXPECT_FALSE(none.FalseSuccess);
}

TEST(HistoryVerify, AHubNotWrittenByTheRunGetsItsDecision) {
  Record r;
  r.Start(1, "update").Hub(1, 1, HubA, "sameLevel", ".\\Binfile\\\\A.BIN", 1).End(1, 0);
  History h = Read(r.Text());
  checker::HubCheck c;
  checker::ReadBackRecord(PlanHub(1), h.LastUpdate, c);
  // No writing line exists for this hub, so the word comes from the decision on its hub line.
  EXPECT_EQ(c.ResultWord, "sameLevel");
}

// The verdict before JudgeInterrupted and the one it must leave.
struct InterruptedCase {
  checker::Verdict before;
  checker::Verdict after;
};

TEST(HistoryVerify, AnInterruptedLastWriteUnlessTheFlashHoldsTheImage) {
  History h = Read(CutDuringWrite(1).Text());
  // The verdicts AtImage and RestartNeeded stand, because the image is in flash despite the cut
  // write; the other four become InterruptedWrite. A reason must be given in either case.
  const InterruptedCase cases[] = {
      {checker::Verdict::NotWritten, checker::Verdict::InterruptedWrite},
      {checker::Verdict::FlashUnread, checker::Verdict::InterruptedWrite},
      {checker::Verdict::NotChecked, checker::Verdict::InterruptedWrite},
      {checker::Verdict::Newer, checker::Verdict::InterruptedWrite},
      {checker::Verdict::AtImage, checker::Verdict::AtImage},
      {checker::Verdict::RestartNeeded, checker::Verdict::RestartNeeded},
  };
  for (const InterruptedCase& c : cases) {
    checker::HubCheck check;
    check.Result = c.before;
    checker::JudgeInterrupted(PlanHub(2), h, check);
    EXPECT_EQ(check.Result, c.after) << checker::VerdictName(c.before);
    ASSERT_FALSE(check.Reasons.empty());
  }
  // Written again since: the last write is no longer the interrupted one.
  History again = Read(CutDuringWrite(1).UpdateRun(2, 2, HubA, 21, false).Text());
  // The failed write of run 2 comes last, so the verdict stays as it was. PendingInterrupted asks
  // a different question and would still list the write of run 1, as the row CutThenFailedAgain
  // shows.
  checker::HubCheck check;
  check.Result = checker::Verdict::NotWritten;
  checker::JudgeInterrupted(PlanHub(2), again, check);
  EXPECT_EQ(check.Result, checker::Verdict::NotWritten);
}

TEST(HistoryVerify, TheResultFileIsTheRunsWhenItsDigestIsTheOneTheEndNames) {
  std::string bytes = "[Result]\r\nUpdate FW\r\nreturn code=0\r\n";
  std::string sha;
  ASSERT_TRUE(platform::Sha256Hex(bytes, sha));
  History h = Read(Record()
                       .Start(1, "update")
                       .Hub(1, 1, HubA, "sameLevel")
                       .End(1, 0, "UpdateFWResult.txt", sha)
                       .Text());
  EXPECT_TRUE(checker::ResultFileOfRun(bytes, h.LastUpdate));
  // One byte more changes the digest, so a result file from another run isn't taken for this one.
  EXPECT_FALSE(checker::ResultFileOfRun(bytes + "x", h.LastUpdate));
  // The run was cut before its end line, which alone carries the digest, so no file can be shown
  // to be its own; the same holds below for an end line that names no file.
  History cut = Read(Record().Start(1, "update").Hub(1, 1, HubA, "sameLevel").Text());
  EXPECT_FALSE(checker::ResultFileOfRun(bytes, cut.LastUpdate));
  History noFile = Read(Record().Start(1, "update").Hub(1, 1, HubA, "sameLevel").End(1, 0).Text());
  EXPECT_FALSE(checker::ResultFileOfRun(bytes, noFile.LastUpdate));
}

// --- the line scanner, against nlohmann's parser ---

namespace scanner {

// A record line around the member text given.
std::string LineWith(const std::string& members) {
  // A complete start record before anything is added, so whether the line is JSON depends on
  // members alone. Members must bring their own leading comma, and an empty text gives the bare
  // record.
  return R"({"schema": 1, "record": "start", "run": 1, "time": "t", "mode": "update")" + members +
         "}";
}

// Arrays within arrays, as many as depth says: Nested(2) is [[]].
std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(HistoryScanner, TakesALineExactlyWhenItIsJson) {
  // The first six lines are JSON. The later ones each break a rule, such as a leading zero, half
  // of a surrogate pair, a raw tab in a string or text after the closing brace, except the one
  // nested 40 deep, which is JSON but beyond the reader's own bound.
  const std::string lines[] = {
      LineWith(""),
      LineWith(R"(, "x": [1, 2.5, -3e4, true, false, null, {"a": {"b": [{}]}}])"),
      LineWith(R"(, "s": "\" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00")"),
      LineWith(R"(, "n": -0, "m": 0.0, "e": 1E+2)"),
      "  " + LineWith("") + " \t",
      LineWith(", \"deep\": " + Nested(30)),
      // Not JSON:
      LineWith(","),
      LineWith(R"(, "x": 01)"),
      LineWith(R"(, "x": 1.)"),
      LineWith(R"(, "x": -)"),
      LineWith(R"(, "x": .5)"),
      LineWith(R"(, "x": 1e)"),
      LineWith(R"(, "x": tru)"),
      LineWith(R"(, "x" 1)"),
      LineWith(R"(, 'x': 1)"),
      LineWith(R"(, "x": "\x")"),
      LineWith(R"(, "x": "\u12G4")"),
      LineWith(R"(, "x": "\udc00")"),
      LineWith(R"(, "x": "\ud83d")"),
      LineWith(", \"x\": \"tab\there\""),
      LineWith(R"(, "x": [1, 2,])"),
      LineWith(R"(, "x": {"a": 1,})"),
      LineWith(R"(, "x": "open)"),
      LineWith(", \"deep\": " + Nested(40)),
      LineWith("") + " x",
      LineWith("") + "}",
      R"({"schema": 1, "record": "start", "run": 1)",
  };
  for (const std::string& line : lines) {
    History h = Read(line + "\n");
    // The expected answer comes from nlohmann's parser and not from a list kept by hand, so a line
    // can be added above without saying which sort it is.
    bool json = nlohmann::json::accept(line);
    // The reader's own bound on nesting stands below nlohmann's.
    if (line.find(Nested(40)) != std::string::npos) json = false;
    // Each line must land in exactly one of the two counts, so the reader can't drop one
    // unnoticed.
    EXPECT_EQ(h.Files[0].Lines, json ? 1 : 0) << line;
    EXPECT_EQ(h.Files[0].PassedOver, json ? 0 : 1) << line;
  }
}

TEST(HistoryScanner, TakesTheMembersAsJsonReadsThem) {
  Record r;
  r.Start(7, "update");
  // The members stand in another order than usual, and extra holds an image with a path of its
  // own, which must not be mistaken for the member image at the top level.
  r.Raw(R"({"run": 7, "record": "writing", "schema": 1, "time": "t2", "hub": 2, )"
        R"("vidPid": "5A3C:0602", "extra": {"image": {"path": "not this"}}, )"
        R"("image": {"size": 12, "path": ".\\Binfile\\\\\u00c9.BIN", "sha256": null}, "share": 1})"
        "\n");
  r.Written(7, 2, -5, false).End(7, 2);
  History h = Read(r.Text());
  ASSERT_EQ(h.Runs.size(), 1u);
  ASSERT_EQ(h.Runs[0].Attempts.size(), 1u);
  const checker::WriteAttempt& a = h.Runs[0].Attempts[0];
  EXPECT_EQ(a.ImagePath, ".\\Binfile\\\\\xC3\x89.BIN");
  EXPECT_EQ(a.ImageSize, 12);
  // A null digest reads as an empty text, and the line is still taken.
  EXPECT_EQ(a.Sha256, "");
  EXPECT_EQ(a.Share, 1);
  EXPECT_EQ(a.Result, -5);
  EXPECT_EQ(a.Time, "t2");
}

} // namespace scanner

} // namespace
