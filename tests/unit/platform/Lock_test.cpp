// The machine lock on the simulated Windows: one holder at a time, the
// holder's process and time told to the others, the lock gone with its
// process, and a machine folder that cannot hold the lock file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

using platformtest::MachineDir;
using platformtest::TempDirTest;

// A child process that takes the lock and holds it until killed.
class HoldingChild {
public:
  HoldingChild() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      platform::LockState state = platform::LockState::Held;
      platform::LockHolder holder;
      std::string reason;
      platform::MachineLock* lock = platform::TakeMachineLock(state, holder, reason);
      char owned = state == platform::LockState::Owned && lock ? 'y' : 'n';
      (void)!write(ready[1], &owned, 1);
      for (;;)
        pause();
    }
    close(ready[1]);
    char owned = 'n';
    owns_ = pid_ > 0 && read(ready[0], &owned, 1) == 1 && owned == 'y';
    close(ready[0]);
  }
  ~HoldingChild() { Kill(); }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  bool Owns() const { return owns_; }
  uint32_t Pid() const { return static_cast<uint32_t>(pid_); }
  // Ends it without letting go of anything itself: the system must.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  bool owns_ = false;
};

struct Taken {
  platform::LockState state = platform::LockState::Held;
  platform::LockHolder holder;
  std::string reason;
  platform::MachineLock* lock = nullptr;
};

Taken Take() {
  Taken t;
  t.lock = platform::TakeMachineLock(t.state, t.holder, t.reason);
  return t;
}

std::string LockFile() { return MachineDir() + "/HubFWUpdate.lock"; }

TEST_F(TempDirTest, AHeldLockNamesItsHolderAndIsNotTaken) {
  HoldingChild child;
  ASSERT_TRUE(child.Owns());

  Taken t = Take();

  EXPECT_EQ(t.state, platform::LockState::Held);
  EXPECT_EQ(t.lock, nullptr);
  EXPECT_EQ(t.holder.Pid, child.Pid());
  EXPECT_EQ(t.holder.Since.size(), 19u) << t.holder.Since; // "2025-01-31 08:15:02"
  platform::LockHolder tested;
  EXPECT_TRUE(platform::MachineLockHeld(tested));
  EXPECT_EQ(tested.Pid, child.Pid());
  EXPECT_EQ(tested.Since, t.holder.Since);
}

TEST_F(TempDirTest, TheLockGoesWithItsProcess) {
  HoldingChild child;
  ASSERT_TRUE(child.Owns());
  child.Kill();

  platform::LockHolder tested;
  EXPECT_FALSE(platform::MachineLockHeld(tested));
  Taken t = Take();
  EXPECT_EQ(t.state, platform::LockState::Owned);
  ASSERT_NE(t.lock, nullptr);
  // The file names the new holder, and is emptied when it lets go.
  EXPECT_NE(platformtest::ReadBytes(LockFile()).find("pid " + std::to_string(getpid()) + "\n"),
            std::string::npos);
  platform::ReleaseMachineLock(t.lock);
  EXPECT_EQ(platformtest::ReadBytes(LockFile()), "");
}

TEST_F(TempDirTest, NoLockFileMeansNoUpdateRunning) {
  platform::LockHolder tested;
  EXPECT_FALSE(platform::MachineLockHeld(tested));
  EXPECT_FALSE(fs::exists(LockFile())); // testing made none
}

TEST_F(TempDirTest, TheDriverToolsDoNotInheritTheLockFile) {
  Taken t = Take();
  ASSERT_EQ(t.state, platform::LockState::Owned);
  uint32_t code = 0;

  // grep finds no descriptor of the child that names the lock file.
  ASSERT_TRUE(
      platform::RunHidden("sh -c \"ls -l /proc/self/fd/ | grep -q HubFWUpdate.lock\"", code));

  EXPECT_EQ(code, 1u);
  platform::ReleaseMachineLock(t.lock);
}

// The machine folder cannot hold the lock file: the run goes on unlocked.
class UnlockedMachine : public TempDirTest {
protected:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(LockFile(), ec);
    if (fs::exists(MachineDir() + ".away")) fs::rename(MachineDir() + ".away", MachineDir());
    TempDirTest::TearDown();
  }
};

TEST_F(UnlockedMachine, WhenTheFolderIsMissing) {
  fs::rename(MachineDir(), MachineDir() + ".away");

  Taken t = Take();

  EXPECT_EQ(t.state, platform::LockState::Unlocked);
  EXPECT_EQ(t.lock, nullptr);
  EXPECT_NE(t.reason.find(LockFile()), std::string::npos) << t.reason;
  EXPECT_NE(t.reason.find("No such file"), std::string::npos) << t.reason;
}

TEST_F(UnlockedMachine, WhenAFolderStandsInTheWay) {
  fs::create_directory(LockFile());

  Taken t = Take();

  EXPECT_EQ(t.state, platform::LockState::Unlocked);
  EXPECT_EQ(t.lock, nullptr);
  EXPECT_FALSE(t.reason.empty());
}

// What stands under the lock file's name when a run comes: never written
// through, never waited on, and the run locked out (-4) as by a holder.
enum class InTheWay { LinkToFile, DanglingLink, Pipe, LinkToPipe };

struct InTheWayRow {
  const char* label;
  InTheWay entry;
  const char* reason; // in the reason the run is told
};

const InTheWayRow InTheWayRows[] = {
    {"linkToFile", InTheWay::LinkToFile, "symbolic link"},
    {"danglingLink", InTheWay::DanglingLink, "symbolic link"},
    {"pipe", InTheWay::Pipe, "no regular file"},
    {"linkToPipe", InTheWay::LinkToPipe, "symbolic link"},
};

class LockFileInTheWay : public TempDirTest, public testing::WithParamInterface<InTheWayRow> {
protected:
  void TearDown() override {
    std::error_code ec;
    fs::remove(LockFile(), ec);
    TempDirTest::TearDown();
  }
};

TEST_P(LockFileInTheWay, MeansHeldAndTouchesNothing) {
  const InTheWayRow& row = GetParam();
  std::string target = Path("target");
  switch (row.entry) {
  case InTheWay::LinkToFile:
    Write("target", "someone's data\n");
    ASSERT_EQ(symlink(target.c_str(), LockFile().c_str()), 0);
    break;
  case InTheWay::DanglingLink:
    ASSERT_EQ(symlink(target.c_str(), LockFile().c_str()), 0);
    break;
  case InTheWay::Pipe:
    ASSERT_EQ(mkfifo(LockFile().c_str(), 0666), 0);
    break;
  case InTheWay::LinkToPipe:
    ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
    ASSERT_EQ(symlink(target.c_str(), LockFile().c_str()), 0);
    break;
  }
  auto start = std::chrono::steady_clock::now();

  Taken t = Take();
  platform::LockHolder tested;
  bool held = platform::MachineLockHeld(tested);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(t.state, platform::LockState::Held);
  EXPECT_EQ(t.lock, nullptr);
  EXPECT_NE(t.reason.find(LockFile()), std::string::npos) << t.reason;
  EXPECT_NE(t.reason.find(row.reason), std::string::npos) << t.reason;
  EXPECT_TRUE(held);
  struct stat st {};
  if (row.entry == InTheWay::DanglingLink) {
    EXPECT_NE(lstat(target.c_str(), &st), 0); // no target made
  }
  if (row.entry == InTheWay::LinkToFile) {
    EXPECT_EQ(Read("target"), "someone's data\n");
  }
  if (row.entry == InTheWay::LinkToPipe) {
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, LockFileInTheWay, testing::ValuesIn(InTheWayRows),
                         [](const auto& tc) { return std::string(tc.param.label); });

// A lock file this run makes may be locked by every user of the machine,
// whatever the process's umask.
TEST_F(TempDirTest, ANewLockFileIsOpenToEveryUser) {
  mode_t previous = umask(077);
  Taken t = Take();
  umask(previous);

  ASSERT_EQ(t.state, platform::LockState::Owned);
  struct stat st {};
  ASSERT_EQ(stat(LockFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  platform::ReleaseMachineLock(t.lock);
}

} // namespace
