// Shared fixture of the hub stage tests: a temporary working folder for the
// result file and the debug log, and a simulated machine folder whose
// bench.json each test writes before it enumerates.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hub/HubContext.h"

namespace hubtest {

// The simulated machine folder of this process (HUBSIM_DIR, set before the
// first library call and kept for the whole process).
const std::string& SimDir();

class HubStageTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // hubsim/bench.json for the next library call; the journal starts empty.
  void SetBench(const nlohmann::json& bench) const;
  // The simulator's journal: one object per call.
  std::vector<nlohmann::json> Journal() const;
  // Writes Setting.ini in the working folder, byte for byte.
  void SetSettings(const std::string& text) const;

  // The result file and the debug log of this test, as bytes.
  std::string Result() const;
  std::string DebugLog() const;

  // Starts capturing standard output; Console() ends the capture.
  void CaptureConsole();
  std::string Console();

  HubContext ctx{};

private:
  std::string dir_;
  std::string previousDir_;
  bool capturing_ = false;
};

// One hub of bench.json.
nlohmann::json BenchHub(const std::string& vid, const std::string& pid, const std::string& fwVer,
                        int hubType = 10);

// Text with every LF written as CR LF, as the writers store it.
std::string Crlf(const std::string& text);

// The 701 bytes of a target table as lower-case hexadecimal.
std::string TableHex(const TargetIdTable& table);

} // namespace hubtest
