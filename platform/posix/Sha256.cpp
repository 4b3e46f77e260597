// SHA-256 through libcrypto (Debian's libssl-dev). The digest's own calls
// (SHA256_Init, _Update, _Final), which OpenSSL 3 keeps as deprecated: the
// EVP interface fetches its implementation from a provider that it loads at
// the process's first digest, which costs about a millisecond, more than the
// digests of a station's written images. The same assembly does the work.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/Sha256.h"

#include <openssl/sha.h>

namespace platform {

bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest, std::string& reason) {
  SHA256_CTX context;
  if (SHA256_Init(&context) != 1) {
    reason = "SHA256_Init failed";
    return false;
  }
  if (SHA256_Update(&context, data, size) != 1) {
    reason = "SHA256_Update failed";
    return false;
  }
  if (SHA256_Final(digest.data(), &context) != 1) {
    reason = "SHA256_Final failed";
    return false;
  }
  return true;
}

} // namespace platform
