// The debug log and result writers: creation on the first call, CR LF
// writing, the message limit, and values written as they are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Writers.h"
#include "platform/Platform.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using testfiles::ReadBytes;

// The writers keep their switches, file names and first-call state in globals and open their files
// by relative name. Each test therefore works in a temporary folder of its own and starts from
// reset writers; a test that skipped either step would see the files or the state of another.
class Writers : public testing::Test {
protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = testfiles::MakeTempDir("writers_");
    // Without a folder SetUp ends here, before the working directory changes, and gtest skips the
    // test body.
    ASSERT_FALSE(dir_.empty());
    fs::current_path(dir_);
    // Makes the next message a first message again, the one that deletes or truncates an old file,
    // and puts the switches back to off and the result name back to empty.
    ResetWriters();
  }
  void TearDown() override {
    ResetWriters();
    // The process has to leave the folder before the folder is removed.
    fs::current_path(previous_);
    testfiles::RemoveTree(dir_);
  }
  // The known content lets a test tell an untouched file from one that was truncated, deleted or
  // appended to.
  static void Leave(const char* name) { testfiles::WriteBytes(name, "old\r\n"); }

  fs::path previous_;
  // Must be an absolute path, because some tests use it to come back from a subfolder.
  std::string dir_;
};

// The first call settles the fate of the old file even while the log is off. That step is then
// spent, so switching the log on later starts a new file holding just the later message.
TEST_F(Writers, FirstDebugMessageWithLogOffDeletesTheOldLogAndIsLost) {
  Leave(DebugLogName);
  WriteDebugLog("LoadMsgSetting()\n");
  EXPECT_FALSE(fs::exists(DebugLogName));
  PrintshowMsg = true;
  WriteDebugLog("next\n");
  EXPECT_EQ(ReadBytes(DebugLogName), "next\r\n");
}

// Only the first message truncates; the second is appended to it.
TEST_F(Writers, FirstDebugMessageWithLogOnTruncatesTheOldLog) {
  Leave(DebugLogName);
  PrintshowMsg = true;
  WriteDebugLog("a=%d\n", 1);
  WriteDebugLog("b=%s\n", "x");
  EXPECT_EQ(ReadBytes(DebugLogName), "a=1\r\nb=x\r\n");
}

struct TextCase {
  const char* name;
  const char* format;
  const char* value;
  // The exact bytes expected in the file, after formatting and after line ends are converted.
  std::string stored;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class WriterText : public Writers, public testing::WithParamInterface<TextCase> {};

TEST_P(WriterText, StoresTheFormattedTextWithCrLf) {
  ResultFileEnabled = true;
  ResultFileName = "result.txt";
  // The formats come from the case table, each taking one string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  WriteResult(GetParam().format, GetParam().value);
#pragma GCC diagnostic pop
  EXPECT_EQ(ReadBytes("result.txt"), GetParam().stored);
}

// Each LF gets a CR in front of it, whatever precedes it, so "end\r\n" is stored as "end\r\r\n",
// while a CR without an LF stays alone. The conversion runs on the formatted text, so an LF inside
// a value is converted too. A percent sign in a value is plain text, since a value is never used
// as a format.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterText,
    testing::Values(TextCase{"ReturnCodeZero", "return code=%s\n", "0", "return code=0\r\n"},
                    TextCase{"CrBeforeLfStays", "%s\r\n", "end", "end\r\r\n"},
                    TextCase{"LoneCrStays", "a\rb%s", "", "a\rb"},
                    TextCase{"PercentInAValue", "Check FW: %s\n", "A%d%n%s.BIN",
                             "Check FW: A%d%n%s.BIN\r\n"},
                    TextCase{"LineFeedsInAValue", "[%s]\n", "x\ny", "[x\r\ny]\r\n"},
                    TextCase{"Empty", "%s", "", ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The cut comes first: 600 letters and an LF become 499 letters, and the LF is lost, so no line
// end is written. With 498 letters the LF is character 499 and survives; its CR is added after the
// cut, and the file holds 500 bytes.
TEST_F(Writers, MessageIsCutTo499CharactersBeforeLineEndsAreWritten) {
  PrintshowMsg = true;
  std::string longValue(600, 'v');
  WriteDebugLog("%s\n", longValue.c_str());
  EXPECT_EQ(ReadBytes(DebugLogName), std::string(499, 'v'));

  fs::remove(DebugLogName);
  std::string exact(498, 'w');
  WriteDebugLog("%s\n", exact.c_str());
  EXPECT_EQ(ReadBytes(DebugLogName), exact + "\r\n");
}

TEST_F(Writers, FormatMessageKeepsAtMost499Characters) {
  // The format pads the number to 600 digits, well past the limit.
  EXPECT_EQ(FormatMessage("%0600d", 7).size(), MaxMessage);
  EXPECT_EQ(FormatMessage("%d-%s", 12, "ab"), "12-ab");
}

// A stage's piece goes to the result file as it is, one append each: a
// piece longer than a message is not cut, and the switches hold as for
// WriteResult (the first piece makes the file, none is written with it off).
TEST_F(Writers, ResultFileSinkAppendsEachPieceWhole) {
  ResultFileEnabled = true;
  ResultFileName = "FWVersionResult.txt";
  Leave("FWVersionResult.txt");
  ResultFileSink file;
  std::string longLine(600, 'h');
  file.Add(0, "[Result]\n");
  file.Add(2, longLine + "\n");
  ApiVersionMismatch(file);
  EXPECT_EQ(ReadBytes("FWVersionResult.txt"), "[Result]\r\n" + longLine +
                                                  "\r\nAPIVersion is not equal ToolVersion\r\n"
                                                  "return code=-2\r\n");

  ResetWriters();
  ResultFileName = "FWVersionResult.txt";
  file.Add(0, ReturnCodeText(255));
  EXPECT_FALSE(fs::exists("FWVersionResult.txt"));
}

TEST_F(Writers, ResultFileOffDeletesTheNamedFileAndWritesNothing) {
  ResultFileName = "UpdateFWResult.txt";
  Leave("UpdateFWResult.txt");
  WriteResult("[Result]\nUpdate FW\n");
  WriteResult("return code=%d\n", 0);
  EXPECT_FALSE(fs::exists("UpdateFWResult.txt"));
}

TEST_F(Writers, WritersOffLeavesTheFilesOfAnEarlierRunAlone) {
  Leave(DebugLogName);
  Leave("UpdateFWResult.txt");
  PrintshowMsg = true;
  ResultFileEnabled = true;
  ResultFileName = "UpdateFWResult.txt";
  WritersOff();
  EXPECT_FALSE(PrintshowMsg);
  EXPECT_FALSE(ResultFileEnabled);
  EXPECT_EQ(ResultFileName, "");
  // WritersOff has cleared the name. It is set again because a first WriteResult with a name and
  // the switch off would otherwise delete that file, as the test above shows.
  ResultFileName = "UpdateFWResult.txt";
  WriteDebugLog("LoadMsgSetting()\n");
  WriteResult("[Result]\n");
  EXPECT_EQ(ReadBytes(DebugLogName), "old\r\n");
  EXPECT_EQ(ReadBytes("UpdateFWResult.txt"), "old\r\n");
}

// WritersOff does more than clear the switches: it outlasts a switch that is set later, here by
// settings read after it.
TEST_F(Writers, WritersOffStayOffWhenASwitchIsSetAfterwards) {
  Leave(DebugLogName);
  Leave("UpdateFWResult.txt");
  WritersOff();
  PrintshowMsg = true; // as LoadMsgSetting sets it on reading ReturnLog=1
  ResultFileEnabled = true;
  ResultFileName = "UpdateFWResult.txt";
  WriteDebugLog("FunctionType: 2\n");
  WriteResult("[Result]\n");
  EXPECT_EQ(ReadBytes(DebugLogName), "old\r\n");
  EXPECT_EQ(ReadBytes("UpdateFWResult.txt"), "old\r\n");
}

TEST_F(Writers, ResultFileOnWithoutANameWritesNoFile) {
  ResultFileEnabled = true;
  WriteResult("[Result]\n");
  // Checks the whole folder, so a file under some unexpected name would be caught as well.
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A failed open is not remembered as final, and the lost message is not kept for later: the file
// ends up with the second message alone.
TEST_F(Writers, FileThatCannotBeOpenedIsSkippedAndTheNextMessageTriesAgain) {
  ResultFileEnabled = true;
  ResultFileName = "held";
  fs::create_directory("held"); // a folder of that name: the file cannot be opened
  WriteResult("lost\n");
  fs::remove("held");
  WriteResult("kept\n");
  EXPECT_EQ(ReadBytes("held"), "kept\r\n");
}

// --- outputs that cannot be made: said once on standard error ---

struct LostCase {
  const char* name;
  bool debugLog;      // the debug log, else the result file
  const char* target; // the file name; a folder of that name when folder
  bool folder;
  const char* said; // the one line on standard error
};

// Opening a folder for writing on Linux normally gives "Is a directory", but the text expected
// here is "Permission denied". /dev/full can be opened and fails only when data is written, hence
// "written" in place of "created".
const LostCase LostCases[] = {
    {"resultIsAFolder", false, "result.txt", true,
     "result.txt cannot be created: Permission denied\n"},
    {"logIsAFolder", true, DebugLogName, true,
     "debug_UI.log cannot be created: Permission denied\n"},
    {"resultOnAFullDevice", false, "/dev/full", false,
     "/dev/full cannot be written: No space left on device\n"},
};

class LostOutput : public Writers, public testing::WithParamInterface<LostCase> {};

TEST_P(LostOutput, IsSaidOnlyOnce) {
  const LostCase& c = GetParam();
  if (c.folder) fs::create_directory(c.target);
  if (!c.folder && !fs::exists(c.target)) GTEST_SKIP() << c.target << " is missing";
  if (c.debugLog) {
    PrintshowMsg = true;
  } else {
    ResultFileEnabled = true;
    ResultFileName = c.target;
  }
  testing::internal::CaptureStderr();
  // Three messages fail in the same way, and one line in all is expected.
  for (int i = 0; i < 3; ++i) {
    if (c.debugLog)
      WriteDebugLog("line %d\n", i);
    else
      WriteResult("line %d\n", i);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
  if (c.folder) {
    // The first message deletes or truncates an old file, but a folder of that name must survive
    // it.
    EXPECT_TRUE(fs::is_directory(c.target));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LostOutput, testing::ValuesIn(LostCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A file this run made, which a later message cannot open (another program
// put a folder in its place), was created: what failed is its opening.
TEST_F(Writers, AFileMadeInThisRunThatLaterCannotBeOpenedIsSaidAsNotOpened) {
  for (bool debugLog : {true, false}) {
    SCOPED_TRACE(debugLog ? "debug log" : "result file");
    // The second round needs fresh writers, or the first-call state and the already given message
    // of the first round would carry over.
    ResetWriters();
    const std::string name = debugLog ? DebugLogName : "result.txt";
    PrintshowMsg = debugLog;
    ResultFileEnabled = !debugLog;
    ResultFileName = "result.txt";
    auto write = [debugLog](const char* text) {
      if (debugLog)
        WriteDebugLog("%s", text);
      else
        WriteResult("%s", text);
    };
    testing::internal::CaptureStderr();
    write("first\n");
    // Has to be read now, since the file is replaced by a folder in the next two lines.
    std::string made = ReadBytes(name);
    fs::remove(name);
    fs::create_directory(name);
    write("second\n");
    write("third\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              name + " cannot be opened: Permission denied\n");
    EXPECT_EQ(made, "first\r\n");
  }
}

TEST_F(Writers, AResultSwitchedOnWithoutANameSaysNothing) {
  ResultFileEnabled = true;
  testing::internal::CaptureStderr();
  WriteResult("line\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A message reaches the file by its name and not through a handle held open, so a deleted log is
// simply made again, without its earlier lines.
TEST_F(Writers, ALogDeletedDuringTheRunIsCreatedAgainByTheNextMessage) {
  PrintshowMsg = true;
  WriteDebugLog("first\n");
  fs::remove(DebugLogName); // by another program, while the run goes on
  WriteDebugLog("second\n");
  WriteDebugLog("third\n");
  EXPECT_EQ(ReadBytes(DebugLogName), "second\r\nthird\r\n");
}

// On a case-sensitive file system the old file is still found by a name of different case. It
// keeps its own spelling, is truncated by the first message and appended to by the second.
TEST_F(Writers, AnOldLogOfAnotherCaseIsTheOneWritten) {
  testfiles::WriteBytes("DEBUG_UI.LOG", "old\r\n");
  PrintshowMsg = true;
  WriteDebugLog("a\n");
  WriteDebugLog("b\n");
  EXPECT_EQ(ReadBytes("DEBUG_UI.LOG"), "a\r\nb\r\n");
  EXPECT_FALSE(fs::exists(DebugLogName));
}

TEST_F(Writers, MessagesGoToTheFileOfTheCurrentDirectory) {
  // As with a relative name on Windows: the path is kept relative.
  PrintshowMsg = true;
  WriteDebugLog("start\n");
  fs::create_directory("Driver");
  fs::current_path("Driver");
  WriteDebugLog("inside\n");
  fs::current_path(dir_);
  WriteDebugLog("back\n");
  EXPECT_EQ(ReadBytes(DebugLogName), "start\r\nback\r\n");
  EXPECT_EQ(ReadBytes("Driver/debug_UI.log"), "inside\r\n");
}

TEST_F(Writers, AChangedCurrentDirectoryIsLookedUpAgain) {
  // The path found in one folder is not kept for the next: there the old
  // log has another case, and that file is the one written, as on NTFS.
  PrintshowMsg = true;
  WriteDebugLog("start\n");
  fs::create_directory("Driver");
  testfiles::WriteBytes("Driver/DEBUG_UI.LOG", "old\r\n");
  ASSERT_TRUE(platform::SetCurrentDir("Driver"));
  WriteDebugLog("inside\n");
  ASSERT_TRUE(platform::SetCurrentDir(dir_.c_str()));
  WriteDebugLog("back\n");
  EXPECT_EQ(ReadBytes(DebugLogName), "start\r\nback\r\n");
  // The old line stays: truncation belongs to the first message of the run, and that one went to
  // the log of the starting folder.
  EXPECT_EQ(ReadBytes("Driver/DEBUG_UI.LOG"), "old\r\ninside\r\n");
  EXPECT_FALSE(fs::exists("Driver/debug_UI.log"));
}

// The log and the result file are looked up separately, and a changed result name takes effect
// with the next message while the earlier file keeps what it has.
TEST_F(Writers, EachFileKeepsItsOwnPathAndANewNameIsLookedUpAgain) {
  PrintshowMsg = true;
  ResultFileEnabled = true;
  ResultFileName = "first.txt";
  WriteDebugLog("log\n");
  WriteResult("one\n");
  ResultFileName = "second.txt";
  WriteResult("two\n");
  EXPECT_EQ(ReadBytes(DebugLogName), "log\r\n");
  EXPECT_EQ(ReadBytes("first.txt"), "one\r\n");
  EXPECT_EQ(ReadBytes("second.txt"), "two\r\n");
}

} // namespace
