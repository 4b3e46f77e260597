// The one reader of bench.json: which texts are malformed (the same for the
// hubs and for the windows member), what a malformed or missing bench reads
// as (to the version queries too), and the resolution of the machine folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PlatformFixture.h"
#include "platform/BenchJson.h"
#include "platform/Platform.h"

namespace {

using platform::Bench;
using platform::BenchState;

// Feeds tables of JSON texts to platform::ParseBench and compares the resulting Bench member by
// member. The fixture tests further down write such texts to bench.json in the machine folder and
// ask GetOsVersion and RunsUnderWow64 instead, so BenchCases serves both paths and a new row must
// hold for both. Run selection is tested in two halves: ParseBench takes the run as an argument,
// and SelectedRun reads it from HUBSIM_RUN, which is shared by the whole process and is unset
// again after its test. The folder test passes name, working folder and separator as arguments, so
// Windows paths are checked without Windows.
struct BenchCase {
  const char* Name;
  const char* Text;
  BenchState State;
  const char* Problem; // part of the reason given for a malformed text
  // 834 when a valid text gives no apiVersion, 0 when the text is malformed.
  int32_t APIVersion;
  size_t Hubs;
  // 6 and 2 stand in for whatever a valid text leaves out or gives as null, each on its own. A
  // malformed text gives both, even where one of them was readable.
  uint32_t Major, Minor;
  bool Wow64;
};

constexpr BenchState Valid = BenchState::Valid;
constexpr BenchState Malformed = BenchState::Malformed;

// Numbers may be JSON integers or text with a 0x prefix, so "10" is refused. The range goes by
// value and not by digit count: "0x00FFFFFFFF" has ten digits but is 4294967295 and fits in 32
// bits, while 4294967296 is one too many.
const BenchCase BenchCases[] = {
    {"Empty object", "{}", Valid, "", 834, 0, 6, 2, true},
    {"Windows given", R"({"windows":{"major":10,"minor":"0x0","wow64":false}})", Valid, "", 834, 0,
     10, 0, false},
    {"Wow64 as a number", R"({"windows":{"wow64":"0x0"}})", Valid, "", 834, 0, 6, 2, false},
    {"Windows null members", R"({"windows":{"major":null,"wow64":null}})", Valid, "", 834, 0, 6, 2,
     true},
    {"Windows null", R"({"windows":null,"hubs":[{}]})", Valid, "", 834, 1, 6, 2, true},
    {"Largest major", R"({"windows":{"major":"0x00FFFFFFFF"}})", Valid, "", 834, 0, 0xFFFFFFFF, 2,
     true},
    {"Hubs and windows", R"({"apiVersion":833,"hubs":[{"vid":1},{}],"windows":{"minor":1}})", Valid,
     "", 833, 2, 6, 1, true},
    // A bad windows member makes the whole bench malformed, as a bad hub does.
    {"Windows not an object", R"({"windows":7,"hubs":[{}]})", Malformed, "windows is not an object",
     0, 0, 6, 2, true},
    {"Major as decimal text", R"({"windows":{"major":"10"}})", Malformed, "windows.major", 0, 0, 6,
     2, true},
    {"Minor negative", R"({"windows":{"major":10,"minor":-1}})", Malformed, "windows.minor", 0, 0,
     6, 2, true},
    {"Major beyond 32 bits", R"({"windows":{"major":4294967296}})", Malformed, "windows.major", 0,
     0, 6, 2, true},
    {"Minor a fraction", R"({"windows":{"minor":1.5}})", Malformed, "windows.minor", 0, 0, 6, 2,
     true},
    {"Wow64 as text", R"({"windows":{"wow64":"yes"}})", Malformed, "windows.wow64", 0, 0, 6, 2,
     true},
    // A bad hub: the windows member given beside it is not used either.
    {"Bad hub beside windows", R"({"windows":{"major":10},"hubs":[{"vid":"5A3C"}]})", Malformed,
     "hubs[0].vid", 0, 0, 6, 2, true},
    {"Not JSON", "{not json", Malformed, "not valid JSON", 0, 0, 6, 2, true},
    {"Empty text", "", Malformed, "not valid JSON", 0, 0, 6, 2, true},
    {"Array at the top", "[1,2]", Malformed, "not a JSON object", 0, 0, 6, 2, true},
    {"UpdateMs above its bound", R"({"hubs":[{"updateMs":60001}]})", Malformed, "hubs[0].updateMs",
     0, 0, 6, 2, true},
    {"Raw too short", R"({"hubs":[{"raw":"00"}]})", Malformed, "hubs[0].raw", 0, 0, 6, 2, true},
};

TEST(BenchJson, OneRuleForHubsAndWindows) {
  for (const BenchCase& c : BenchCases) {
    SCOPED_TRACE(c.Name);
    Bench bench = platform::ParseBench(c.Text);
    EXPECT_EQ(bench.State, c.State);
    // An empty c.Problem is found in any string, so this line proves nothing for the valid rows;
    // the equality below does that for them.
    EXPECT_NE(bench.Problem.find(c.Problem), std::string::npos) << bench.Problem;
    if (c.State == Valid) {
      EXPECT_EQ(bench.Problem, "");
    }
    EXPECT_EQ(bench.APIVersion, c.APIVersion);
    // 0 for each malformed row, also where the hubs were fine and windows was at fault: no
    // half-read bench is handed out.
    EXPECT_EQ(bench.Hubs.size(), c.Hubs);
    EXPECT_EQ(bench.Windows.Major, c.Major);
    EXPECT_EQ(bench.Windows.Minor, c.Minor);
    EXPECT_EQ(bench.Windows.Wow64, c.Wow64);
  }
}

// runs: each entry is checked as the top-level answers are, and run k takes
// runs[k - 1]'s over the top-level ones (hubs with their count together).
struct RunCase {
  const char* Name;
  const char* Text;
  // 0 asks for the top-level answers; k from 1 up asks for runs[k - 1].
  int Run;
  BenchState State;
  const char* Problem;
  int32_t APIVersion;
  // Not always the length of Hubs: a hubCount in the text wins over it, so one listed hub with
  // "hubCount":5 reads as 5.
  int HubCount;
  int FirstVid; // -1: no hub
  // The run the hubs were taken from, 0 for the top level. A run that changes just the version
  // leaves it 0, even though that run was asked for.
  int HubsRun;
};

// Run 2 of [{},{"apiVersion":832}] reads runs[1]: the version becomes 832, while the hub and its
// count of 5 stay the top's. Giving either hubs or hubCount replaces both, so "hubs":[] makes the
// count 0 and not 5, and "hubCount":3 alone leaves 3 with no hub listed. Without a runs member any
// run gets the top level, but run 2 of a one-entry runs is malformed.
const RunCase RunCases[] = {
    {"top level without runs", R"({"apiVersion":833,"hubs":[{"vid":1}]})", 0, Valid, "", 833, 1, 1,
     0},
    {"a run asked of a bench without runs", R"({"hubs":[{"vid":1}]})", 4, Valid, "", 834, 1, 1, 0},
    {"top level beside runs", R"({"hubs":[{"vid":1}],"runs":[{"hubs":[{"vid":2},{}]}]})", 0, Valid,
     "", 834, 1, 1, 0},
    {"run 1's hubs", R"({"hubs":[{"vid":1}],"runs":[{"hubs":[{"vid":2},{}]}]})", 1, Valid, "", 834,
     2, 2, 1},
    {"the version from the run, hubs from the top",
     R"({"apiVersion":833,"hubs":[{"vid":1}],"hubCount":5,"runs":[{},{"apiVersion":832}]})", 2,
     Valid, "", 832, 5, 1, 0},
    {"a run's count without the top's", R"({"hubs":[{"vid":1}],"hubCount":5,"runs":[{"hubs":[]}]})",
     1, Valid, "", 834, 0, -1, 1},
    {"a run's count alone", R"({"hubs":[{"vid":1}],"runs":[{"hubCount":3}]})", 1, Valid, "", 834, 3,
     -1, 1},
    {"a null entry takes the top", R"({"hubs":[{"vid":1}],"runs":[null]})", 1, Valid, "", 834, 1, 1,
     0},
    {"beyond the runs", R"({"hubs":[{"vid":1}],"runs":[{}]})", 2, Malformed,
     "HUBSIM_RUN is 2, but runs holds 1 run", 0, 0, -1, 0},
    {"runs not an array", R"({"runs":{}})", 0, Malformed, "runs is not an array", 0, 0, -1, 0},
    {"an entry not an object", R"({"runs":[{},3]})", 1, Malformed, "runs[1] is not an object", 0, 0,
     -1, 0},
    // An entry that is not asked for is checked all the same.
    {"a bad hub in another run", R"({"runs":[{},{"hubs":[{"vid":"1"}]}]})", 1, Malformed,
     "runs[1].hubs[0].vid", 0, 0, -1, 0},
    {"a bad count in a run", R"({"runs":[{"hubCount":256}]})", 0, Malformed, "runs[0].hubCount", 0,
     0, -1, 0},
};

TEST(BenchJson, EachRunsAnswers) {
  for (const RunCase& c : RunCases) {
    SCOPED_TRACE(c.Name);
    Bench bench = platform::ParseBench(c.Text, c.Run);
    EXPECT_EQ(bench.State, c.State);
    EXPECT_NE(bench.Problem.find(c.Problem), std::string::npos) << bench.Problem;
    EXPECT_EQ(bench.APIVersion, c.APIVersion);
    EXPECT_EQ(bench.HubCount, c.HubCount);
    if (c.FirstVid < 0) {
      EXPECT_TRUE(bench.Hubs.empty());
    } else {
      // Indexing an empty vector is undefined, so this has to be an ASSERT. It ends the whole
      // test, and the rows after a failing one are not run.
      ASSERT_FALSE(bench.Hubs.empty());
      EXPECT_EQ(bench.Hubs[0].VID, c.FirstVid);
    }
    EXPECT_EQ(bench.HubsRun, c.HubsRun);
  }
}

// A version given as null reads as an absent one (flashVer follows fwVer),
// and is told apart from one that is absent.
TEST(BenchJson, NullMembersReadAsAbsentAndAreKnownAsNull) {
  Bench bench = platform::ParseBench(
      R"({"hubs":[{"fwVer":"0x0100","flashVer":null},{"fwVer":null,"flashVer":"0x0101"},
                  {"fwVer":"0x0102"}]})");
  ASSERT_EQ(bench.State, Valid) << bench.Problem;
  ASSERT_EQ(bench.Hubs.size(), 3u);
  // The null flashVer takes this hub's fwVer, 0x0100, and Null records that it was given as null.
  EXPECT_EQ(bench.Hubs[0].FlashVer, 0x0100);
  EXPECT_EQ(bench.Hubs[0].Null, platform::GivenFlashVer);
  // The fallback goes one way: a null fwVer reads as 0 and does not take the 0x0101 given for
  // flashVer.
  EXPECT_EQ(bench.Hubs[1].FWVer, 0);
  EXPECT_EQ(bench.Hubs[1].FlashVer, 0x0101);
  EXPECT_EQ(bench.Hubs[1].Null, platform::GivenFWVer);
  // An absent flashVer ends up with fwVer's value just as a null one does; Null staying 0 is what
  // tells the two apart.
  EXPECT_EQ(bench.Hubs[2].Null, 0);
  EXPECT_EQ(bench.Hubs[2].FlashVer, 0x0102);
}

TEST(BenchJson, TheRunThatHubsimRunNames) {
  // Unset and empty both mean no run, 0. Otherwise the whole text must be a decimal number from 1
  // to 1000000: "0042" is 42 and not octal, "2 " fails on its trailing blank, and "0" is refused
  // although 0 is the answer for no run. The twenty-digit row must be refused too, not wrapped
  // round into range.
  struct Row {
    const char* value; // null: unset
    int run;
  } rows[] = {
      {nullptr, 0}, {"", 0},   {"1", 1},   {"0042", 42},    {"1000000", 1000000},        {"0", -1},
      {"-1", -1},   {"x", -1}, {"2 ", -1}, {"1000001", -1}, {"99999999999999999999", -1}};
  for (const Row& row : rows) {
    if (row.value)
      setenv("HUBSIM_RUN", row.value, 1);
    else
      unsetenv("HUBSIM_RUN");
    std::string problem;
    EXPECT_EQ(platform::SelectedRun(problem), row.run) << (row.value ? row.value : "unset");
    if (row.run < 0) {
      // rfind with position 0 can match at the start alone, so this is a prefix test. The unset
      // row expects 0 and does not get here, so row.value is not null when it is appended.
      EXPECT_EQ(problem.rfind(std::string("HUBSIM_RUN=") + row.value + " is not a run number", 0),
                0u)
          << problem;
    }
  }
  // The checks above are EXPECTs, which go on after a failure, so this is reached and later tests
  // do not inherit the last row's value.
  unsetenv("HUBSIM_RUN");
}

// Nested(3) is [[[]]]. levels must not be negative, as the cast would turn it into a huge length.
std::string Nested(int levels) {
  size_t n = static_cast<size_t>(levels);
  return std::string(n, '[') + std::string(n, ']');
}

// NestedObjects(2) is {"a":{"a":0}}; the innermost 0 adds no level.
std::string NestedObjects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i)
    text += "{\"a\":";
  return text + "0" + std::string(static_cast<size_t>(levels), '}');
}

// Parsing, copying and saving a document recurse once per level: a bench
// deeper than a bench needs is refused before it is parsed.
TEST(BenchJson, NestingDeeperThanABenchNeedsIsMalformed) {
  const int limit = platform::MaxBenchNesting;
  struct Case {
    const char* Name;
    std::string Text;
    BenchState State;
  } cases[] = {
      {"Arrays in an unknown member", "{\"a\":" + Nested(5000) + ",\"b\":0}", Malformed},
      {"Arrays in windows", "{\"windows\":{\"major\":10,\"a\":" + Nested(5000) + "}}", Malformed},
      {"Objects", NestedObjects(5000), Malformed},
      {"Unclosed arrays", "{\"a\":" + std::string(100000, '['), Malformed},
      {"At the limit", "{\"windows\":{\"major\":10},\"a\":" + Nested(limit - 1) + "}", Valid},
      {"Objects at the limit", NestedObjects(limit), Valid},
      {"One level beyond", "{\"windows\":{\"major\":10},\"a\":" + Nested(limit) + "}", Malformed},
      {"Brackets inside strings", "{\"a\":\"" + std::string(5000, '[') + "\",\"b\":\"\\\"{{{{\"}",
       Valid},
      {"Escaped backslash ends no string early", R"({"a":"\\","b":[[0]]})", Valid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bench bench = platform::ParseBench(c.Text);
    EXPECT_EQ(bench.State, c.State) << bench.Problem;
    if (c.State == Malformed) {
      // Compared in full, because the unclosed arrays are invalid JSON as well and must be
      // reported for their depth.
      EXPECT_EQ(bench.Problem, "nested deeper than " + std::to_string(limit) + " levels");
      EXPECT_EQ(bench.APIVersion, 0);
      EXPECT_EQ(bench.Windows.Major, 6u);
    }
  }
}

class BenchFileTest : public platformtest::TempDirTest {};

std::string BenchFile() { return platformtest::MachineDir() + "/bench.json"; }

// bench.json holding text; null: no file.
void SetBenchFile(const char* text) {
  // Needed for the null case, where an earlier row's file must not stay behind. Removing a file
  // that does not exist is no error.
  std::filesystem::remove(BenchFile());
  if (text) platformtest::WriteBytes(BenchFile(), text);
}

// The platform layer's version queries answer major, minor and wow64.
void ExpectVersionQueries(uint32_t major, uint32_t minor, bool wow64) {
  // No row expects 99, so a query that leaves its outputs untouched fails the checks.
  uint32_t gotMajor = 99, gotMinor = 99;
  EXPECT_TRUE(platform::GetOsVersion(gotMajor, gotMinor));
  EXPECT_EQ(gotMajor, major);
  EXPECT_EQ(gotMinor, minor);
  EXPECT_EQ(platform::RunsUnderWow64(), wow64);
}

// The platform layer's version queries read the bench through the same
// reader: every malformed text of the table gives the defaults.
TEST_F(BenchFileTest, VersionQueriesFollowTheReader) {
  // The file changes between rows within one process, so the queries must read it anew each time;
  // an answer kept from an earlier row would fail here.
  for (const BenchCase& c : BenchCases) {
    SCOPED_TRACE(c.Name);
    SetBenchFile(c.Text);
    ExpectVersionQueries(c.Major, c.Minor, c.Wow64);
  }
}

TEST_F(BenchFileTest, VersionAndWow64FromWindowsObject) {
  // In a valid bench each member falls back alone: {"major":5} gives 5, 2 and true. One bad member
  // drops the others as well.
  struct Case {
    const char* bench; // nullptr: no file
    uint32_t major, minor;
    bool wow64;
  } cases[] = {
      {nullptr, 6, 2, true},
      {R"({"windows":{"major":10,"minor":0,"wow64":false}})", 10, 0, false},
      {R"({"windows":{"major":6,"minor":1,"wow64":true},"hubs":[]})", 6, 1, true},
      {R"({"windows":{"major":"0x6","minor":"0x0"}})", 6, 0, true},
      {R"({"windows":{"major":5}})", 5, 2, true},
      {R"({"windows":{"wow64":0}})", 6, 2, false},
      {R"({"apiVersion":834})", 6, 2, true},
      // Malformed benches read as the defaults.
      {"{not json", 6, 2, true},
      {"", 6, 2, true},
      {"[1,2]", 6, 2, true},
      {R"({"windows":7})", 6, 2, true},
      {R"({"windows":{"major":-1,"minor":1.5,"wow64":"yes"}})", 6, 2, true},
      {R"({"windows":{"major":"5","minor":"0xZZ"}})", 6, 2, true},
      {R"({"windows":{"major":4294967296}})", 6, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bench ? c.bench : "no bench");
    SetBenchFile(c.bench);
    ExpectVersionQueries(c.major, c.minor, c.wow64);
  }
}

TEST_F(BenchFileTest, DeepWindowsMemberGivesTheDefaults) {
  // The temporary string lives until the end of this full expression, so the pointer holds for the
  // whole call.
  SetBenchFile(("{\"windows\":{\"major\":10,\"minor\":0,\"a\":" + Nested(5000) + "}}").c_str());
  ExpectVersionQueries(6, 2, true);
}

TEST_F(BenchFileTest, MissingFileAndFolderReadAsNoBench) {
  std::string path = BenchFile();
  EXPECT_EQ(platform::LoadBench(path).State, BenchState::Missing);
  // Makes a folder named bench.json. Linux lets a folder be opened for reading and fails at the
  // read, so a successful open does not yet mean there is a bench.
  std::filesystem::create_directories(path);
  Bench bench = platform::LoadBench(path);
  EXPECT_EQ(bench.State, BenchState::Missing);
  // A missing bench keeps the default version, unlike a malformed one, which has 0.
  EXPECT_EQ(bench.APIVersion, 834);
  // The version queries read a folder of the name as no bench.
  ExpectVersionQueries(6, 2, true);
}

// A relative name is joined to the working folder with one separator and loses its trailing ones:
// "sim/dir//" in "/" gives "/sim/dir". An absolute name ignores the working folder, and "/" keeps
// its only character. With a backslash as separator, drive and share paths count as absolute.
TEST(BenchJson, MachineFolderResolution) {
  struct Case {
    const char* Name; // HUBSIM_DIR; null: unset
    const char* Cwd;
    char Separator;
    const char* Expected;
  } cases[] = {
      {nullptr, "/tmp/st", '/', "/tmp/st/hubsim"},
      {"", "/tmp/st", '/', "/tmp/st/hubsim"},
      {"machine", "/tmp/st/", '/', "/tmp/st/machine"},
      {"sim/dir//", "/", '/', "/sim/dir"},
      {"/abs/dir/", "/tmp", '/', "/abs/dir"},
      {"/", "/tmp", '/', "/"},
      {"hubsim", "", '/', "hubsim"},
      {nullptr, "C:\\station", '\\', "C:\\station\\hubsim"},
      {"Z:\\tmp\\st\\hubsim\\", "C:\\station", '\\', "Z:\\tmp\\st\\hubsim"},
      {"\\\\server\\share", "C:\\", '\\', "\\\\server\\share"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::ResolveMachineDir(c.Name, c.Cwd, c.Separator), c.Expected)
        << (c.Name ? c.Name : "unset") << " in " << c.Cwd;
}

} // namespace
