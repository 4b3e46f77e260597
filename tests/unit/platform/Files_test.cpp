// Windows paths on the simulated file system: separators, lookup without
// regard to case, wildcard search and its order, the current directory.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace {

using platformtest::TempDirTest;

class FilesTest : public TempDirTest {
protected:
  // The contents of the file the platform opens for path; "<null>" when none.
  static std::string Contents(const std::string& path) {
    std::FILE* f = platform::OpenFile(path.c_str(), "rb");
    if (!f) return "<null>";
    std::string out;
    int c;
    while ((c = std::fgetc(f)) != EOF)
      out += static_cast<char>(c);
    (void)std::fclose(f);
    return out;
  }

  // Every name a search yields, in order; {"<null>"} when it cannot start.
  static std::vector<std::string> Search(const std::string& pattern) {
    std::string name;
    platform::FindState* search = platform::FindFirst(pattern.c_str(), name);
    if (!search) return {"<null>"};
    std::vector<std::string> names{name};
    while (platform::FindNext(search, name))
      names.push_back(name);
    EXPECT_FALSE(platform::FindNext(search, name)) << "a finished search stays finished";
    platform::FindEnd(search);
    return names;
  }
};

TEST_F(FilesTest, OpensWindowsPathsWithoutRegardToCase) {
  Write("Binfile/Hub_A.bin", "A");
  Write("Binfile/Sub Dir/Deep.BIN", "D");
  struct Case {
    std::string path;
    std::string contents;
  } cases[] = {
      {".\\Binfile\\\\Hub_A.bin", "A"},       // as the image scan builds it
      {".\\BINFILE\\\\HUB_A.BIN", "A"},       // every component in another case
      {"binfile\\hub_a.bin", "A"},            // no leading dot
      {"./Binfile/Hub_A.bin", "A"},           // host separators pass too
      {".\\binfile\\sub dir\\deep.bin", "D"}, // a space inside a component
      {"Binfile\\..\\Binfile\\Hub_A.bin", "A"},
      {".\\Binfile\\\\Hub_B.bin", "<null>"}, // missing
      {".\\Binfile", "<null>"},              // a folder is no file
      {"", "<null>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Contents(c.path), c.contents) << c.path;
  // An absolute start directory with a Windows tail, as the driver paths are built.
  EXPECT_EQ(Contents(Dir() + "\\binfile\\HUB_a.bin"), "A");
}

TEST_F(FilesTest, NameAsWrittenWinsOverOtherCase) {
  Write("same.txt", "lower");
  Write("Same.txt", "capital");
  EXPECT_EQ(Contents("same.txt"), "lower");
  EXPECT_EQ(Contents("Same.txt"), "capital");
  // Neither as written: the smallest name, whatever the folder's order.
  EXPECT_EQ(Contents("SAME.TXT"), "capital");
}

TEST_F(FilesTest, CreatesFilesInsideFolderOfAnotherCase) {
  Write("Binfile/keep", "");
  std::FILE* f = platform::OpenFile(".\\BINFILE\\New.txt", "wb");
  ASSERT_NE(f, nullptr);
  (void)std::fputs("new", f);
  (void)std::fclose(f);
  EXPECT_EQ(Read("Binfile/New.txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(Path("BINFILE")));

  // An existing file of another case is the one appended to.
  f = platform::OpenFile("NEW.TXT", "ab");
  EXPECT_NE(f, nullptr);
  if (f) (void)std::fclose(f);
  f = platform::OpenFile("binfile\\NEW.TXT", "ab");
  ASSERT_NE(f, nullptr);
  (void)std::fputs("+", f);
  (void)std::fclose(f);
  EXPECT_EQ(Read("Binfile/New.txt"), "new+");
}

TEST_F(FilesTest, AppendsThroughAPathResolvedOnce) {
  Write("Logs/Run.LOG", "old\n");
  const std::string resolved = platform::ResolvePath(".\\logs\\run.log");
  EXPECT_EQ(resolved, "./Logs/Run.LOG") << "relative, in the case found on disk";
  platform::AppendResult r = platform::AppendToFile(resolved, "a\0b", 3);
  EXPECT_TRUE(r.opened && r.written) << r.error;
  EXPECT_EQ(r.error, 0);
  r = platform::AppendToFile(resolved, "", 0);
  EXPECT_TRUE(r.opened && r.written) << r.error;
  EXPECT_EQ(Read("Logs/Run.LOG"), std::string("old\na\0b", 7));

  // Created when missing; a name that is not there stays as written.
  const std::string fresh = platform::ResolvePath("New.txt");
  EXPECT_EQ(fresh, "New.txt");
  EXPECT_TRUE(platform::AppendToFile(fresh, "1", 1).written);
  EXPECT_TRUE(platform::AppendToFile(fresh, "2", 1).written);
  EXPECT_EQ(Read("New.txt"), "12");
}

struct AppendFailure {
  const char* name;
  const char* path; // a Windows path, resolved first
  bool opened;
  int error;
};

const AppendFailure AppendFailures[] = {
    {"folderOfThatName", "Logs", false, EACCES}, // as Windows refuses a folder
    {"missingFolder", "Gone\\x.log", false, ENOENT},
    {"noName", "", false, ENOENT},
    {"fullDevice", "/dev/full", true, ENOSPC},
};

class AppendFails : public FilesTest, public testing::WithParamInterface<AppendFailure> {};

TEST_P(AppendFails, WithTheSystemsReason) {
  const AppendFailure& c = GetParam();
  std::filesystem::create_directory(Path("Logs"));
  if (c.opened && !std::filesystem::exists(c.path)) GTEST_SKIP() << c.path << " is missing";
  platform::AppendResult r = platform::AppendToFile(platform::ResolvePath(c.path), "x", 1);
  EXPECT_EQ(r.opened, c.opened);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.error, c.error) << std::strerror(r.error);
  EXPECT_TRUE(std::filesystem::is_directory(Path("Logs")));
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendFails, testing::ValuesIn(AppendFailures),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(FilesTest, ChangingTheCurrentDirectoryIsCounted) {
  std::filesystem::create_directory(Path("Driver"));
  unsigned before = platform::CurrentDirGeneration();
  EXPECT_FALSE(platform::SetCurrentDir("Missing"));
  EXPECT_EQ(platform::CurrentDirGeneration(), before) << "a failed change changes nothing";
  ASSERT_TRUE(platform::SetCurrentDir("driver"));
  EXPECT_NE(platform::CurrentDirGeneration(), before);
}

TEST_F(FilesTest, RemovesFilesOnly) {
  Write("Binfile/Old.log", "x");
  EXPECT_TRUE(platform::RemoveFile(".\\binfile\\OLD.LOG"));
  EXPECT_FALSE(std::filesystem::exists(Path("Binfile/Old.log")));
  EXPECT_FALSE(platform::RemoveFile(".\\binfile\\OLD.LOG")) << "already gone";
  EXPECT_FALSE(platform::RemoveFile("Binfile")) << "a folder is not deleted";
  EXPECT_TRUE(std::filesystem::is_directory(Path("Binfile")));
  EXPECT_FALSE(platform::RemoveFile(""));
}

TEST_F(FilesTest, SearchYieldsMatchesSortedByUpperCaseNames) {
  for (const char* name : {"b.BIN", "a.bin", "_c.BIN", "Ab.Bin", "d.txt", "e.BINX", "f.BI"})
    Write(std::string("Binfile/") + name, name);
  // Byte order would put "Ab.Bin" first and "_c.BIN" before "a.bin".
  EXPECT_EQ(Search(".\\Binfile\\*.BIN"),
            (std::vector<std::string>{"a.bin", "Ab.Bin", "b.BIN", "_c.BIN"}));
  EXPECT_EQ(Search(".\\BINFILE\\*.bin"),
            (std::vector<std::string>{"a.bin", "Ab.Bin", "b.BIN", "_c.BIN"}));
}

// Names that differ only in case come by bytes; digits, punctuation and
// bytes above 0x7F fall where their upper-cased byte values put them.
TEST_F(FilesTest, SearchOrderTiesAndNonLetters) {
  for (const char* name : {"b10.BIN", "B2.bin", "b1.BIN", "a.bin", "A.BIN", "a.BIN", "\xC3\xA9.BIN",
                           "Z.BIN", "_.BIN", "~.bin", "0.BIN", "[x].BIN"})
    Write(std::string("Binfile/") + name, name);
  EXPECT_EQ(
      Search(".\\Binfile\\*.BIN"),
      (std::vector<std::string>{"0.BIN", "A.BIN", "a.BIN", "a.bin", "b1.BIN", "b10.BIN", "B2.bin",
                                "Z.BIN", "[x].BIN", "_.BIN", "~.bin", "\xC3\xA9.BIN"}));
}

TEST_F(FilesTest, SearchWildcards) {
  for (const char* name : {"b.BIN", "a.bin", "_c.BIN", "Ab.Bin", "d.txt"})
    Write(std::string("Binfile/") + name, name);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {".\\Binfile\\?.BIN", {"a.bin", "b.BIN"}},
      {".\\Binfile\\??.bin", {"Ab.Bin", "_c.BIN"}},
      {".\\Binfile\\A*", {"a.bin", "Ab.Bin"}},
      // A trailing '*' also matches an empty rest of the name.
      {".\\Binfile\\d.txt*", {"d.txt"}},
      {".\\Binfile\\?.BIN**", {"a.bin", "b.BIN"}},
      {".\\Binfile\\*.bin*", {"a.bin", "Ab.Bin", "b.BIN", "_c.BIN"}},
      {".\\Binfile\\*C*", {"_c.BIN"}},
      {".\\Binfile\\*.TXT", {"d.txt"}},
      {".\\Binfile\\d.txt", {"d.txt"}},
      {".\\Binfile\\*.*N", {"a.bin", "Ab.Bin", "b.BIN", "_c.BIN"}},
      {".\\Binfile\\*.EXE", {"<null>"}}, // nothing matches: the search does not start
      {".\\Missing\\*.BIN", {"<null>"}}, // no folder
      {".\\Binfile\\", {"<null>"}},      // no name part
  };
  for (const Case& c : cases)
    EXPECT_EQ(Search(c.pattern), c.names) << c.pattern;
}

TEST_F(FilesTest, SearchWithoutFolderLooksInCurrentDirectory) {
  Write("Top.BIN", "");
  Write("Binfile/Other.BIN", "");
  EXPECT_EQ(Search("*.BIN"), (std::vector<std::string>{"Top.BIN"}));
  platform::FindEnd(nullptr); // harmless
}

// The search handle yields what the three calls yield, and a search that
// cannot start has no entry.
TEST_F(FilesTest, FolderSearchYieldsTheSearchEntries) {
  Write("Binfile/b.BIN", "");
  Write("Binfile/A.BIN", "");
  Write("Binfile/C.TXT", "");
  std::vector<std::string> names;
  for (platform::FolderSearch s(".\\Binfile\\*.BIN"); s.HasEntry(); s.Next())
    names.push_back(s.Name());
  EXPECT_EQ(Search(".\\Binfile\\*.BIN"), names);
  EXPECT_EQ((std::vector<std::string>{"A.BIN", "b.BIN"}), names);

  platform::FolderSearch none(".\\Binfile\\*.IMG");
  EXPECT_FALSE(none.Started());
  EXPECT_FALSE(none.HasEntry());
  EXPECT_FALSE(none.Next());
}

TEST_F(FilesTest, CurrentDirectoryFollowsWindowsPaths) {
  Write("Driver/x", "");
  std::string start;
  ASSERT_TRUE(platform::GetCurrentDir(start));
  EXPECT_EQ(start, std::filesystem::current_path().string());

  EXPECT_TRUE(platform::SetCurrentDir((start + "\\DRIVER").c_str()));
  std::string now;
  ASSERT_TRUE(platform::GetCurrentDir(now));
  EXPECT_EQ(now, start + "/Driver");

  EXPECT_TRUE(platform::SetCurrentDir(start.c_str()));
  EXPECT_FALSE(platform::SetCurrentDir(""));
  EXPECT_FALSE(platform::SetCurrentDir(".\\Missing"));
  ASSERT_TRUE(platform::GetCurrentDir(now));
  EXPECT_EQ(now, start);
}

TEST_F(FilesTest, CurrentDirectoryBeyondWindowsLimitFails) {
  // The Windows limit is 260 characters with the terminating zero.
  std::string prefix = Dir() + "/";
  std::string fits = prefix + std::string(259 - prefix.size(), 'f');
  std::string tooLong = prefix + std::string(260 - prefix.size(), 'l');
  ASSERT_EQ(mkdir(fits.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(tooLong.c_str(), 0777), 0);

  std::string got = "unchanged";
  ASSERT_TRUE(platform::SetCurrentDir(fits.c_str()));
  ASSERT_TRUE(platform::GetCurrentDir(got)) << "259 characters fit";
  EXPECT_EQ(got, fits);

  got = "unchanged";
  ASSERT_TRUE(platform::SetCurrentDir(tooLong.c_str()));
  EXPECT_FALSE(platform::GetCurrentDir(got)) << "260 characters do not";
  EXPECT_EQ(got, "unchanged");
}

} // namespace
