// Hidden child processes (Windows command-line splitting, program lookup,
// exit codes), the UTF-16 conversion and the exit-status rule.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace {

// A shell script that exits with code.
std::string ExitScript(int code) { return "#!/bin/sh\nexit " + std::to_string(code) + "\n"; }

void MakeExecutable(const std::string& path, const std::string& script) {
  platformtest::WriteBytes(path, script);
  chmod(path.c_str(), 0755);
}

// The folder of this test program: first in the lookup order.
std::string OwnFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

class ProcessTest : public platformtest::TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    // Writes each argument in brackets to args.out in the current directory.
    MakeExecutable(Path("argdump"), "#!/bin/sh\n: > args.out\n"
                                    "for a in \"$@\"; do printf '[%s]' \"$a\" >> args.out; done\n"
                                    "exit 0\n");
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    for (const std::string& p : ownFolderFiles_)
      std::filesystem::remove(p);
    TempDirTest::TearDown();
  }

  void PrependPath(const std::string& dir) const {
    setenv("PATH", (dir + ":" + savedPath_).c_str(), 1);
  }
  // A tool in the test program's own folder, removed after the test.
  void OwnFolderTool(const std::string& name, int code) {
    std::string p = OwnFolder() + "/" + name;
    MakeExecutable(p, ExitScript(code));
    ownFolderFiles_.push_back(p);
  }

  // The exit code of the command line; -1 when it fails to start.
  static long long Run(const std::string& commandLine) {
    uint32_t code = 0xDEADBEEF;
    if (!platform::RunHidden(commandLine.c_str(), code)) {
      EXPECT_EQ(code, 0xDEADBEEFu) << "no exit code when it fails to start";
      return -1;
    }
    return code;
  }

private:
  std::string savedPath_;
  std::vector<std::string> ownFolderFiles_;
};

TEST_F(ProcessTest, ArgumentsAreSplitAsOnWindows) {
  struct Case {
    const char* arguments; // after the program name
    const char* words;
  } cases[] = {
      {"a b", "[a][b]"},
      {"  a \t b  ", "[a][b]"},
      {"\"a b\" c", "[a b][c]"},
      {"a\\b c\\\\d", "[a\\b][c\\\\d]"}, // backslashes before no quote stay
      {"\"a\\\"b\"", "[a\"b]"},          // \" is a quote
      {"a\\\\\"b c\"", "[a\\b c]"},      // \\" is a backslash, then a quoted span
      {"a\\\\\\\"b", "[a\\\"b]"},        // \\\" is a backslash and a quote
      {"\"\"", "[]"},                    // an empty argument
      {"\"a\"\"b\" c", "[a\"b][c]"},     // "" inside quotes is a quote
      {"x\"y z\"w", "[xy zw]"},          // quotes in the middle of a word
      {"SETUPAPI.DLL,InstallHinfSection DefaultInstall 132 /tmp/st\\Driver\\hx457filter.inf",
       "[SETUPAPI.DLL,InstallHinfSection][DefaultInstall][132][/tmp/st\\Driver\\hx457filter.inf]"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("args.out"));
    ASSERT_EQ(Run(std::string("argdump ") + c.arguments), 0) << c.arguments;
    EXPECT_EQ(Read("args.out"), c.words) << c.arguments;
  }
}

TEST_F(ProcessTest, ProgramNameTakesQuotesButNotEscapes) {
  std::filesystem::create_directories(Path("my tools"));
  MakeExecutable(Path("my tools/run"), ExitScript(6));
  EXPECT_EQ(Run("\"my tools\\run\" x"), 6);
  EXPECT_EQ(Run("\"arg\"dump"), 0);
  EXPECT_EQ(Run("my tools\\run"), -1) << "unquoted, the name ends at the blank";
}

TEST_F(ProcessTest, LookupOrderOwnFolderThenCurrentDirectoryThenPath) {
  std::filesystem::create_directories(Path("pathdir"));
  PrependPath(Path("pathdir"));
  const std::string probe = "hubfw-platform-probe-" + std::to_string(getpid());

  MakeExecutable(Path("pathdir/" + probe), ExitScript(4));
  EXPECT_EQ(Run(probe), 4) << "found on PATH";

  MakeExecutable(Path(probe), ExitScript(3));
  EXPECT_EQ(Run(probe), 3) << "current directory before PATH";

  OwnFolderTool(probe, 5);
  EXPECT_EQ(Run(probe + " u"), 5) << "own folder before the current directory";
}

TEST_F(ProcessTest, NamesMatchWithoutRegardToCaseAndGainExe) {
  MakeExecutable(Path("HX457FilterInst.exe"), ExitScript(9));
  MakeExecutable(Path("Tool.exe"), ExitScript(8));
  std::filesystem::create_directories(Path("Driver"));
  MakeExecutable(Path("Driver/Rundll32.exe"), ExitScript(7));
  struct Case {
    const char* commandLine;
    long long code;
  } cases[] = {
      {"HX457FilterInst.exe u", 9},
      {"hx457filterinst.EXE u", 9},
      {"hx457filterinst u", 9}, // ".exe" appended to a name without extension
      {"tool", 8},
      {".\\driver\\RUNDLL32.exe x", 7}, // a path, relative to the current directory
      {"Driver\\Rundll32", 7},
      {"Missing.exe", -1},
      {".\\Driver\\Missing.exe", -1},
      {"", -1},
      {"   ", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.commandLine), c.code) << c.commandLine;
}

TEST_F(ProcessTest, FileThatCannotRunFailsToStart) {
  platformtest::WriteBytes(Path("plain.exe"), ExitScript(1));
  chmod(Path("plain.exe").c_str(), 0644);
  EXPECT_EQ(Run("plain.exe"), -1);
  std::filesystem::create_directories(Path("folder.exe"));
  EXPECT_EQ(Run("folder.exe"), -1);
}

TEST_F(ProcessTest, ExitCodeIsReturned) {
  struct Case {
    const char* commandLine;
    long long code;
  } cases[] = {
      {"/bin/sh -c \"exit 0\"", 0},           {"/bin/sh -c \"exit 1\"", 1},
      {"/bin/sh -c \"exit 7\"", 7},           {"/bin/sh -c \"exit 255\"", 255},
      {"/bin/sh -c \"kill -9 $$\"", 128 + 9}, // killed: 128 + the signal
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.commandLine), c.code) << c.commandLine;
}

TEST_F(ProcessTest, ChildRunsInCurrentDirectory) {
  std::filesystem::create_directories(Path("Driver"));
  ASSERT_TRUE(platform::SetCurrentDir(".\\Driver"));
  EXPECT_EQ(Run("/bin/sh -c \"pwd > where.txt\""), 0);
  EXPECT_EQ(Read("Driver/where.txt"), Path("Driver") + "\n");
}

TEST(WideToAnsi, ConvertsEveryUnitIncludingNuls) {
  struct Case {
    std::string utf16le;
    std::string ansi;
  } cases[] = {
      {std::string("h\0x\0", 4), "hx"},
      {std::string("a\0\0\0b\0\0\0\0\0", 10), std::string("a\0b\0\0", 5)}, // a multi-string
      {std::string("\xE9\0", 2), "\xE9"},                                  // Latin-1 stays
      {std::string("\x2D\x4E", 2), "?"},                                   // no 8-bit form
      {std::string("\x3D\xD8\x00\xDE", 4), "?"},                           // one pair, one '?'
      {std::string("\x3D\xD8Z\0", 4), "?Z"},                               // a lone surrogate
      {std::string("A\0B", 3), "A"},                                       // odd byte dropped
      {std::string(), std::string()},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.utf16le.data());
    EXPECT_EQ(platform::WideToAnsi(bytes, c.utf16le.size()), c.ansi);
  }
}

TEST(ExitStatus, LowByteButNeverZeroForFailure) {
  struct Case {
    int32_t status;
    int exitCode;
  } cases[] = {
      {0, 0},    {1, 1},       {254, 254},       {255, 255},       {256, 255},
      {257, 1},  {0x1FF, 255}, {0x8000, 255},    {-1, 255},        {-2, 254},
      {-3, 253}, {-256, 255},  {INT32_MIN, 255}, {INT32_MAX, 255}, {0x12345601, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::ExitCodeFor(c.status), c.exitCode) << c.status;
}

} // namespace
