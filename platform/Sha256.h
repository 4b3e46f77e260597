// SHA-256 from the host's own provider: CryptoAPI (advapi32, PROV_RSA_AES)
// on Windows, libcrypto on POSIX. Built apart from the rest of platform/, as
// the library hubfw_sha256 that both programs link (HubFWCheck for its
// images, the updater for its record), so that the updater imports no
// library for it that it did not import before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

// The largest file either program reads whole for its digest (64 MiB): the
// record's image hashes, the approval check, HubFWCheck's plan and bundle. A
// hub's flash image is far smaller; a larger file is not held in memory.
constexpr size_t MaxHashedFileSize = size_t{64} * 1024 * 1024;

// The digest of size bytes at data; false when the provider fails, with
// the call that failed and the system's reason in reason.
bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest, std::string& reason);
bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const Sha256Digest& digest);

// The digest of bytes, as Sha256Hex writes it, in hex; false (hex empty) when
// the provider fails, with its reason in reason.
bool Sha256Hex(const std::string& bytes, std::string& hex, std::string& reason);
bool Sha256Hex(const std::string& bytes, std::string& hex);

} // namespace platform
