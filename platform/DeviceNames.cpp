// The names Windows maps to devices, one rule for both hosts: an image whose
// name is CON or COM1.BIN is refused by its name on either build, before
// anything opens it (opening a port has effects).
#include <cctype>
#include <cstring>
#include <string>

#include "platform/Platform.h"

namespace platform {

namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

} // namespace

bool IsDeviceName(const char* path) {
  if (!path) return false;
  // The last component: after the last separator, or after a drive ("C:CON").
  const char* name = path[0] != '\0' && path[1] == ':' ? path + 2 : path;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  // The base name ends at the first dot or colon; blanks before it do not count.
  std::string base(name, std::strcspn(name, ".:"));
  while (!base.empty() && base.back() == ' ')
    base.pop_back();
  base = Upper(base);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

} // namespace platform
