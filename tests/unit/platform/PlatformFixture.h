// Shared pieces of the platform tests: the simulated machine folder of the
// test process, a temporary working folder per test, and capture of the
// standard streams at the descriptor level (to a pipe or a pseudo-terminal).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/TestFiles.h"

namespace platformtest {

// The simulated machine folder of this process. HUBSIM_DIR is set to a
// relative name before the first platform call and the platform resolves it
// once, so it stays this absolute folder whatever the current directory.
const std::string& MachineDir();

// Host files through the tests' shared helpers.
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Each test runs in a fresh temporary folder made current; the machine
// folder is emptied before each test.
class TempDirTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& bytes) const {
    WriteBytes(Path(rel), bytes);
  }
  std::string Read(const std::string& rel) const { return ReadBytes(Path(rel)); }

private:
  std::string dir_;
  std::string previousDir_;
};

// What fn wrote to standard output while it was a pipe.
std::string StdoutToPipe(const std::function<void()>& fn);
// Runs fn with standard input replaced by a pipe holding input, its writing
// end closed (so input is followed by end of file).
void WithStdinFrom(const std::string& input, const std::function<void()>& fn);
// Runs fn with standard input closed.
void WithStdinClosed(const std::function<void()>& fn);

} // namespace platformtest
