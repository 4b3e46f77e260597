// The running process as a recording names it (its file, its command line
// split as Windows splits one, no version resource on POSIX) and the lock
// between processes on a host file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace {

using platformtest::TempDirTest;

// Words joined into a command line split back into the same words, for the
// words the runtime's quoting rules make hard: blanks, quotes, backslashes
// before a quote and at the end of a quoted word, empty words.
TEST(CommandLine, JoinedWordsSplitBackIntoThemselves) {
  const std::vector<std::vector<std::string>> cases = {
      {"HubFWUpdate", "/u"},         {"C:\\Program Files\\st\\HubFWUpdate.exe", "/u", "/HMD"},
      {"prog", "a b", "", "\t"},     {"prog", "say \"hi\"", "\\\"", "a\\b", "end\\", "two\\\\ x\\"},
      {"prog", "\"\"", "\\\\\"a b"}, {"prog"},
  };
  for (const auto& words : cases) {
    std::string line = platform::JoinCommandLine(words);
    EXPECT_EQ(platform::SplitCommandLine(line.c_str()), words) << line;
  }
  EXPECT_EQ(platform::JoinCommandLine({"prog", "/u", "a b"}), "prog /u \"a b\"");
  EXPECT_TRUE(platform::SplitCommandLine(nullptr).empty());
}

TEST(RunningProgram, ItsFileItsWordsAndNoVersionResource) {
  std::string program = platform::ProgramFile();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.front(), '/');
  EXPECT_EQ(program.substr(program.rfind('/') + 1), "unit_platform");
  EXPECT_EQ(platform::ProgramFolder(), program.substr(0, program.rfind('/')));
  std::string line;
  std::vector<std::string> words;
  platform::ProcessCommandLine(line, words);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0].substr(words[0].rfind('/') + 1), "unit_platform");
  EXPECT_EQ(platform::SplitCommandLine(line.c_str()), words);
  std::string version = "unchanged";
  EXPECT_FALSE(platform::FileVersion(program, version));
}

// The lock is the process's for as long as it holds it: a second taker
// waits out its time and is told why; once it is given back the next one
// gets it at once. Locks on other files are apart.
TEST_F(TempDirTest, AHostFileLockIsHeldByOneAtATime) {
  std::string reason;
  platform::HostLock* first = platform::LockHostFile(Path("lock"), 0, reason);
  ASSERT_NE(first, nullptr) << reason;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::LockHostFile(Path("lock"), 100, reason), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(reason, "held by another process");
  platform::HostLock* other = platform::LockHostFile(Path("other"), 0, reason);
  EXPECT_NE(other, nullptr) << reason;
  platform::UnlockHostFile(other);
  platform::UnlockHostFile(first);
  platform::HostLock* second = platform::LockHostFile(Path("lock"), 0, reason);
  EXPECT_NE(second, nullptr) << reason;
  platform::UnlockHostFile(second);
  platform::UnlockHostFile(nullptr);
  // A folder that is not there: no lock, and the system's reason.
  EXPECT_EQ(platform::LockHostFile(Path("missing/lock"), 0, reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");
}

} // namespace
