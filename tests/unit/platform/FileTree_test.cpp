// The support bundle's file pieces on the simulated Windows: the full path a
// path names (dots, separators, links and case resolved as far as it
// exists), a folder's entries and their kinds, and files written only when
// new.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/FileTree.h"

namespace {

using platformtest::TempDirTest;

class FileTree : public TempDirTest {
protected:
  // The test folder as the host resolves it (the temporary folder may be
  // reached through a link).
  std::string Real() const {
    char real[PATH_MAX];
    return realpath(Dir().c_str(), real) ? std::string(real) : Dir();
  }
};

struct FullPathCase {
  const char* label;
  const char* path; // relative to the test folder, which holds a/b/ and link -> a
  const char* full; // relative to the test folder as the host resolves it
};

void PrintTo(const FullPathCase& c, std::ostream* os) { *os << c.label; }

class FullPaths : public FileTree, public testing::WithParamInterface<FullPathCase> {};

TEST_P(FullPaths, ResolveAsFarAsThePathExists) {
  Write("a/b/file", "x");
  ASSERT_EQ(symlink(Path("a").c_str(), Path("link").c_str()), 0);
  const FullPathCase& c = GetParam();
  std::string want = Real() + (*c.full ? std::string("/") + c.full : std::string());
  EXPECT_EQ(platform::FullPath(c.path), want);
}

INSTANTIATE_TEST_SUITE_P(Paths, FullPaths,
                         testing::Values(FullPathCase{"dot", ".", ""},
                                         FullPathCase{"name", "a", "a"},
                                         FullPathCase{"trailingSeparator", "a/", "a"},
                                         FullPathCase{"trailingBackslashes", "a\\b\\\\", "a/b"},
                                         FullPathCase{"repeatedSeparators", "a//./b", "a/b"},
                                         FullPathCase{"upAndDown", "a/b/../b/file", "a/b/file"},
                                         FullPathCase{"otherCase", "A\\B", "a/b"},
                                         FullPathCase{"throughALink", "link/b", "a/b"},
                                         FullPathCase{"upFromALink", "link/b/..", "a"},
                                         FullPathCase{"newUnderALink", "link/new/x", "a/new/x"},
                                         FullPathCase{"newThenUp", "new/../a", "a"},
                                         FullPathCase{"newInOtherCaseFolder", "A/New", "a/New"}),
                         [](const auto& tc) { return std::string(tc.param.label); });

TEST_F(FileTree, AFullPathIsAbsoluteAndTheRootStaysTheRoot) {
  EXPECT_EQ(platform::FullPath("/"), "/");
  EXPECT_EQ(platform::FullPath("/.."), "/");
  EXPECT_EQ(platform::FullPath(""), "");
  EXPECT_EQ(platform::FullPath(Path("a/../a").c_str()), Real() + "/a");
}

TEST_F(FileTree, EntriesWithTheirKinds) {
  Write("f", "x");
  Write("d/inside", "");
  ASSERT_EQ(symlink(Path("f").c_str(), Path("toFile").c_str()), 0);
  ASSERT_EQ(symlink(Path("d").c_str(), Path("toFolder").c_str()), 0);
  ASSERT_EQ(symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder(".", entries));
  std::map<std::string, platform::EntryKind> kinds;
  for (const auto& e : entries)
    kinds[e.Name] = e.Kind;
  using K = platform::EntryKind;
  EXPECT_EQ(kinds, (std::map<std::string, K>{{"f", K::File},
                                             {"d", K::Folder},
                                             {"toFile", K::File},
                                             {"toFolder", K::Other},
                                             {"dangling", K::Other},
                                             {"pipe", K::Other}}));
  EXPECT_EQ(platform::KindOf("D\\INSIDE"), K::File);
  EXPECT_EQ(platform::KindOf("none"), K::None);
  EXPECT_FALSE(platform::ListFolder("f", entries));
  EXPECT_FALSE(platform::ListFolder("none", entries));
}

TEST_F(FileTree, ANewFileNeverReplacesOneThatIsThere) {
  std::string reason;
  ASSERT_TRUE(platform::WriteNewFile("new", std::string("a\0b", 3), reason)) << reason;
  EXPECT_EQ(Read("new"), std::string("a\0b", 3));
  Write("old", "kept");
  EXPECT_FALSE(platform::WriteNewFile("old", "other", reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(Read("old"), "kept");
  // The name as written, beside one that differs only in case.
  ASSERT_TRUE(platform::WriteNewFile("OLD", "upper", reason)) << reason;
  EXPECT_EQ(Read("OLD"), "upper");
  EXPECT_EQ(Read("old"), "kept");
  // Its folder is looked up as the program's paths are.
  Write("Sub/x", "");
  ASSERT_TRUE(platform::WriteNewFile("sub\\y", "in", reason)) << reason;
  EXPECT_EQ(Read("Sub/y"), "in");
}

TEST_F(FileTree, AFolderIsMadeOnceAndOnlyBelowOneThatIsThere) {
  std::string reason;
  ASSERT_TRUE(platform::MakeFolder("made", reason)) << reason;
  struct stat st {};
  ASSERT_EQ(stat(Path("made").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(platform::MakeFolder("made", reason));
  EXPECT_FALSE(reason.empty());
  reason.clear();
  EXPECT_FALSE(platform::MakeFolder("none/deeper", reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(stat(Path("none").c_str(), &st), 0);
}

} // namespace
