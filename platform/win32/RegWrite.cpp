// Writing a raw registry value (the test tools edit the filter list with it).
#include <windows.h>

#include <string>

#include "platform/Platform.h"

namespace platform {

namespace {

// Each byte becomes one wide character of the same value, through unsigned char so that 0xE9 gives
// 0x00E9 and is not sign-extended to 0xFFE9.
std::wstring Widen(const char* text) {
  std::wstring out;
  for (const char* p = text; *p; ++p)
    out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

} // namespace

bool RegWriteValue(RegRoot root, const char* key, const char* value,
                   const std::vector<uint8_t>& data, RegType type) {
  HKEY rootKey = root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY handle = nullptr;
  // This opens the key or creates it when it is missing.
  if (RegCreateKeyExW(rootKey, Widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return false;
  // The bytes are stored unconverted, so string data must already be UTF-16 with its terminator.
  LONG rc = RegSetValueExW(handle, Widen(value).c_str(), 0, static_cast<DWORD>(type),
                           data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

} // namespace platform
