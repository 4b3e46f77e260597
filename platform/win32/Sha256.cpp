// SHA-256 through the system's CryptoAPI (advapi32.dll, which the programs
// import for the registry already): the AES provider (PROV_RSA_AES), which
// holds CALG_SHA_256 on every Windows the programs support.
#include "platform/Sha256.h"

#include <windows.h>

#include <wincrypt.h>

namespace platform {

namespace {

// The provider's handles, released on every way out.
struct Provider {
  HCRYPTPROV Context = 0;
  HCRYPTHASH Hash = 0;
  ~Provider() {
    if (Hash) static_cast<void>(CryptDestroyHash(Hash));
    if (Context) static_cast<void>(CryptReleaseContext(Context, 0));
  }
};

bool Failed(const char* call, std::string& reason) {
  reason = std::string(call) + " failed (" + std::to_string(GetLastError()) + ")";
  return false;
}

} // namespace

bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest, std::string& reason) {
  Provider p;
  if (!CryptAcquireContextW(&p.Context, nullptr, nullptr, PROV_RSA_AES,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return Failed("CryptAcquireContext", reason);
  if (!CryptCreateHash(p.Context, CALG_SHA_256, 0, 0, &p.Hash))
    return Failed("CryptCreateHash", reason);
  // CryptHashData takes at most a DWORD's worth at a time.
  constexpr size_t Chunk = 1u << 30;
  for (size_t done = 0; done < size;) {
    size_t part = size - done < Chunk ? size - done : Chunk;
    if (!CryptHashData(p.Hash, data + done, static_cast<DWORD>(part), 0))
      return Failed("CryptHashData", reason);
    done += part;
  }
  DWORD length = static_cast<DWORD>(digest.size());
  if (!CryptGetHashParam(p.Hash, HP_HASHVAL, digest.data(), &length, 0))
    return Failed("CryptGetHashParam", reason);
  if (length != digest.size()) {
    reason = "CryptGetHashParam gave " + std::to_string(length) + " bytes";
    return false;
  }
  return true;
}

} // namespace platform
