// Fixture of the firmware stage tests: the shared stage fixture (a temporary
// working folder for the result file and the debug log, a context, and the
// simulated machine folder whose bench.json each update test writes before
// it enumerates), with Binfile/ and helpers that set the context's targets,
// hub chain and hubs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "core/Context.h"
#include "firmware/Firmware.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/stage/StageFixture.h"

// A failing case names the status, not its byte.
void PrintTo(BinFileStatus status, std::ostream* os);
void PrintTo(ReportResult result, std::ostream* os);

namespace fwtest {

using stagetest::Crlf;
using stagetest::SimDir;

struct ChainNode {
  uint8_t depth;
  uint8_t port;
  std::string name;
};

class FirmwareTest : public stagetest::StageTest {
protected:
  // The stage fixture, and an empty Binfile/ in the working folder.
  void SetUp() override;

  // Binfile/<name> with the image's bytes.
  void PutImage(const std::string& name, const imagebuilder::Image& image) const;
  // Any folder below the working folder (files: PutFile).
  void MakeDir(const std::string& rel) const;
  void RemoveBinfile() const;

  // One more target entry: VID:PID and its TarHeader.
  void AddTarget(uint16_t vid, uint16_t pid, uint16_t tarHeader);
  // The hub chain; HUBNumber becomes its length unless given.
  void SetChain(const std::vector<ChainNode>& nodes, int hubNumber = -1);

  // SetBench, then the enumeration that fills HubInfoList as start-up does.
  void Enumerate(const nlohmann::json& bench);
  // Only the QZ_UpdateISP calls of the simulator's journal.
  std::vector<nlohmann::json> UpdateCalls() const;
};

// The update's fixture on type-10 hubs (5A3C:0601, target header 0x0531):
// their 0x0531 images are always at the same level when FWCompare is on.
class Type10Test : public FirmwareTest {
protected:
  static constexpr uint16_t Vid = 0x5A3C;
  static constexpr uint16_t Pid = 0x0601;
  // FirmwareTest's, and the target entry of the hubs.
  void SetUp() override;
  // One type-10 hub of bench.json at 0100, and what its write returns.
  static nlohmann::json Hub10(int depth = 0, int port = 0, int updateResult = 0);
};

// A hub record as the library would fill it.
HubInfo MakeHub(uint16_t vid, uint16_t pid, uint16_t fwVer, uint8_t hubType, uint8_t depth = 0,
                uint8_t port = 0);

// One hub of bench.json.
nlohmann::json BenchHub(uint16_t vid, uint16_t pid, uint16_t fwVer, int hubType, int depth = 0,
                        int port = 0);

// The image path that the program builds for a name in Binfile.
std::string ImagePath(const std::string& name);

} // namespace fwtest
