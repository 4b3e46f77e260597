// The machine lock on the simulated Windows: one holder at a time, the
// holder's process and time told to the others, the lock gone with its
// process, and a machine folder that cannot hold the lock file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace
