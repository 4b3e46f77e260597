// Shared fixture of the settings tests: each test runs in a fresh temporary
// current directory, where it writes Setting.ini byte for byte; the debug
// log is switched on and read back from debug_UI.log, and the console is
// captured from standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "hub/HubContext.h"

namespace settingstest {

class SettingsTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Setting.ini in the current directory, exactly these bytes.
  void SetSettings(const std::string& bytes) const;
  void RemoveSettings() const;
  // debug_UI.log with every CR LF folded to LF; empty when it does not exist.
  std::string Log() const;
  bool LogExists() const;

  // Starts capturing standard output; Console() ends the capture.
  void CaptureConsole();
  std::string Console();

private:
  std::filesystem::path dir_;
  std::filesystem::path previousDir_;
  bool capturing_ = false;
};

// One hub chain node as plain values, for comparisons.
struct Node {
  int Depth;
  int Port;
  std::string Name;
  bool operator==(const Node&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Node& node);

std::vector<Node> ChainOf(const AppSettings& settings);

// A HubInfo with the three fields the matching reads.
HubInfo MakeHub(uint16_t vid, uint16_t pid, uint16_t fwVer);

} // namespace settingstest
