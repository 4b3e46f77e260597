// SHA-256 through the system's cryptography provider (CNG, bcrypt.dll). The
// hash object's buffer is the caller's, as Windows Vista requires.
#include "platform/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

namespace platform {

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The provider's handles, closed on every way out.
struct Provider {
  BCRYPT_ALG_HANDLE Algorithm = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  ~Provider() {
    if (Hash) static_cast<void>(BCryptDestroyHash(Hash));
    if (Algorithm) static_cast<void>(BCryptCloseAlgorithmProvider(Algorithm, 0));
  }
};

} // namespace

bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest) {
  Provider p;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&p.Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return false;
  DWORD objectSize = 0;
  ULONG got = 0;
  if (!Succeeded(BCryptGetProperty(p.Algorithm, BCRYPT_OBJECT_LENGTH,
                                   reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize, &got,
                                   0)))
    return false;
  std::vector<UCHAR> object(objectSize);
  if (!Succeeded(BCryptCreateHash(p.Algorithm, &p.Hash, object.data(), objectSize, nullptr, 0, 0)))
    return false;
  // BCryptHashData takes at most a ULONG's worth at a time.
  constexpr size_t Chunk = 1u << 30;
  for (size_t done = 0; done < size;) {
    size_t part = size - done < Chunk ? size - done : Chunk;
    if (!Succeeded(
            BCryptHashData(p.Hash, const_cast<PUCHAR>(data + done), static_cast<ULONG>(part), 0)))
      return false;
    done += part;
  }
  return Succeeded(BCryptFinishHash(p.Hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
}

} // namespace platform
