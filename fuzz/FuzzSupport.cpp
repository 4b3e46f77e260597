/*
 * Gives a fuzz harness its own temporary folder and clears leftovers between inputs. Enter makes
 * the folder once per process, points the simulator and the current directory at it and silences
 * stdout. FreshRun then resets the writers and removes earlier output files. The paths all derive
 * from one stored folder name, so Enter must come first.
 */
#include "fuzz/FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/Writers.h"
#include "platform/Platform.h"
#include "settings/Settings.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

// Enter constructs this static before it registers RemoveFolder, so at exit the handler runs while
// the string still exists.
std::string& FolderName() {
  static std::string folder;
  return folder;
}

void RemoveFolder() { testfiles::RemoveTree(FolderName()); }

} // namespace

void Enter(const char* harness) {
  if (!FolderName().empty()) return;
  FolderName() = testfiles::MakeTempDir(std::string("hubfw_fuzz_") + harness + "_");
  if (FolderName().empty()) {
    std::perror("fuzz: cannot make the working folder");
    std::exit(1);
  }
  // Without the clean-up at exit the folder is only left behind.
  if (std::atexit(RemoveFolder) != 0) std::perror("fuzz: the working folder stays");
  fs::create_directories(MachineFolder());
  setenv("HUBSIM_DIR", MachineFolder().c_str(), 1);
  if (chdir(FolderName().c_str()) != 0) {
    std::perror("fuzz: chdir");
    std::exit(1);
  }
  if (!std::freopen("/dev/null", "w", stdout)) std::exit(1);
  platform::Startup();
}

void FreshRun() {
  ResetWriters();
  FunctionType = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name == DebugLogName || name == "result.txt") fs::remove(entry.path(), ec);
  }
  // The error code keeps a failed removal from throwing; a journal that does not exist is no
  // error.
  fs::remove(fs::path(MachineFolder()) / "journal.jsonl", ec);
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  WriteFile(path, std::string(static_cast<const char*>(data), size));
}

void WriteFile(const std::string& path, const std::string& text) {
  // Aborting ends the run at once, so no input is tested against a missing or stale file.
  if (testfiles::WriteBytes((fs::path(Folder()) / path).string(), text)) return;
  std::perror("fuzz: cannot write a file of the working folder");
  std::abort();
}

const std::string& Folder() { return FolderName(); }

std::string MachineFolder() { return (fs::path(FolderName()) / "hubsim").string(); }

} // namespace fuzzsupport
