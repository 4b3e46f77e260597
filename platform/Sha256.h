// SHA-256 from the host's own provider: CNG (bcrypt) on Windows, libcrypto
// on POSIX. Built apart from the rest of platform/, as the library
// hubfw_sha256 that only HubFWCheck links, so that the updater imports
// nothing for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

// The digest of size bytes at data; false when the provider fails.
bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const Sha256Digest& digest);

} // namespace platform
