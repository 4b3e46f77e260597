// Shared fixture of the firmware stage tests: a temporary working folder
// with Binfile/, the result file and the debug log; a context whose targets,
// hub chain and hubs each test sets; and the simulated machine folder whose
// bench.json each update test writes before it enumerates.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hub/HubContext.h"
#include "tests/support/ImageBuilder.h"

namespace fwtest {

// The simulated machine folder of this process (HUBSIM_DIR, set before the
// first library call and kept for the whole process).
const std::string& SimDir();

struct ChainNode {
  uint8_t depth;
  uint8_t port;
  std::string name;
};

class FirmwareTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Binfile/<name> with the image's bytes.
  void PutImage(const std::string& name, const imagebuilder::Image& image) const;
  // Any file or folder below the working folder.
  void PutFile(const std::string& rel, const std::string& bytes) const;
  void MakeDir(const std::string& rel) const;
  void RemoveBinfile() const;

  // One more target entry: VID:PID and its TarHeader.
  void AddTarget(uint16_t vid, uint16_t pid, uint16_t tarHeader);
  // The hub chain; HUBNumber becomes its length unless given.
  void SetChain(const std::vector<ChainNode>& nodes, int hubNumber = -1);

  // hubsim/bench.json for the next library call; the journal starts empty.
  void SetBench(const nlohmann::json& bench) const;
  // SetBench, then the enumeration that fills HubInfoList as start-up does.
  void Enumerate(const nlohmann::json& bench);
  // The simulator's journal, and only its QZ_UpdateISP calls.
  std::vector<nlohmann::json> Journal() const;
  std::vector<nlohmann::json> UpdateCalls() const;

  // The result file and the debug log of this test, as bytes.
  std::string Result() const;
  std::string DebugLog() const;

  void CaptureConsole();
  std::string Console();

  HubContext ctx{};

private:
  std::string dir_;
  std::string previousDir_;
  bool capturing_ = false;
};

// A hub record as the library would fill it.
HubInfo MakeHub(uint16_t vid, uint16_t pid, uint16_t fwVer, uint8_t hubType, uint8_t depth = 0,
                uint8_t port = 0);

// One hub of bench.json.
nlohmann::json BenchHub(uint16_t vid, uint16_t pid, uint16_t fwVer, int hubType, int depth = 0,
                        int port = 0);

// Text with every LF written as CR LF, as the writers store it.
std::string Crlf(const std::string& text);

// The image path that the program builds for a name in Binfile.
std::string ImagePath(const std::string& name);

} // namespace fwtest
