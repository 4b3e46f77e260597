/*
 * Gives each test a temporary current directory and a console capture, and undoes both in
 * TearDown. Files are addressed relative to that folder through PathOf. A capture prefers the
 * pseudo-terminal and falls back to the test library's own; onTerminal_ records which, and later
 * calls follow it.
 */
#include <filesystem>

#include "StageFixture.h"
#include "core/Writers.h"

namespace fs = std::filesystem;

namespace stagetest {

void WorkFolderTest::SetUp() {
  ResetWriters();
  previousDir_ = fs::current_path().string();
  dir_ = testfiles::MakeTempDir("hubfw_unit_run_");
  ASSERT_FALSE(dir_.empty());
  fs::current_path(dir_);
  PrintshowMsg = true;
}

void WorkFolderTest::TearDown() {
  // A test that ended with a capture open would otherwise leave standard output redirected for the
  // next one.
  if (capturing_) (void)Console();
  ResetWriters();
  // Left before it is deleted, so that the process does not stay in a removed directory.
  fs::current_path(previousDir_);
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string WorkFolderTest::PathOf(const std::string& rel) const {
  return (fs::path(dir_) / rel).string();
}

void WorkFolderTest::PutFile(const std::string& rel, const std::string& bytes) const {
  testfiles::WriteBytes(PathOf(rel), bytes);
}

void WorkFolderTest::SetSettings(const std::string& text) const { PutFile("Setting.ini", text); }

void WorkFolderTest::RemoveSettings() const {
  std::error_code ec;
  fs::remove(PathOf("Setting.ini"), ec);
}

std::string WorkFolderTest::Result() const { return testfiles::ReadBytes(PathOf("result.txt")); }

std::string WorkFolderTest::DebugLog() const { return testfiles::ReadBytes(PathOf(DebugLogName)); }

bool WorkFolderTest::DebugLogExists() const { return fs::exists(PathOf(DebugLogName)); }

void WorkFolderTest::CaptureConsole() {
  onTerminal_ = terminal_.Start();
  if (!onTerminal_) testing::internal::CaptureStdout();
  capturing_ = true;
}

std::string WorkFolderTest::Console() {
  capturing_ = false;
  if (onTerminal_) return WithoutCodes(terminal_.Stop());
  return testing::internal::GetCapturedStdout();
}

std::string WorkFolderTest::MarkedConsole() {
  capturing_ = false;
  if (onTerminal_) return Marked(terminal_.Stop());
  return testing::internal::GetCapturedStdout();
}

// Call it after CaptureConsole: onTerminal_ outlives the capture, and without a terminal the
// expected text loses its marks.
std::string WorkFolderTest::Shown(const std::string& marked) const {
  return onTerminal_ ? marked : Unmarked(marked);
}

} // namespace stagetest
