// Fixture of the settings tests: the shared working folder fixture (a fresh
// temporary current directory, where each test writes Setting.ini byte for
// byte; the debug log read back from debug_UI.log; the console captured from
// standard output), with the settings tests' own helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/Context.h"
#include "tests/support/stage/StageFixture.h"

namespace settingstest {

class SettingsTest : public stagetest::WorkFolderTest {
protected:
  // debug_UI.log with every CR LF folded to LF; empty when it does not exist.
  std::string Log() const { return testfiles::Lf(DebugLog()); }
  bool LogExists() const { return DebugLogExists(); }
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
