// GoogleTest fixtures shared by the unit tests of the program's stages.
//
// WorkFolderTest runs each test in a fresh temporary working folder, with
// the writers reset and the console switched on: Setting.ini, the result
// file and the debug log live there, and standard output can be captured,
// on a pseudo-terminal where the host has one, so that one capture gives
// both the text and its colours.
//
// StageTest adds what the hub and firmware stages need: the result file
// switched on, a context whose console is standard output, and the
// simulated machine folder (HUBSIM_DIR) whose bench.json each test writes
// before it calls the hub library, its registry holding the filter driver
// registered as on a prepared station.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/Context.h"
#include "tests/support/TestFiles.h"
#include "tests/support/stage/Terminal.h"

namespace stagetest {

using testfiles::Crlf;

class WorkFolderTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The working folder, and a path below it ('/' separators).
  const std::string& Dir() const { return dir_; }
  std::string PathOf(const std::string& rel) const;

  // Any file below the working folder, exactly these bytes; parents are made.
  void PutFile(const std::string& rel, const std::string& bytes) const;
  // Setting.ini in the working folder, byte for byte.
  void SetSettings(const std::string& text) const;
  void RemoveSettings() const;

  // The result file (result.txt) and the debug log of this test, as bytes;
  // empty when they do not exist.
  std::string Result() const;
  std::string DebugLog() const;
  bool DebugLogExists() const;

  // Starts capturing standard output; Console() or MarkedConsole() ends the
  // capture.
  void CaptureConsole();
  // The text without colour and screen codes, as a pipe or a file gets it.
  std::string Console();
  // The text with each colour and screen code as its mark (<0C>, <07>, <cls>,
  // ...; see Terminal.h). Compare it with Shown(expected).
  std::string MarkedConsole();
  // The marked text expected, as the last capture can show it: unchanged from
  // a pseudo-terminal, without its marks on a host that has none.
  std::string Shown(const std::string& marked) const;

private:
  std::string dir_;
  std::string previousDir_;
  bool capturing_ = false;
  bool onTerminal_ = false;
  TerminalCapture terminal_;
};

// The simulated machine folder of this process. HUBSIM_DIR is set to it
// before the first test runs and kept for the whole process, since the
// simulator and the platform resolve it once.
const std::string& SimDir();

class StageTest : public WorkFolderTest {
protected:
  void SetUp() override;

  // hubsim/bench.json for the next library call; the journal starts empty.
  void SetBench(const nlohmann::json& bench) const;
  // The simulator's journal: one object per call.
  std::vector<nlohmann::json> Journal() const;

  HubContext ctx{};
};

} // namespace stagetest
