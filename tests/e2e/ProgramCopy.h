// The program and HubFWCheck copied into a temporary folder with the
// recording library as their hub library, for the end-to-end tests of the
// recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"

namespace programcopy {

inline std::string LibraryName() { return station::LibraryFile("QZRHubAPI"); }
inline std::string RealName() { return station::LibraryFile("QZRHubAPI.orig"); }
inline std::string Separator() { return station::UnderWine() ? "\\" : "/"; }
inline std::string Target() {
  const char* target = std::getenv("HUBFW_TARGET");
  return target ? target : "";
}
inline std::string CheckerFile() { return station::UnderWine() ? "HubFWCheck.exe" : "HubFWCheck"; }

// What is put beside the program copy as the real library.
enum class Real { Simulator, None, Partial, Recorder, Scribbling };

// A temporary folder with a copy of the program (and of HubFWCheck), the
// recorder as their hub library and, as the real library, the simulator (or
// what the case puts there instead).
class ProgramCopy {
public:
  explicit ProgramCopy(Real real = Real::Simulator) {
    namespace fs = std::filesystem;
    dir_ = testfiles::MakeTempDir("hubfw-recorder-");
    if (dir_.empty()) std::abort();
    std::string tools = station::ToolsDir();
    program_ = dir_ + "/" + fs::path(Target()).filename().string();
    Copy(Target(), program_);
    checker_ = dir_ + "/" + CheckerFile();
    Copy(tools + "/" + CheckerFile(), checker_);
    Copy(tools + "/recorder/" + LibraryName(), dir_ + "/" + LibraryName());
    if (real == Real::Simulator) Copy(tools + "/" + LibraryName(), dir_ + "/" + RealName());
    if (real == Real::Partial)
      Copy(tools + "/" + station::LibraryFile("PartialHubAPI"), dir_ + "/" + RealName());
    if (real == Real::Recorder) Copy(tools + "/recorder/" + LibraryName(), dir_ + "/" + RealName());
    if (real == Real::Scribbling)
      Copy(tools + "/" + station::LibraryFile("ScribblingHubAPI"), dir_ + "/" + RealName());
  }
  ~ProgramCopy() { testfiles::RemoveTree(dir_); }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::string& Dir() const { return dir_; }
  const std::string& Program() const { return program_; }
  const std::string& Checker() const { return checker_; }

private:
  static void Copy(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) ADD_FAILURE() << "cannot copy " << from << ": " << ec.message();
  }
  std::string dir_;
  std::string program_;
  std::string checker_;
};

} // namespace programcopy
