/*
 * Builds the JSON hub records that tests put on their simulated bench, and dumps a target table's
 * memory as hexadecimal, in stored byte order and with unused entries included.
 */
#include "HubFixture.h"

#include <cstdint>
#include <vector>

#include "tests/support/TestFiles.h"

namespace hubtest {

nlohmann::json BenchHub(const std::string& vid, const std::string& pid, const std::string& fwVer,
                        int hubType) {
  return {{"vid", vid}, {"pid", pid}, {"fwVer", fwVer}, {"hubType", hubType}};
}

std::string TableHex(const TargetIdTable& table) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&table);
  return testfiles::Hex(std::vector<uint8_t>(bytes, bytes + sizeof table));
}

} // namespace hubtest
