// The system's text for a Windows error code, shared by the platform's
// Windows files.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// "The specified module could not be found. (126)": the system's message
// without its line end, and the code.
inline std::string SystemReason(DWORD code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string reason = length && text ? std::string(text, length) : std::string("Unknown error.");
  if (text) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
    reason.pop_back();
  return reason + " (" + std::to_string(code) + ")";
}

} // namespace platform
