// The record's writer: the run id from the last parseable record, a torn
// last line passed over, the rotation at the bound, members escaped and never
// cut, a file that cannot be written said once, the cut run's filter found.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "history/History.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs the history writer on real files in a temporary folder that SetUp makes and TearDown
// removes. A typical test lays down the bytes of the current file, and at times the older one,
// then calls StartRun, which opens a Record on that folder and writes the start line. It then
// checks the Record's fields, the raw bytes or the parsed lines. The Record carries the run's
// state between calls, so further writes of a run go through the one StartRun returned.
class RecordTest : public testing::Test {
protected:
  void SetUp() override { dir_ = testfiles::MakeTempDir("history"); }
  void TearDown() override { testfiles::RemoveTree(dir_); }

  std::string File(const char* name = history::FileName) const { return dir_ + "/" + name; }
  std::string Bytes(const char* name = history::FileName) const {
    return testfiles::ReadBytes(File(name));
  }
  // The record's lines, each parsed (a line that does not parse is discarded:
  // no object).
  std::vector<json> Lines(const char* name = history::FileName) const {
    // An unparseable line keeps its place in the vector, so tests can count it and index past it.
    return testfiles::ReadJournal(File(name));
  }
  // A start record for a run opened here.
  history::Record StartRun(const std::vector<std::string>& arguments = {"/u"}) {
    history::Record r;
    // Open comes first, as it ties the Record to the folder that WriteStart then writes to.
    // Calling StartRun twice in a test makes two runs.
    history::Open(r, dir_);
    history::StartFacts facts{"HubFWUpdate", "1.3.4.2", history::mode::Update, arguments};
    history::WriteStart(r, facts);
    return r;
  }

  std::string dir_;
};

std::string RecordLine(int run, const char* kind = "start") {
  // A json object dumps its keys sorted, so these lines begin with "record" where the writer's own
  // begin with "schema": RecordLine(7) is {"record":"start","run":7,"schema":1} and a line feed.
  // Finding the run id can't depend on the members' order.
  return json{{"schema", 1}, {"record", kind}, {"run", run}}.dump() + "\n";
}

struct RunIdRow {
  const char* name;
  std::string current; // the record's bytes before the run; "-" : no file
  std::string older;   // HubFWHistory.1.jsonl's; "-" : no file
  int64_t run;         // the run id the next run takes
};

// GoogleTest finds PrintTo by the argument's type and shows the row's name in a failure instead of
// raw bytes.
void PrintTo(const RunIdRow& row, std::ostream* os) { *os << row.name; }

const RunIdRow RunIdRows[] = {
    {"noRecord", "-", "-", 1},
    {"emptyFile", "", "-", 1},
    {"afterTheLast", RecordLine(1) + RecordLine(7), "-", 8},
    {"lastNotHighest", RecordLine(9) + RecordLine(4), "-", 5},
    {"tornLastLine", RecordLine(7) + R"({"schema":1,"record":"hub","run":8,"ti)", "-", 8},
    {"unparseableLastLine", RecordLine(7) + "not json\n", "-", 8},
    {"fromTheOlderFile", "-", RecordLine(11) + RecordLine(12), 13},
    {"emptyAfterRotation", "", RecordLine(30), 31},
    {"aLongLastRecord",
     RecordLine(40) + json{{"schema", 1}, {"run", 41}, {"pad", std::string(300000, 'x')}}.dump() +
         "\n",
     "-", 42},
};

class RunId : public RecordTest, public testing::WithParamInterface<RunIdRow> {};

TEST_P(RunId, IsOneMoreThanTheLastParseableRecord) {
  const RunIdRow& row = GetParam();
  // "-" leaves the file absent, while "" creates it with no bytes.
  if (row.current != "-") {
    ASSERT_TRUE(testfiles::WriteBytes(File(), row.current));
  }
  if (row.older != "-") {
    ASSERT_TRUE(testfiles::WriteBytes(File(history::OlderFileName), row.older));
  }

  history::Record r = StartRun();

  EXPECT_EQ(r.Run, row.run);
  // The old bytes stay as they were, and the new record is a line of its own.
  std::string after = Bytes();
  std::string before = row.current == "-" ? "" : row.current;
  // Comparing just the first before.size() bytes shows that the run appends and rewrites nothing,
  // a torn tail included.
  ASSERT_EQ(after.compare(0, before.size(), before), 0);
  std::vector<json> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["run"], row.run);
  EXPECT_EQ(lines.back()["record"], "start");
  EXPECT_EQ(after.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Cases, RunId, testing::ValuesIn(RunIdRows),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(RecordTest, ATornLineIsLeftAsItsOwnLineAndReadersPassOverIt) {
  // The text has neither closing brace nor line feed, like a write cut short. The writer must add
  // the line feed before its own record, or both would merge into one unreadable line.
  std::string torn = R"({"schema":1,"record":"writing","run":3,"hub":2)";
  ASSERT_TRUE(testfiles::WriteBytes(File(), RecordLine(3) + torn));
  history::Record r = StartRun();
  std::string text = Bytes();
  EXPECT_NE(text.find(torn + "\n{"), std::string::npos) << text;
  std::vector<json> lines = Lines();
  // Run 3, the torn text and the new start, whose id 4 comes from the first of them.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].is_discarded());
  EXPECT_EQ(lines[2]["run"], 4);
}

// --- rotation ---

struct RotationRow {
  const char* name;
  uint64_t size; // the record's size before the run
  bool rotated;
};

void PrintTo(const RotationRow& row, std::ostream* os) { *os << row.name; }

// The file is renamed when its size before the run is greater than RotateBound, not when it is
// equal. A file at the bound therefore still takes the new record and ends up past it.
const RotationRow RotationRows[] = {
    {"belowTheBound", history::RotateBound - 100, false},
    {"atTheBound", history::RotateBound, false},
    {"pastTheBound", history::RotateBound + 1, true},
};

class Rotation : public RecordTest, public testing::WithParamInterface<RotationRow> {};

TEST_P(Rotation, RenamesTheRecordPastTheBoundReplacingTheOlderOne) {
  const RotationRow& row = GetParam();
  std::string line = RecordLine(5);
  // Spaces, a line feed and the record add up to row.size: the record has 38 bytes, so the filler
  // has row.size - 39. The record stands last because the next id comes from the last parseable
  // line.
  std::string filler(row.size - line.size() - 1, ' ');
  std::string before = filler + "\n" + line;
  ASSERT_EQ(before.size(), row.size);
  ASSERT_TRUE(testfiles::WriteBytes(File(), before));
  ASSERT_TRUE(testfiles::WriteBytes(File(history::OlderFileName), RecordLine(1)));

  history::Record r = StartRun();

  // 6 follows run 5 whether or not the file was renamed. Taking the id from the older file's
  // previous content, run 1, would give 2.
  EXPECT_EQ(r.Run, 6);
  if (row.rotated) {
    EXPECT_EQ(Bytes(history::OlderFileName), before);
    std::vector<json> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["run"], 6);
  } else {
    EXPECT_EQ(Bytes(history::OlderFileName), RecordLine(1));
    EXPECT_EQ(Bytes().compare(0, before.size(), before), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Rotation, testing::ValuesIn(RotationRows),
                         [](const auto& tc) { return std::string(tc.param.name); });

// --- members ---

TEST_F(RecordTest, MembersAreEscapedAndNeverCut) {
  std::string longArgument(2000, 'a');
  // Index 3 is long enough to reveal a cut, index 4 holds two bytes that can't occur in UTF-8, and
  // index 5 is valid UTF-8 beyond ASCII. Indexes 1 and 2 need JSON escapes; a raw line feed would
  // split the record into two lines.
  std::vector<std::string> arguments = {
      "/u",         R"(quote " and backslash \ )",         std::string("tab\tnewline\ncontrol\x01"),
      longArgument, std::string("bad utf-8 \xff\xfe end"), "caf\xc3\xa9"};
  StartRun(arguments);
  std::vector<json> lines = Lines();
  ASSERT_EQ(lines.size(), 1u) << Bytes();
  const json& start = lines[0];
  ASSERT_TRUE(start.is_object()) << Bytes();
  // The common members first, in their order.
  std::string text = Bytes();
  // rfind from position 0 matches at the start only, so this is a prefix test. It uses the raw
  // text because the parsed object has lost the members' order.
  EXPECT_EQ(text.rfind(R"({"schema":1,"record":"start","run":1,"time":")", 0), 0u) << text;
  ASSERT_EQ(start["arguments"].size(), arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i == 4) continue; // not UTF-8: its bad bytes are replaced
    EXPECT_EQ(start["arguments"][i], arguments[i]) << i;
  }
  // Each bad byte becomes a U+FFFD of its own, EF BF BD in UTF-8, and the text around them
  // survives.
  EXPECT_EQ(start["arguments"][4], "bad utf-8 \xef\xbf\xbd\xef\xbf\xbd end");
  EXPECT_EQ(start["mode"], "update");
  EXPECT_EQ(start["startFolder"], dir_);
  // An interface not yet set on the Record is written as null, while an unset operator leaves its
  // member out altogether.
  EXPECT_TRUE(start["libraryInterface"].is_null());
  EXPECT_FALSE(start.contains("operator"));
}

TEST_F(RecordTest, TheOperatorIsNamedWhenSet) {
  testfiles::ScopedEnv who(history::OperatorVariable, "line 3 night shift");
  StartRun();
  std::vector<json> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["operator"], "line 3 night shift");
}

TEST_F(RecordTest, WritingAndEndNameTheImageAndResultFileByTheirDigest) {
  // The digest of "abc", the standard's own example.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  ASSERT_TRUE(testfiles::WriteBytes(File("A.BIN"), "abc"));
  ASSERT_TRUE(testfiles::WriteBytes(File("UpdateFWResult.txt"), "abc"));
  history::Record r = StartRun();
  history::WritingFacts w;
  w.Hub = 2;
  w.Vid = 0x5a3c;
  w.Pid = 0x457;
  w.Image.Path = File("A.BIN");
  w.Image.Hash = history::HashImage(r, w.Image.Path);
  w.Share = 1;
  w.VersionBefore = 0x9013;
  history::WriteWriting(r, w);
  history::WriteWritten(r, 2, 5, false, 12);
  // These two are set after the start line was written. WriteEnd takes them from the Record when
  // it is called, so they must be in place before it.
  r.FailureMask = 2;
  r.LibraryInterface = 834;
  // The bare name is looked up in the record's folder, as the digest of the file written there
  // shows.
  history::WriteEnd(r, 2, "UpdateFWResult.txt");
  history::WriteEnd(r, 2, "UpdateFWResult.txt"); // once only

  std::vector<json> lines = Lines();
  ASSERT_EQ(lines.size(), 4u) << Bytes();
  const json& writing = lines[1];
  EXPECT_EQ(writing["record"], "writing");
  // Four upper-case hexadecimal digits for each id, so 0x457 is padded to 0457.
  EXPECT_EQ(writing["vidPid"], "5A3C:0457");
  EXPECT_EQ(writing["image"]["sha256"], abc);
  EXPECT_EQ(writing["image"]["size"], 3);
  EXPECT_EQ(writing["share"], 1);
  EXPECT_EQ(writing["versionBefore"], "9013");
  EXPECT_EQ(lines[2]["result"], 5);
  EXPECT_EQ(lines[2]["success"], false);
  const json& end = lines[3];
  EXPECT_EQ(end["status"], 2);
  EXPECT_EQ(end["failureMask"], 2);
  EXPECT_EQ(end["resultFile"]["name"], "UpdateFWResult.txt");
  EXPECT_EQ(end["resultFile"]["sha256"], abc);
  EXPECT_EQ(end["libraryInterface"], 834);
  for (const json& line : lines)
    EXPECT_EQ(line["run"], 1);
}

TEST_F(RecordTest, EachImageIsReadOnceARun) {
  ASSERT_TRUE(testfiles::WriteBytes(File("A.BIN"), "abc"));
  history::Record r = StartRun();
  std::string first = history::HashImage(r, File("A.BIN")).Sha256;
  // Changed on the disk during the run: the run's record keeps what it read.
  ASSERT_TRUE(testfiles::WriteBytes(File("A.BIN"), "abcd"));
  // The Record keeps the first digest and size, so the size stays 3 although the file now has 4
  // bytes.
  EXPECT_EQ(history::HashImage(r, File("A.BIN")).Sha256, first);
  EXPECT_EQ(history::HashImage(r, File("A.BIN")).Size, 3u);
  history::Record next = StartRun();
  EXPECT_NE(history::HashImage(next, File("A.BIN")).Sha256, first);
}

TEST_F(RecordTest, AnImageThatCannotBeReadHasNoDigestAndSaysWhy) {
  history::Record r = StartRun();
  const history::FileHash& hash = history::HashImage(r, File("missing.BIN"));
  EXPECT_TRUE(hash.Sha256.empty());
  EXPECT_FALSE(hash.Error.empty());
  history::WritingFacts w;
  w.Image.Path = File("missing.BIN");
  w.Image.Hash = hash;
  history::WriteWriting(r, w);
  std::vector<json> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // A failed read doesn't stop the writing record: the digest is null and the reason goes into
  // sha256Error.
  EXPECT_TRUE(lines[1]["image"]["sha256"].is_null());
  EXPECT_EQ(lines[1]["image"]["sha256Error"], hash.Error);
}

TEST_F(RecordTest, IsOffWithTheSwitch) {
  testfiles::ScopedEnv off(history::SwitchVariable, "0");
  history::Record r = StartRun();
  history::WriteEnd(r, 0, "");
  EXPECT_FALSE(r.On);
  // With the switch at "0" the file isn't even created, and the write calls can still be made.
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(RecordTest, TimeIsUtcWithMilliseconds) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(history::TimeStamp(system_clock::time_point(milliseconds(0))),
            "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(history::TimeStamp(system_clock::time_point(milliseconds(1799080441123LL))),
            "2027-01-04T16:34:01.123Z");
  EXPECT_EQ(history::TimeStamp(system_clock::time_point(milliseconds(951782400000LL))),
            "2000-02-29T00:00:00.000Z");
}

// --- a record that cannot be written ---

struct BlockedRow {
  const char* name;
  int how; // 0 read-only file, 1 a folder of the name, 2 a full disk
};

void PrintTo(const BlockedRow& row, std::ostream* os) { *os << row.name; }

const BlockedRow BlockedRows[] = {{"readOnly", 0}, {"folder", 1}, {"fullDisk", 2}};

class Blocked : public RecordTest, public testing::WithParamInterface<BlockedRow> {};

TEST_P(Blocked, IsSaidOnceAndTheRecordStaysAsItWas) {
  const BlockedRow& row = GetParam();
  std::string before = RecordLine(3);
  if (row.how == 0) {
    ASSERT_TRUE(testfiles::WriteBytes(File(), before));
    ASSERT_EQ(chmod(File().c_str(), 0444), 0);
  } else if (row.how == 1) {
    ASSERT_TRUE(testfiles::WriteBytes(File() + "/inside", ""));
  } else {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // /dev/full opens normally but fails writes with "no space left", so this row tests a failing
    // write rather than a failing open.
    ASSERT_EQ(symlink("/dev/full", File().c_str()), 0);
  }

  // The capture spans the start, written and end calls, since the message is due once for the run
  // and not once for each call.
  testing::internal::CaptureStderr();
  history::Record r = StartRun();
  history::WriteWritten(r, 1, 0, true, 1);
  history::WriteEnd(r, 0, "");
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_FALSE(r.On);
  EXPECT_EQ(testfiles::Count(err, "\n"), 1u) << err;
  EXPECT_EQ(err.rfind(std::string(history::FileName) + " cannot be written (", 0), 0u) << err;
  if (row.how == 0) {
    EXPECT_EQ(Bytes(), before);
  }
  if (row.how == 1) {
    EXPECT_TRUE(fs::is_directory(File()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Blocked, testing::ValuesIn(BlockedRows),
                         [](const auto& tc) { return std::string(tc.param.name); });

// --- the filter a cut run left ---

std::string Driver(int run, const char* action, const json& by) {
  // "by" is json because it is either the text "thisRun" or a number, the id of the earlier run
  // whose filter was removed.
  return json{{"schema", 1}, {"record", "driver"}, {"run", run}, {"action", action}, {"by", by}}
             .dump() +
         "\n";
}
std::string End(int run) { return RecordLine(run, "end"); }
// A run of a mode that ended with a status.
std::string EndedRun(int run, const char* mode, int status) {
  return json{{"schema", 1}, {"record", "start"}, {"run", run}, {"mode", mode}}.dump() + "\n" +
         json{{"schema", 1}, {"record", "end"}, {"run", run}, {"status", status}}.dump() + "\n";
}

struct LeftRow {
  const char* name;
  std::string older;
  std::string current;
  int64_t left; // the cut run whose filter is left; 0: none
};

void PrintTo(const LeftRow& row, std::ostream* os) { *os << row.name; }

// A filter is left when its run installed it and never ended, and nothing later settled it. Run 2
// settles run 1 by a removal with "by" 1, by installing and removing its own, or as an update
// ended with status 0. An imageVersions run doesn't, nor do the runs ended with -2 or 255. A run
// that ended isn't cut, even after "notRemoved". The older file counts too: run 4 there is found
// although run 5 ended in the current file.
const LeftRow LeftRows[] = {
    {"none", "", RecordLine(1) + End(1), 0},
    {"installedAndRemoved", "",
     RecordLine(1) + Driver(1, "installed", "thisRun") + Driver(1, "removed", "thisRun") + End(1),
     0},
    {"cutAfterTheInstallation", "", RecordLine(1) + Driver(1, "installed", "thisRun"), 1},
    {"cutThenRemovedByALaterRun", "",
     RecordLine(1) + Driver(1, "installed", "thisRun") + RecordLine(2) + Driver(2, "removed", 1) +
         End(2),
     0},
    {"cutThenALaterRunCut", "", RecordLine(1) + Driver(1, "installed", "thisRun") + RecordLine(2),
     1},
    {"notRemovedButEnded", "",
     RecordLine(1) + Driver(1, "installed", "thisRun") + Driver(1, "notRemoved", "thisRun") +
         End(1),
     0},
    {"aLaterRunInstalledItsOwn", "",
     RecordLine(1) + Driver(1, "installed", "thisRun") + RecordLine(2) +
         Driver(2, "installed", "thisRun") + Driver(2, "removed", "thisRun") + End(2),
     0},
    {"cutInTheOlderFile", RecordLine(4) + Driver(4, "installed", "thisRun"), RecordLine(5) + End(5),
     4},
    {"anUpdateThatEndedSettledIt", "",
     RecordLine(1) + Driver(1, "installed", "thisRun") + EndedRun(2, "update", 0), 0},
    {"anImageReportRunsNoBracket", "",
     RecordLine(1) + Driver(1, "installed", "thisRun") + EndedRun(2, "imageVersions", 0), 1},
    {"aRunEndedBeforeItsBracket", "",
     RecordLine(1) + Driver(1, "installed", "thisRun") + EndedRun(2, "check", -2) +
         EndedRun(3, "update", 255),
     1},
    {"tornDriverLine", "", RecordLine(1) + R"({"schema":1,"record":"driver","run":1,"action":"ins)",
     0},
};

class LeftFilter : public RecordTest, public testing::WithParamInterface<LeftRow> {};

TEST_P(LeftFilter, IsTheCutRunsWhenNothingSaysItWasRemoved) {
  const LeftRow& row = GetParam();
  ASSERT_TRUE(testfiles::WriteBytes(File(history::OlderFileName), row.older));
  ASSERT_TRUE(testfiles::WriteBytes(File(), row.current));
  // The asking run's own start line is now in the file, also without an end. It must neither be
  // taken for the cut run nor hide it.
  history::Record r = StartRun();
  EXPECT_EQ(history::FilterLeftBehind(r), row.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftFilter, testing::ValuesIn(LeftRows),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
