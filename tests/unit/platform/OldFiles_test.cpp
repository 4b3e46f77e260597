// Removal of an earlier run's outputs: read-only files go, folders of the
// name are no file and stay, names match without regard to case, and a file
// that stays is reported with the system's reason.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

using platformtest::TempDirTest;

struct RemovalRow {
  const char* name;
  const char* onDisk; // the entry as it is on disk; null: none
  bool folder;        // the entry is a folder
  mode_t mode;        // permissions of a file
  bool gone;          // nothing of the name is left after the removal
};

const RemovalRow RemovalRows[] = {
    {"missing", nullptr, false, 0, true},
    {"plain", "UpdateFWResult.txt", false, 0644, true},
    {"readOnly", "UpdateFWResult.txt", false, 0444, true},
    {"otherCase", "updatefwresult.TXT", false, 0644, true},
    {"folder", "UpdateFWResult.txt", true, 0, false},
};

class OldFileRemoval : public TempDirTest, public testing::WithParamInterface<RemovalRow> {};

TEST_P(OldFileRemoval, LeavesNoFileOfTheName) {
  const RemovalRow& row = GetParam();
  if (row.onDisk && row.folder) Write(std::string(row.onDisk) + "/inside", "x");
  if (row.onDisk && !row.folder) {
    Write(row.onDisk, "stale");
    ASSERT_EQ(chmod(Path(row.onDisk).c_str(), row.mode), 0);
  }
  std::string reason;

  EXPECT_TRUE(platform::RemoveOldFile("UpdateFWResult.txt", reason)) << reason;

  EXPECT_TRUE(reason.empty()) << reason;
  if (row.onDisk) {
    EXPECT_EQ(fs::exists(Path(row.onDisk)), !row.gone);
  }
  if (row.folder) {
    EXPECT_EQ(Read(std::string(row.onDisk) + "/inside"), "x");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, OldFileRemoval, testing::ValuesIn(RemovalRows),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(TempDirTest, AFileThatStaysIsReportedWithTheReason) {
  if (geteuid() == 0) GTEST_SKIP() << "a folder without write permission does not stop root";
  Write("locked/Result.txt", "stale");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0555), 0);
  std::string reason;

  bool gone = platform::RemoveOldFile("locked\\Result.txt", reason);

  chmod(Path("locked").c_str(), 0755);
  EXPECT_FALSE(gone);
  EXPECT_EQ(reason, "Permission denied");
  EXPECT_EQ(Read("locked/Result.txt"), "stale");
}

} // namespace
