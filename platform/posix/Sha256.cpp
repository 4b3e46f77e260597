// SHA-256 through libcrypto's digest interface (Debian's libssl-dev).
#include "platform/Sha256.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace platform {

bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest, std::string& reason) {
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) == 1 &&
      length == digest.size())
    return true;
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  reason = std::string("EVP_Digest failed: ") + text;
  return false;
}

} // namespace platform
