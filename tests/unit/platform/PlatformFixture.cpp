/*
 * Gives a TempDirTest its own temporary current directory and an emptied machine folder, and lets
 * tests swap standard streams. The global environment runs before the tests and creates the root
 * that MachineDir() builds on, so the machine folder is one for the whole run. The stream helpers
 * put a pipe in place of a descriptor, or close it, run the callback and then restore the saved
 * descriptor.
 */
#include "PlatformFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/Platform.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace platformtest {

namespace {

std::string& Root() {
  static std::string root;
  return root;
}

// Sets HUBSIM_DIR to a relative name inside a fresh temporary folder, from
// that folder, and lets the platform resolve it; then goes back.
class MachineEnvironment : public testing::Environment {
public:
  void SetUp() override {
    Root() = testfiles::MakeTempDir("hubfw-platform-");
    ASSERT_FALSE(Root().empty());
    fs::create_directory(Root() + "/machine");
    std::string previous = fs::current_path();
    fs::current_path(Root());
    setenv("HUBSIM_DIR", "machine", 1);
    platform::Startup();
    fs::current_path(previous);
  }
  void TearDown() override { testfiles::RemoveTree(Root()); }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
testing::Environment* const Machine = testing::AddGlobalTestEnvironment(new MachineEnvironment);

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return out; // end of file, or EAGAIN/EIO once a terminal has nothing more
  }
}

// Runs fn with descriptor target in place of descriptor fd.
void WithDescriptor(int fd, int target, const std::function<void()>& fn) {
  (void)std::fflush(stdout);
  int saved = dup(fd);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(target, fd), 0);
  fn();
  (void)std::fflush(stdout);
  // Buffered output of fn has to be flushed by now, or it would go to the restored descriptor
  // instead of target.
  dup2(saved, fd);
  close(saved);
}

} // namespace

const std::string& MachineDir() {
  // Built once from Root() on the first call, so that call must come after the environment's
  // SetUp.
  static const std::string dir = Root() + "/machine";
  return dir;
}

void TempDirTest::SetUp() {
  dir_ = testfiles::MakeTempDir("hubfw-platform-case-");
  ASSERT_FALSE(dir_.empty());
  previousDir_ = fs::current_path();
  fs::current_path(dir_);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(MachineDir()))
    fs::remove_all(entry.path(), ec);
}

void TempDirTest::TearDown() {
  std::error_code ec;
  fs::current_path(previousDir_, ec);
  testfiles::RemoveTree(dir_);
}

std::string StdoutToPipe(const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  WithDescriptor(STDOUT_FILENO, fds[1], fn);
  // With a write end still open, ReadAll would never see the end. Reading starts only after fn
  // returns, so its output must fit in the pipe's buffer.
  close(fds[1]);
  std::string out = ReadAll(fds[0]);
  close(fds[0]);
  return out;
}

void WithStdinFrom(const std::string& input, const std::function<void()>& fn) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // Lets fn reach end of file after the input.
  close(fds[1]);
  WithDescriptor(STDIN_FILENO, fds[0], fn);
  close(fds[0]);
}

void WithStdinClosed(const std::function<void()>& fn) {
  (void)std::fflush(stdout);
  int saved = dup(STDIN_FILENO);
  close(STDIN_FILENO);
  fn();
  if (saved >= 0) {
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
}

} // namespace platformtest
