#include "HubFixture.h"

#include <cstdint>

namespace hubtest {

nlohmann::json BenchHub(const std::string& vid, const std::string& pid, const std::string& fwVer,
                        int hubType) {
  return {{"vid", vid}, {"pid", pid}, {"fwVer", fwVer}, {"hubType", hubType}};
}

std::string TableHex(const TargetIdTable& table) {
  static const char digits[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const uint8_t*>(&table);
  std::string hex;
  for (size_t i = 0; i < sizeof table; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0xF];
  }
  return hex;
}

} // namespace hubtest
