// The running process as a recording names it, on Windows: its command line
// and the file version of a program's version resource. In a source of its
// own: only a module that calls FileVersion imports the version library.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

void ProcessCommandLine(std::string& line, std::vector<std::string>& words) {
  const char* text = GetCommandLineA();
  line = text ? text : "";
  words = SplitCommandLine(line.c_str());
}

bool FileVersion(const std::string& path, std::string& version) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return false;
  void* found = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", &found, &length) || !found ||
      length < sizeof(VS_FIXEDFILEINFO))
    return false;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
  if (fixed->dwSignature != 0xFEEF04BD) return false;
  version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
            std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
            std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
            std::to_string(LOWORD(fixed->dwFileVersionLS));
  return true;
}

} // namespace platform
