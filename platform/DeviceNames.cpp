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

// The port numbers Windows maps: 1 to 9 and the superscript digits 1 to 3,
// as the platform may see them: UTF-8 (U+00B9, U+00B2, U+00B3) or the ANSI
// code page's single bytes (0xB9, 0xB2, 0xB3 in Windows-1252 and Latin-1).
bool IsPortNumber(const std::string& number) {
  static const char* const superscripts[] = {"\xB9",     "\xB2",     "\xB3",
                                             "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return true;
  for (const char* superscript : superscripts)
    if (number == superscript) return true;
  return false;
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
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
    return false;
  return IsPortNumber(base.substr(3));
}

} // namespace platform
