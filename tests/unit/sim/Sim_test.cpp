// The hub access library simulator through its four exported operations:
// records byte by byte, bench.json numbers and defaults, the hub count, the
// journal, update results, persistence of afterUpdate and a malformed bench.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/Context.h"
#include "core/QZRHubAPI.h"
#include "platform/BenchJson.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// The simulator resolves HUBSIM_DIR once per process, so every test of the
// process shares one folder, set before the first call. A death-test child
// re-runs this program and reuses its parent's folder.
const char* const OwnerVariable = "HUBSIM_UNIT_TEST_DIR";

// Owned is true just in the process that created the folder, so that a death-test child does not
// delete the folder its parent is still using.
struct SimFolder {
  std::string Dir;
  bool Owned = false;
};

// The static is set up on the first call, and later calls return the same folder. That first call
// must come before any call into the simulator, because it is what sets HUBSIM_DIR. The helpers
// keep this order by building their paths through Folder().
SimFolder& Folder() {
  static SimFolder folder = [] {
    SimFolder f;
    if (const char* inherited = std::getenv(OwnerVariable)) {
      f.Dir = inherited;
    } else {
      f.Dir = testfiles::MakeTempDir("hubsim-unit-");
      // With an empty folder name SimPath would give paths such as "/bench.json" at the root of
      // the disk, so the run stops here.
      if (f.Dir.empty()) std::abort();
      f.Owned = true;
      // Published in the environment, which a re-run child inherits; the child then takes the
      // branch above and works on the same files.
      setenv(OwnerVariable, f.Dir.c_str(), 1);
    }
    setenv("HUBSIM_DIR", f.Dir.c_str(), 1);
    return f;
  }();
  return folder;
}

class FolderCleanup : public testing::Environment {
public:
  // Runs once after all tests. The child skips the removal because it did not create the folder.
  void TearDown() override {
    if (Folder().Owned) testfiles::RemoveTree(Folder().Dir);
  }
};
// Initialising this variable registers the cleanup before main runs the tests. googletest takes
// ownership of the object, so it must not be deleted here.
const testing::Environment* const Cleanup = testing::AddGlobalTestEnvironment(new FolderCleanup);

std::string SimPath(const std::string& name) { return Folder().Dir + "/" + name; }

using testfiles::ReadBytes;
using testfiles::WriteBytes;

// A string literal would convert equally well to std::string and to json, which makes the call
// ambiguous; callers with a literal therefore wrap it in std::string first.
void SetBench(const std::string& text) { WriteBytes(SimPath("bench.json"), text); }
void SetBench(const nlohmann::json& bench) { SetBench(bench.dump(2) + "\n"); }

// The journal's lines, without their LF.
std::vector<std::string> JournalLines() {
  std::string text = ReadBytes(SimPath("journal.jsonl"));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without LF gets a visible mark, so that comparing it with the expected line
    // fails instead of hiding the missing end.
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Gives an empty string for an empty journal, so a caller's comparison fails cleanly instead of
// reading past the vector.
std::string LastJournalLine() {
  std::vector<std::string> lines = JournalLines();
  return lines.empty() ? std::string() : lines.back();
}

// The fill byte for everything a call should leave alone. It must differ from the 0xA5 that
// LibraryBytesFilled expects, or the two states could not be told apart.
constexpr uint8_t Sentinel = 0x5C;
constexpr size_t RecordSize = sizeof(HubInfo);

// A list with every byte set to a value the simulator never writes, so that
// untouched bytes can be told apart.
struct ListBuffer {
  HubInfoList List;
  ListBuffer() { std::memset(&List, Sentinel, sizeof List); }
  // The count takes the first byte and the records follow it without padding, so record i starts
  // at 1 + RecordSize * i. Reading through bytes avoids forming references to members that may be
  // unaligned.
  const uint8_t* Record(size_t i) const {
    return reinterpret_cast<const uint8_t*>(&List) + 1 + RecordSize * i;
  }
  uint8_t Count() const { return reinterpret_cast<const uint8_t*>(&List)[0]; }
};

// Joins two bytes with the low one first: 13 90 gives 0x9013. Working on single bytes keeps odd
// offsets valid.
uint16_t Word(const uint8_t* record, size_t offset) {
  return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

// The bytes of a HubInfo that belong to the library: [begin, end).
struct Span {
  size_t Begin;
  size_t End;
};
// The thirteen bytes in the gaps between the spans are the fields ExpectRecord checks by name:
// three words and seven single bytes. TailFlag lies outside the spans too, since it is expected to
// keep the sentinel. A change to the layout of HubInfo must be followed here.
const Span LibrarySpans[] = {{0, 263}, {269, 528}, {529, 530}, {532, 534}, {538, 777}};

::testing::AssertionResult LibraryBytesFilled(const uint8_t* record) {
  // A listed hub without raw bytes must carry 0xA5 in these places. The first wrong byte is
  // reported, converted to int because a uint8_t would print as a character.
  for (const Span& s : LibrarySpans)
    for (size_t i = s.Begin; i < s.End; ++i)
      if (record[i] != 0xA5)
        return ::testing::AssertionFailure() << "byte " << i << " is " << int(record[i]);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Untouched(const uint8_t* record) {
  for (size_t i = 0; i < RecordSize; ++i)
    if (record[i] != Sentinel)
      return ::testing::AssertionFailure() << "byte " << i << " is " << int(record[i]);
  return ::testing::AssertionSuccess();
}

// The order of the members matters, as the tests fill this struct with plain brace lists: the
// three words come first, then the single bytes.
struct Fields {
  uint16_t VID, PID, FWVer;
  uint8_t HUBType, Port, Depth, HUBIs459, KT7746Value, HUBIsQ7, HUBIsPD;
};

// Checks a whole record of a hub described by named members. TailFlag must still hold the
// sentinel, because such a record leaves it unwritten; a record given as raw bytes does set it.
void ExpectRecord(const uint8_t* r, const Fields& f) {
  EXPECT_EQ(Word(r, offsetof(HubInfo, VID)), f.VID);
  EXPECT_EQ(Word(r, offsetof(HubInfo, PID)), f.PID);
  EXPECT_EQ(Word(r, offsetof(HubInfo, FWVer)), f.FWVer);
  EXPECT_EQ(r[offsetof(HubInfo, HUBType)], f.HUBType);
  EXPECT_EQ(r[offsetof(HubInfo, Port)], f.Port);
  EXPECT_EQ(r[offsetof(HubInfo, Depth)], f.Depth);
  EXPECT_EQ(r[offsetof(HubInfo, HUBIs459)], f.HUBIs459);
  EXPECT_EQ(r[offsetof(HubInfo, KT7746Value)], f.KT7746Value);
  EXPECT_EQ(r[offsetof(HubInfo, HUBIsQ7)], f.HUBIsQ7);
  EXPECT_EQ(r[offsetof(HubInfo, HUBIsPD)], f.HUBIsPD);
  EXPECT_TRUE(LibraryBytesFilled(r));
  EXPECT_EQ(r[offsetof(HubInfo, TailFlag)], Sentinel);
}

// Each call works on a newly filled buffer, so a record left over from an earlier enumeration
// cannot satisfy a check. The target table is empty and the mode is 1; tests that care about
// either make the call themselves.
ListBuffer Enum() {
  ListBuffer b;
  TargetIdTable targets{};
  QZ_EnumHubInfo(&b.List, &targets, 1);
  return b;
}

// The same for the flash version call, which takes no mode. Both helpers have the same signature
// so that a test can loop over them through a function pointer.
ListBuffer EnumFW() {
  ListBuffer b;
  TargetIdTable targets{};
  QZ_EnumHubFWInfo(&b.List, &targets);
  return b;
}

// Starts from a value no test expects, so a call that fails to write its result shows up as a
// mismatch.
int32_t ApiVersion() {
  int32_t v = 0x7777;
  QZ_GetAPIVersion(&v);
  return v;
}

// Gives each test an empty bench and journal and a readable image file. The simulator's own state
// is not reset: the hub count of the last enumeration outlives a test, so a test must enumerate
// before it relies on an update index.
class Sim : public testing::Test {
protected:
  void SetUp() override {
    fs::remove(SimPath("bench.json"));
    fs::remove(SimPath("journal.jsonl"));
    image = SimPath("Binfile/A.BIN");
    WriteBytes(image, std::string(64, '\xFF'));
  }
  std::string image;
};

// Two hubs that cover both ways to write a number. The first has a flashVer that differs from its
// fwVer, so the two enumerations can be told apart; the second mixes integers with hex strings and
// has no flashVer.
nlohmann::json TwoHubs() {
  return {{"apiVersion", 834},
          {"hubs",
           {{{"vid", "0x5A3C"},
             {"pid", "0x0457"},
             {"fwVer", "0x9013"},
             {"flashVer", "0x9012"},
             {"hubType", 1},
             {"port", 0},
             {"depth", 0}},
            {{"vid", 0x1A40},
             {"pid", "0x0801"},
             {"fwVer", 0x0102},
             {"hubType", "0x0B"},
             {"port", 3},
             {"depth", "0x1"},
             {"hubIs459", 1},
             {"kt7746Value", 2},
             {"hubIsQ7", "0xFE"},
             {"hubIsPD", 0x81}}}}};
}

// Uses plain TEST, without the fixture, and prepares its own bench and image. The bench lists a
// hub and the image exists, so the missing enumeration is the one reason left for result 3.
TEST(SimFirstCall, UpdateBeforeAnyEnumerationIsOutside) {
  SimFolder& f = Folder();
  SetBench(nlohmann::json{{"hubs", {{{"vid", 1}}}}});
  std::string path = f.Dir + "/A.BIN";
  WriteBytes(path, "image");
  // A fresh process: nothing has been enumerated in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The result of the update becomes the exit code of the child. The threadsafe style starts the
  // program afresh instead of forking it, so enumerations made by earlier tests of this process do
  // not count there.
  EXPECT_EXIT(std::exit(QZ_UpdateISP(0, path.c_str(), 1, 0)), testing::ExitedWithCode(3), "");
}

// Both enumerations write the listed hubs and leave the other records as
// they were; QZ_EnumHubFWInfo reports flashVer where QZ_EnumHubInfo reports
// fwVer, and a hub without flashVer reports its fwVer to both.
TEST_F(Sim, EnumerationsWriteListedHubsAndLeaveTheRest) {
  // Each row pairs a call with the version it must report for the first hub; the other expected
  // values are the same for both calls.
  struct Case {
    const char* Call;
    ListBuffer (*Enumerate)();
    uint16_t FirstHubVersion;
  } cases[] = {
      {"QZ_EnumHubInfo", Enum, 0x9013},
      {"QZ_EnumHubFWInfo", EnumFW, 0x9012},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Call);
    SetBench(TwoHubs());
    ListBuffer b = c.Enumerate();
    EXPECT_EQ(b.Count(), 2);
    ExpectRecord(b.Record(0), {0x5A3C, 0x0457, c.FirstHubVersion, 1, 0, 0, 0, 0, 0, 0});
    // The same numbers written as integers and as hex strings must give plain bytes: "0x0B" is 11
    // and "0x1" is 1. Version 0x0102 is expected from both calls, as this hub has no flashVer.
    ExpectRecord(b.Record(1), {0x1A40, 0x0801, 0x0102, 0x0B, 3, 1, 1, 2, 0xFE, 0x81});
    for (size_t i = 2; i < MaxHubs; ++i)
      EXPECT_TRUE(Untouched(b.Record(i))) << "record " << i;
  }
}

// A row's JSON text as a test name: letters and digits kept, a minus sign
// spelt out, every other run of characters one underscore.
std::string JsonLabel(const std::string& json) {
  // For {"apiVersion":-5} the leading brace and quote are dropped, the quote and colon after the
  // name become one underscore, and the minus sign becomes a word, giving apiVersion_Minus5. The
  // sign has to be spelt out or -5 and 5 would share a name.
  std::string label;
  for (char c : json) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      label += c;
    else if (c == '-')
      label += "Minus";
    else if (!label.empty() && label.back() != '_')
      label += '_';
  }
  // Closing quotes and braces leave an underscore at the end. For "{}" nothing is left at all,
  // hence the fallback name, since a test name may not be empty.
  while (!label.empty() && label.back() == '_')
    label.pop_back();
  return label.empty() ? "Empty" : label;
}

struct NumberCase {
  const char* Json; // the value of fwVer as written in bench.json
  uint16_t Expected;
};

class SimNumbers : public Sim, public testing::WithParamInterface<NumberCase> {};

TEST_P(SimNumbers, AcceptsIntegersAndHexStrings) {
  // Put together as text so that each form, such as 0X or leading zeros, reaches the reader
  // exactly as the row has it.
  SetBench(std::string("{\"hubs\":[{\"fwVer\":") + GetParam().Json + "}]}");
  ListBuffer b = Enum();
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(Word(b.Record(0), offsetof(HubInfo, FWVer)), GetParam().Expected);
  // The bench gives no version, so 834 is the default. It also proves that the value was accepted,
  // because a malformed bench answers with version 0.
  EXPECT_EQ(ApiVersion(), 834);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SimNumbers,
    testing::Values(NumberCase{"36883", 0x9013}, NumberCase{"\"0x9013\"", 0x9013},
                    NumberCase{"\"0X9013\"", 0x9013}, NumberCase{"\"0xabcd\"", 0xABCD},
                    NumberCase{"\"0x00000000FFFF\"", 0xFFFF}, NumberCase{"\"0x7\"", 7},
                    NumberCase{"0", 0}, NumberCase{"65535", 0xFFFF}, NumberCase{"null", 0}),
    [](const auto& tc) {
      // The prefix marks quoted values, so the name tells a hex string from a bare integer once
      // the quotes are gone.
      return std::string(tc.param.Json[0] == '"' ? "Text_" : "") + JsonLabel(tc.param.Json);
    });

TEST_F(Sim, NoBenchFileMeansVersion834AndNoHub) {
  // A missing bench is a valid state with default answers, unlike a malformed one, which gives
  // version 0.
  EXPECT_EQ(ApiVersion(), 834);
  ListBuffer b = Enum();
  EXPECT_EQ(b.Count(), 0);
  for (size_t i = 0; i < MaxHubs; ++i)
    EXPECT_TRUE(Untouched(b.Record(i)));
  EXPECT_EQ(EnumFW().Count(), 0);
}

struct DefaultCase {
  const char* Bench;
  int32_t Version;
  uint8_t Count;
};

class SimDefaults : public Sim, public testing::WithParamInterface<DefaultCase> {};

TEST_P(SimDefaults, AbsentMembersTakeTheirDefaults) {
  SetBench(std::string(GetParam().Bench));
  EXPECT_EQ(ApiVersion(), GetParam().Version);
  ListBuffer b = Enum();
  EXPECT_EQ(b.Count(), GetParam().Count);
  for (size_t i = 0; i < GetParam().Count; ++i)
    ExpectRecord(b.Record(i), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The record right after the reported ones must be untouched, which shows that the count and the
  // number of records written agree.
  EXPECT_TRUE(Untouched(b.Record(GetParam().Count)));
}

// A null member counts as absent, and unknown members are ignored. A hex version is taken as a 32
// bit pattern, so 0xFFFFFFFF reads as -1, and 0x343 is 835.
INSTANTIATE_TEST_SUITE_P(
    Members, SimDefaults,
    testing::Values(DefaultCase{"{}", 834, 0}, DefaultCase{"{\"hubs\":null}", 834, 0},
                    DefaultCase{"{\"apiVersion\":null,\"hubs\":[{}]}", 834, 1},
                    DefaultCase{"{\"apiVersion\":833,\"hubs\":[{},{}]}", 833, 2},
                    DefaultCase{"{\"apiVersion\":\"0x343\",\"hubCount\":null,\"hubs\":[{}]}", 835,
                                1},
                    DefaultCase{"{\"apiVersion\":-5}", -5, 0},
                    DefaultCase{"{\"apiVersion\":\"0xFFFFFFFF\"}", -1, 0},
                    DefaultCase{"{\"windows\":{\"major\":5},\"other\":[1,2]}", 834, 0}),
    [](const auto& tc) { return JsonLabel(tc.param.Bench); });

// Listed is the number of hubs in the bench and Reported the count byte the library must return;
// the two may differ in either direction.
struct CountCase {
  const char* Name;
  int Listed;
  int HubCount; // -1: not given
  uint8_t Reported;
};

class SimHubCount : public Sim, public testing::WithParamInterface<CountCase> {};

TEST_P(SimHubCount, ReportsTheGivenCountAndWritesAtMost32Records) {
  nlohmann::json hubs = nlohmann::json::array();
  // The vid starts at 1 so that a written record differs from one of default members. The mask
  // keeps the port within a byte for rows with more than 256 hubs, where a larger number would
  // make the bench malformed.
  for (int i = 0; i < GetParam().Listed; ++i)
    hubs.push_back({{"vid", i + 1}, {"port", i & 0xFF}});
  nlohmann::json bench{{"hubs", hubs}};
  if (GetParam().HubCount >= 0) bench["hubCount"] = GetParam().HubCount;
  SetBench(bench);

  ListBuffer b = Enum();
  EXPECT_EQ(b.Count(), GetParam().Reported);
  // The number of records written follows the hubs listed, up to 32, and not the reported count.
  // With 40 listed and a count of 3, the count byte is 3 but 32 records are filled; with 2 listed
  // and a count of 5, just 2 are.
  size_t written = static_cast<size_t>(GetParam().Listed < MaxHubs ? GetParam().Listed : MaxHubs);
  for (size_t i = 0; i < written; ++i) {
    EXPECT_EQ(Word(b.Record(i), offsetof(HubInfo, VID)), i + 1) << "record " << i;
    EXPECT_EQ(b.Record(i)[offsetof(HubInfo, Port)], i) << "record " << i;
  }
  for (size_t i = written; i < MaxHubs; ++i)
    EXPECT_TRUE(Untouched(b.Record(i))) << "record " << i;
  // The list never grows past its 32 records.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&b.List)[sizeof(HubInfoList) - 1], Sentinel);
}

// Without hubCount the count is the number listed, held at 255: 300 hubs report 255 and not the 44
// that cutting to a byte would give.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimHubCount,
    testing::Values(CountCase{"MoreThanListed", 2, 5, 5}, CountCase{"ZeroWithHubsListed", 2, 0, 0},
                    CountCase{"FewerThanListed", 3, 1, 1}, CountCase{"Exactly32", 32, -1, 32},
                    CountCase{"FortyListed", 40, -1, 40}, CountCase{"FortyListedCount3", 40, 3, 3},
                    CountCase{"ByteMaximum", 1, 255, 255},
                    CountCase{"ThreeHundredListed", 300, -1, 255}),
    [](const auto& tc) { return std::string(tc.param.Name); });

TEST_F(Sim, JournalRecordsEveryCallInKeyOrder) {
  SetBench(TwoHubs());
  TargetIdTable targets{};
  targets.TargetIdCount = 2;
  targets.Entries[0] = {0x5A3C0457, 0x0531, 2};
  // Entry 99 lies beyond the count of 2, and the journal must still show it, since the whole table
  // is recorded as bytes.
  targets.Entries[99] = {0xFFFFFFFF, 0xABCD, 3};
  // The table as hex in memory order, low byte first: id 0x5A3C0457 becomes 57 04 3c 5a and header
  // 0x0531 becomes 31 05. The leading 02 is the count and the closing 02 the section.
  std::string hex = "02"
                    "57043c5a"
                    "3105"
                    "02";
  // Entries 1 to 98 are zero, seven bytes or fourteen digits each.
  for (int i = 1; i < 99; ++i)
    hex += "00000000000000";
  hex += "ffffffff"
         "cdab"
         "03";
  // One count byte and 100 entries of seven bytes make 701 bytes, or 1402 digits. If padding ever
  // entered the struct, the test would stop here and not at a long text mismatch.
  ASSERT_EQ(hex.size(), 2 * sizeof(TargetIdTable));

  int32_t version = 0;
  QZ_GetAPIVersion(&version);
  ListBuffer b;
  QZ_EnumHubInfo(&b.List, &targets, 1);
  QZ_EnumHubFWInfo(&b.List, &targets);
  QZ_EnumHubInfo(&b.List, &targets, 7);

  // The update paths are relative, so the current directory must be the simulator's folder during
  // both calls. It belongs to the whole process and is put back for the tests that follow.
  fs::path previous = fs::current_path();
  fs::current_path(Folder().Dir);
  int32_t ok = QZ_UpdateISP(1, ".\\Binfile\\\\A.BIN", 1, 0);
  int32_t missing = QZ_UpdateISP(0, ".\\Binfile\\\\B.BIN", 1, 1);
  fs::current_path(previous);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(missing, 0x15);

  // The path is recorded as the caller gave it, with JSON doubling each backslash, so the two
  // before A.BIN appear as four. Results are decimal: 0x15 is written as 21.
  std::vector<std::string> expected{
      R"({"call":"QZ_GetAPIVersion","apiVersion":834})",
      R"({"call":"QZ_EnumHubInfo","mode":1,"targets":")" + hex + R"(","hubCount":2})",
      R"({"call":"QZ_EnumHubFWInfo","targets":")" + hex + R"(","hubCount":2})",
      R"({"call":"QZ_EnumHubInfo","mode":7,"targets":")" + hex + R"(","hubCount":2})",
      R"({"call":"QZ_UpdateISP","index":1,"path":".\\Binfile\\\\A.BIN","mode":1,"share":0,"result":0})",
      R"({"call":"QZ_UpdateISP","index":0,"path":".\\Binfile\\\\B.BIN","mode":1,"share":1,"result":21})"};
  EXPECT_EQ(JournalLines(), expected);
  EXPECT_EQ(ReadBytes(SimPath("journal.jsonl")).find('\r'), std::string::npos);
}

TEST_F(Sim, JournalAppendsToAnEarlierJournal) {
  // A line from before the call must stay in front of the new one, so the journal has to be opened
  // for appending and not truncated.
  WriteBytes(SimPath("journal.jsonl"), "{\"call\":\"earlier\"}\n");
  SetBench(nlohmann::json{{"apiVersion", 833}});
  ApiVersion();
  EXPECT_EQ(JournalLines(),
            (std::vector<std::string>{R"({"call":"earlier"})",
                                      R"({"call":"QZ_GetAPIVersion","apiVersion":833})"}));
}

TEST_F(Sim, UpdateResults) {
  // The hubs cover a result that is absent, which means 0, an integer, a hex string and a negative
  // number. 0x112 does not fit a byte, so the result must come back in full width.
  nlohmann::json bench{{"hubs",
                        {{{"vid", 1}},
                         {{"vid", 2}, {"updateResult", 0x13}},
                         {{"vid", 3}, {"updateResult", "0x112"}},
                         {{"vid", 4}, {"updateResult", -1}}}}};
  SetBench(bench);
  Enum();
  // Names the fixture's Binfile/A.BIN with other letter case, backslashes and a doubled separator;
  // the update must still find the file.
  std::string mixedCase = Folder().Dir + "\\binFILE\\\\a.bin";
  // An index outside the enumerated hubs expects 3, and an image that cannot be read, a folder
  // included, expects 0x15. The last row uses hub 1, whose own result is 0x13, to show that the
  // image is checked before the hub's result is used.
  struct Case {
    int32_t Index;
    std::string Path;
    int32_t Expected;
  } cases[] = {
      {0, image, 0},
      {1, image, 0x13},
      {2, image, 0x112},
      {3, image, -1},
      {0, mixedCase, 0},
      {-1, image, 3},
      {4, image, 3},
      {INT32_MAX, image, 3},
      {0, image + ".missing", 0x15},
      {0, Folder().Dir + "/Binfile", 0x15},
      {1, "", 0x15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QZ_UpdateISP(c.Index, c.Path.c_str(), 1, 0), c.Expected) << c.Index << " " << c.Path;
  // A null path gives the result of a missing image, and the journal records it as JSON null,
  // which differs from an empty string.
  EXPECT_EQ(QZ_UpdateISP(0, nullptr, 1, 0), 0x15);
  EXPECT_NE(LastJournalLine().find("\"path\":null"), std::string::npos) << LastJournalLine();
  // The index range is checked before the file.
  EXPECT_EQ(QZ_UpdateISP(9, "missing", 1, 0), 3);
}

TEST_F(Sim, UpdateIndexFollowsTheLastEnumeration) {
  // Three hubs are reported but one is listed, so indexes 0 to 2 are valid and 3 is the first
  // outside.
  SetBench(nlohmann::json{{"hubCount", 3}, {"hubs", {{{"vid", 1}, {"updateResult", 0x10}}}}});
  EnumFW();
  EXPECT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), 0x10);
  // Reported but not listed: a hub of default members.
  EXPECT_EQ(QZ_UpdateISP(2, image.c_str(), 1, 0), 0);
  EXPECT_EQ(QZ_UpdateISP(3, image.c_str(), 1, 0), 3);

  SetBench(nlohmann::json{{"hubs", nlohmann::json::array()}});
  Enum();
  EXPECT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), 3);

  // A given count of 0 outweighs the listed hub: nothing was reported, so index 0 is outside.
  SetBench(nlohmann::json{{"hubCount", 0}, {"hubs", {{{"vid", 1}}}}});
  Enum();
  EXPECT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), 3);

  // A null list is no enumeration: the range stays as it was.
  SetBench(nlohmann::json{{"hubs", {{{"vid", 1}}, {{"vid", 2}}}}});
  TargetIdTable targets{};
  // The last valid enumeration reported no hub. If the failed call had counted, the two hubs now
  // in the bench would make index 0 valid and the update would return 0.
  EXPECT_NE(QZ_EnumHubInfo(nullptr, &targets, 1), 0);
  EXPECT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), 3);
}

TEST_F(Sim, SuccessfulUpdateSavesAfterUpdateForTheNextRun) {
  // ordered_json keeps members in file order, so comparing the saved bench with the expected one
  // also notices reordered members. Hub 0 has no flashVer, hub 1 has both versions, and hub 2
  // fails with 18 in spite of its afterUpdate.
  nlohmann::ordered_json bench = nlohmann::ordered_json::parse(R"({
    "windows": {"major": 10, "minor": 0, "wow64": false},
    "apiVersion": 834,
    "hubCount": null,
    "hubs": [
      {"vid": "0x5A3C", "pid": "0x0457", "fwVer": "0x9013", "hubType": 1,
       "afterUpdate": {"fwVer": "0x9014"}},
      {"vid": "0x5A3C", "pid": "0x0458", "fwVer": "0x9013", "flashVer": "0x9013", "port": 2,
       "depth": 1, "updateResult": 0, "afterUpdate": {"fwVer": 36884, "flashVer": "0x9015"}},
      {"vid": 1, "updateResult": 18, "afterUpdate": {"fwVer": "0x2"}}
    ],
    "note": "kept"
  })");
  SetBench(bench.dump(2) + "\n");
  Enum();

  EXPECT_EQ(QZ_UpdateISP(1, image.c_str(), 1, 0), 0);
  // The values of afterUpdate are copied as written: the integer 36884 stays an integer and the
  // text stays text. afterUpdate itself stays in the hub, so the rest of the bench must be equal.
  nlohmann::ordered_json expected = bench;
  expected["hubs"][1]["fwVer"] = 36884;
  expected["hubs"][1]["flashVer"] = "0x9015";
  std::string saved = ReadBytes(SimPath("bench.json"));
  // Parsing without exceptions yields a discarded value for broken text, so a damaged save shows
  // as a failed comparison together with the text.
  EXPECT_EQ(nlohmann::ordered_json::parse(saved, nullptr, false), expected) << saved;
  EXPECT_NE(saved.find("\n  \"apiVersion\""), std::string::npos) << "not indented: " << saved;

  // A failed update changes nothing.
  EXPECT_EQ(QZ_UpdateISP(2, image.c_str(), 1, 0), 18);
  EXPECT_EQ(ReadBytes(SimPath("bench.json")), saved);
  // Nor does an image that cannot be read.
  EXPECT_EQ(QZ_UpdateISP(0, "missing.bin", 1, 0), 0x15);
  EXPECT_EQ(ReadBytes(SimPath("bench.json")), saved);

  // Hub 0 has no flashVer: its flash version follows fwVer.
  EXPECT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 1), 0);
  // Enumerating again reads the saved bench. Both hubs now report 0x9014, hub 0 from its hex
  // string and hub 1 from 36884.
  ListBuffer now = Enum();
  EXPECT_EQ(Word(now.Record(0), offsetof(HubInfo, FWVer)), 0x9014);
  EXPECT_EQ(Word(now.Record(1), offsetof(HubInfo, FWVer)), 0x9014);
  ListBuffer flash = EnumFW();
  EXPECT_EQ(Word(flash.Record(0), offsetof(HubInfo, FWVer)), 0x9014);
  EXPECT_EQ(Word(flash.Record(1), offsetof(HubInfo, FWVer)), 0x9015);
  // The failed update left hub 2 at its version 0.
  EXPECT_EQ(Word(flash.Record(2), offsetof(HubInfo, FWVer)), 0);
  // A member the simulator does not use must survive both saves.
  EXPECT_EQ(nlohmann::ordered_json::parse(ReadBytes(SimPath("bench.json")))["note"], "kept");
}

// A recorded station where the write failed, the hub was reseated and the
// next run's write took: each run answers as it did (HUBSIM_RUN), and a
// run's write after update lands in that run's hubs only.
TEST_F(Sim, EachRunGetsItsOwnAnswers) {
  // The runs count from 1, so HUBSIM_RUN "2" picks the second entry. The third gives a version but
  // no hubs.
  nlohmann::ordered_json bench = nlohmann::ordered_json::parse(R"({
    "apiVersion": 834,
    "hubs": [{"vid": 1, "fwVer": "0x0100", "updateResult": 18}],
    "runs": [
      {"apiVersion": 834, "hubs": [{"vid": 1, "fwVer": "0x0100", "updateResult": 18}]},
      {"apiVersion": 834, "hubs": [{"vid": 1, "fwVer": "0x0100", "flashVer": null,
                                    "updateResult": 0, "afterUpdate": {"fwVer": "0x0101"}}]},
      {"apiVersion": 833}
    ]
  })");
  SetBench(bench.dump(2) + "\n");
  // Run 3 still expects one hub and result 18, so what a run leaves out comes from the top level
  // of the bench. Run 2 comes last because its successful update changes the file, and the
  // enumeration after the loop needs it still selected.
  struct Row {
    const char* run; // null: unset
    int32_t version;
    int32_t result;
  } rows[] = {{nullptr, 834, 18}, {"1", 834, 18}, {"3", 833, 18}, {"2", 834, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.run ? row.run : "unset");
    if (row.run)
      setenv("HUBSIM_RUN", row.run, 1);
    else
      unsetenv("HUBSIM_RUN");
    EXPECT_EQ(ApiVersion(), row.version);
    ListBuffer list = Enum();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), row.result);
  }
  // Run 2's write moved run 2's hub only.
  ListBuffer flash = EnumFW();
  // The null flashVer of this hub counts as absent, so the flash version follows the updated
  // fwVer.
  EXPECT_EQ(Word(flash.Record(0), offsetof(HubInfo, FWVer)), 0x0101);
  // The variable belongs to the process; left set, it would select a run in the tests that follow.
  unsetenv("HUBSIM_RUN");
  nlohmann::ordered_json saved = nlohmann::ordered_json::parse(ReadBytes(SimPath("bench.json")));
  nlohmann::ordered_json expected = bench;
  expected["runs"][1]["hubs"][0]["fwVer"] = "0x0101";
  EXPECT_EQ(saved, expected);
  // With no run selected the top-level hub answers, still at its old version, although it has the
  // same vid as the hub that was updated.
  EXPECT_EQ(Word(Enum().Record(0), offsetof(HubInfo, FWVer)), 0x0100);
}

// A note as deep as a bench may nest survives the update's save and reads
// again.
TEST_F(Sim, BenchAtTheNestingLimitIsSavedAndReadAgain) {
  // The file, hubs and the hub are three levels.
  int levels = platform::MaxBenchNesting - 3;
  // Builds levels opening brackets followed by as many closing ones, so the note reaches the limit
  // exactly: one level more would be refused.
  std::string note =
      std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
  SetBench(R"({"hubs":[{"vid":1,"note":)" + note + R"(,"afterUpdate":{"fwVer":"0x0102"}}]})");
  Enum();
  ASSERT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), 0);
  // A bench that had become too deep or damaged by the save would answer 0 here.
  EXPECT_EQ(ApiVersion(), 834);
  EXPECT_EQ(Word(Enum().Record(0), offsetof(HubInfo, FWVer)), 0x0102);
  EXPECT_EQ(nlohmann::json::parse(ReadBytes(SimPath("bench.json")))["hubs"][0]["note"],
            nlohmann::json::parse(note));
}

TEST_F(Sim, UpdateWithoutAfterUpdateLeavesTheBenchAsWritten) {
  // The uneven spacing is deliberate input: a save would indent the text anew, so equal bytes
  // prove that the file was not rewritten.
  std::string text = "{ \"hubs\": [ { \"vid\": 1, \"fwVer\": \"0x0100\" } ] }";
  SetBench(text);
  Enum();
  EXPECT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), 0);
  EXPECT_EQ(ReadBytes(SimPath("bench.json")), text);
}

// A record whose every byte differs from its neighbours and from the fill.
std::vector<uint8_t> PatternRecord(uint8_t seed) {
  // Steps of 7 cut to a byte run through all 256 values before repeating, so a byte moved by a few
  // places shows up. Seed 3 starts 3, 10, 17; the seed keeps two records apart.
  std::vector<uint8_t> bytes(RecordSize);
  for (size_t i = 0; i < RecordSize; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

// Two digits for each byte, the high half first. The upper case form exists to show that raw
// accepts either case.
std::string Hex(const std::vector<uint8_t>& bytes, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0x0F];
  }
  return hex;
}

std::vector<uint8_t> RecordBytes(const ListBuffer& b, size_t i) {
  return std::vector<uint8_t>(b.Record(i), b.Record(i) + RecordSize);
}

// The reverse of Word: stores the low byte first, so 0x9013 becomes 13 90.
void PutWord(std::vector<uint8_t>& record, size_t offset, uint16_t value) {
  record[offset] = static_cast<uint8_t>(value);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

TEST_F(Sim, RawRecordSurvivesBothEnumerationsByteForByte) {
  std::vector<uint8_t> lower = PatternRecord(3);
  std::vector<uint8_t> upper = PatternRecord(0xA0);
  SetBench(R"({"hubs":[{"raw":")" + Hex(lower) + R"("},{"raw":")" + Hex(upper, true) + R"("}]})");
  // Neither hub has a flashVer, so the flash enumeration must also return the version held in the
  // raw bytes, and one loop can check both calls.
  for (const ListBuffer& b : {Enum(), EnumFW()}) {
    ASSERT_EQ(b.Count(), 2);
    // Every byte, the library's own, the named fields and TailFlag alike.
    EXPECT_EQ(RecordBytes(b, 0), lower);
    EXPECT_EQ(RecordBytes(b, 1), upper);
    EXPECT_TRUE(Untouched(b.Record(2)));
  }
}

TEST_F(Sim, NamedMembersAreWrittenOverRaw) {
  std::vector<uint8_t> raw = PatternRecord(1);
  // The first hub replaces three fields of its raw bytes; the second gives a flashVer and no
  // fwVer, so its two enumerations must differ in the version word alone.
  SetBench(
      nlohmann::json{{"hubs",
                      {{{"raw", Hex(raw)}, {"vid", "0x5A3C"}, {"fwVer", "0x9013"}, {"port", 4}},
                       {{"raw", Hex(raw)}, {"flashVer", "0x9015"}, {"hubIsPD", 1}}}}});
  ListBuffer b = Enum();
  ListBuffer f = EnumFW();

  // The expected record starts as the raw bytes and gets just the named members, so a PID or
  // library byte that changed as a side effect would fail the comparison.
  std::vector<uint8_t> first = raw;
  PutWord(first, offsetof(HubInfo, VID), 0x5A3C);
  PutWord(first, offsetof(HubInfo, FWVer), 0x9013);
  first[offsetof(HubInfo, Port)] = 4;
  EXPECT_EQ(RecordBytes(b, 0), first);
  // flashVer follows fwVer.
  EXPECT_EQ(RecordBytes(f, 0), first);

  std::vector<uint8_t> second = raw;
  second[offsetof(HubInfo, HUBIsPD)] = 1;
  // No fwVer: the firmware version is raw's own.
  EXPECT_EQ(RecordBytes(b, 1), second);
  // Changed after the first comparison on purpose: the flash enumeration puts flashVer in the same
  // word where the other call showed the raw version.
  PutWord(second, offsetof(HubInfo, FWVer), 0x9015);
  EXPECT_EQ(RecordBytes(f, 1), second);
}

TEST_F(Sim, AfterUpdateIsWrittenOverRawInTheNextEnumeration) {
  std::vector<uint8_t> raw = PatternRecord(9);
  SetBench(R"({"hubs":[{"raw":")" + Hex(raw) + R"(","afterUpdate":{"fwVer":"0x0102"}}]})");
  Enum();
  ASSERT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), 0);
  // The update adds a fwVer to the hub, and that named member then covers the version word of raw
  // in both enumerations.
  std::vector<uint8_t> expected = raw;
  PutWord(expected, offsetof(HubInfo, FWVer), 0x0102);
  EXPECT_EQ(RecordBytes(Enum(), 0), expected);
  EXPECT_EQ(RecordBytes(EnumFW(), 0), expected);
  // raw itself is kept as written.
  EXPECT_EQ(nlohmann::json::parse(ReadBytes(SimPath("bench.json")))["hubs"][0]["raw"], Hex(raw));
}

TEST_F(Sim, UpdateTakesTheHubsUpdateMs) {
  // A time may be an integer or a hex string: "0x64" is 100 ms. The second hub fails with 0x13 and
  // must take its time all the same.
  SetBench(nlohmann::json{{"hubs",
                           {{{"vid", 1}, {"updateMs", 300}},
                            {{"vid", 2}, {"updateMs", "0x64"}, {"updateResult", 0x13}}}}});
  Enum();
  struct Case {
    int32_t Index;
    int32_t Result;
    int Ms;
  } cases[] = {{0, 0, 300}, {1, 0x13, 100}};
  for (const Case& c : cases) {
    // The steady clock cannot be set back during the wait. Just the lower bound is checked, since
    // a busy machine may take longer.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QZ_UpdateISP(c.Index, image.c_str(), 1, 0), c.Result);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(c.Ms)) << c.Index;
  }
}

// The only test that meets a malformed bench: the report is once per process.
TEST_F(Sim, MalformedBenchReadsAsVersionZeroAndIsReportedOnce) {
  // One bad member spoils the whole bench, even one that has nothing to do with hubs: a wrong
  // windows.major hides the hub listed beside it. Text must be 0x followed by hex digits, so
  // "834", "5A3C" and a leading space are refused. Numbers must fit their field: 65536 is one too
  // many for a word, and 256 for a byte.
  const char* const malformed[] = {
      "{ \"apiVersion\": 834, ",
      "",
      "[]",
      "\"text\"",
      "{\"hubs\":{}}",
      "{\"hubs\":[1]}",
      "{\"apiVersion\":\"834\"}",
      "{\"apiVersion\":4294967296}",
      "{\"hubCount\":256}",
      "{\"hubCount\":-1}",
      "{\"hubs\":[{\"vid\":\"5A3C\"}]}",
      "{\"hubs\":[{\"vid\":\"0x\"}]}",
      "{\"hubs\":[{\"vid\":\"0x5A3G\"}]}",
      "{\"hubs\":[{\"vid\":\" 0x5A3C\"}]}",
      "{\"hubs\":[{\"vid\":\"-0x1\"}]}",
      "{\"hubs\":[{\"vid\":-1}]}",
      "{\"hubs\":[{\"pid\":65536}]}",
      "{\"hubs\":[{\"fwVer\":\"0x10000\"}]}",
      "{\"hubs\":[{\"hubType\":256}]}",
      "{\"hubs\":[{\"port\":1.5}]}",
      "{\"hubs\":[{\"hubIsPD\":true}]}",
      "{\"hubs\":[{},{\"flashVer\":[1]}]}",
      "{\"hubs\":[{\"updateResult\":\"0x100000000\"}]}",
      "{\"hubs\":[{\"afterUpdate\":5}]}",
      "{\"hubs\":[{\"afterUpdate\":{\"fwVer\":\"9014\"}}]}",
      "{\"windows\":7}",
      "{\"windows\":{\"major\":\"10\"},\"hubs\":[{}]}",
      "{\"windows\":{\"wow64\":\"yes\"}}",
      "{\"hubs\":[{\"updateMs\":-1}]}",
      "{\"hubs\":[{\"updateMs\":60001}]}",
      "{\"hubs\":[{\"updateMs\":\"100\"}]}",
      "{\"hubs\":[{\"updateMs\":0.5}]}",
      "{\"runs\":[{\"hubs\":[{\"vid\":\"1\"}]}]}",
      "{\"runs\":{}}",
      "{\"runs\":[3]}",
  };
  std::vector<std::string> texts(std::begin(malformed), std::end(malformed));
  // raw: one digit short or long, a digit that is not hex, not a string.
  std::string raw(2 * RecordSize, '0');
  // A record needs exactly two digits for each byte. The texts with "g", a space or a 0x prefix
  // keep the right length, so they can be refused for their characters alone.
  for (const std::string& bad :
       {raw.substr(1), raw + "0", raw.substr(2), raw + "00", "g" + raw.substr(1),
        raw.substr(1) + " ", "0x" + raw.substr(2), std::string()})
    texts.push_back("{\"hubs\":[{\"raw\":\"" + bad + "\"}]}");
  texts.push_back("{\"hubs\":[{\"raw\":5}]}");
  texts.push_back("{\"hubs\":[{\"raw\":[0]}]}");
  // Nested deeper than a bench needs: refused before parsing, which would
  // overflow the stack.
  texts.push_back("{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"b\":0}");
  texts.push_back("{\"windows\":{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}}");
  // Just the first text may produce a report. The flag also relies on no earlier test of the
  // process having read a malformed bench, or the report would already be spent.
  bool first = true;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    SetBench(std::string(text));
    // Capturing starts before the three calls, so the check covers all of them: they share one
    // report.
    testing::internal::CaptureStderr();
    int32_t version = ApiVersion();
    ListBuffer b = Enum();
    ListBuffer f = EnumFW();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(version, 0);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(f.Count(), 0);
    EXPECT_TRUE(Untouched(b.Record(0)));
    EXPECT_TRUE(Untouched(f.Record(0)));
    // The calls are journalled even though the bench cannot be used; the last line must belong to
    // the flash enumeration.
    EXPECT_EQ(LastJournalLine().substr(0, 30), R"({"call":"QZ_EnumHubFWInfo","ta)");
    if (first) {
      EXPECT_NE(err.find(SimPath("bench.json")), std::string::npos) << err;
      // The first line end is also the last character, so the report is a single complete line.
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
      first = false;
    } else {
      EXPECT_EQ(err, "");
    }
  }

  // A run that the bench does not hold, or a HUBSIM_RUN that names no run,
  // is no station either.
  nlohmann::json withRuns = TwoHubs();
  withRuns["runs"] = {nlohmann::json::object()};
  SetBench(withRuns);
  // One entry exists, so "2" is past the end, "0" and "-1" are before the first, and "x" is no
  // number. Each answers like a malformed bench, with version 0 and no hub.
  for (const char* run : {"2", "x", "0", "-1"}) {
    SCOPED_TRACE(run);
    setenv("HUBSIM_RUN", run, 1);
    EXPECT_EQ(ApiVersion(), 0);
    EXPECT_EQ(Enum().Count(), 0);
  }
  // Run 1 exists but is empty, so its version comes from the top level.
  setenv("HUBSIM_RUN", "1", 1);
  EXPECT_EQ(ApiVersion(), 834);
  unsetenv("HUBSIM_RUN");

  // Hubs enumerated, then the bench breaks: an update finds no hub.
  SetBench(TwoHubs());
  // Two hubs are known from here on, so index 0 is inside the last enumeration. Result 3 after the
  // break shows that the update reads the bench again and does not rely on the remembered count.
  Enum();
  SetBench(std::string("{"));
  EXPECT_EQ(QZ_UpdateISP(0, image.c_str(), 1, 0), 3);
  SetBench(TwoHubs());
  // A repaired bench is used at once: the report is made once, but the malformed state is not
  // kept.
  EXPECT_EQ(ApiVersion(), 834);
}

} // namespace
