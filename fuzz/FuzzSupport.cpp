#include "fuzz/FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/App.h"
#include "core/Writers.h"
#include "platform/Platform.h"
#include "settings/Settings.h"

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

std::string& FolderName() {
  static std::string folder;
  return folder;
}

void RemoveFolder() {
  std::error_code ec;
  if (!FolderName().empty()) fs::remove_all(FolderName(), ec);
}

} // namespace

void Enter(const char* harness) {
  if (!FolderName().empty()) return;
  std::string pattern =
      (fs::temp_directory_path() / (std::string("hubfw_fuzz_") + harness + "_XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    std::perror("fuzz: mkdtemp");
    std::exit(1);
  }
  FolderName() = pattern;
  std::atexit(RemoveFolder);
  fs::create_directories(MachineFolder());
  setenv("HUBSIM_DIR", MachineFolder().c_str(), 1);
  if (chdir(pattern.c_str()) != 0) {
    std::perror("fuzz: chdir");
    std::exit(1);
  }
  if (!std::freopen("/dev/null", "w", stdout)) std::exit(1);
  platform::Startup();
}

void FreshRun() {
  ResetWriters();
  FunctionType = 0;
  Win7OrLater = false;
  Win8OrLater = false;
  Win10 = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name == DebugLogName || name == "result.txt") fs::remove(entry.path(), ec);
  }
  fs::remove(fs::path(MachineFolder()) / "journal.jsonl", ec);
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  fs::path full = fs::path(Folder()) / path;
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  std::FILE* f = std::fopen(full.c_str(), "wb");
  if (!f) {
    std::perror("fuzz: cannot write a file of the working folder");
    std::abort();
  }
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, text.data(), text.size());
}

const std::string& Folder() { return FolderName(); }

std::string MachineFolder() { return (fs::path(FolderName()) / "hubsim").string(); }

} // namespace fuzzsupport
