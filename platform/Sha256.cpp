// The digest's hexadecimal form, the same on both hosts, and the digest of
// a string of bytes in that form.
#include "platform/Sha256.h"

namespace platform {

bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest) {
  std::string reason;
  return Sha256(data, size, digest, reason);
}

std::string Sha256Hex(const Sha256Digest& digest) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (uint8_t byte : digest) {
    hex += Digits[byte >> 4];
    hex += Digits[byte & 0x0F];
  }
  return hex;
}

bool Sha256Hex(const std::string& bytes, std::string& hex, std::string& reason) {
  hex.clear();
  Sha256Digest digest{};
  if (!Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest, reason))
    return false;
  hex = Sha256Hex(digest);
  return true;
}

bool Sha256Hex(const std::string& bytes, std::string& hex) {
  std::string reason;
  return Sha256Hex(bytes, hex, reason);
}

} // namespace platform
