#include "core/Writers.h"

#include <cstdarg>
#include <cstdio>

#include "platform/Platform.h"

bool PrintshowMsg = false;
bool ResultFileEnabled = false;
std::string ResultFileName;

namespace {

bool DebugLogStarted = false;
bool ResultFileStarted = false;

HUBFW_PRINTF(1, 0) std::string FormatV(const char* format, va_list args) {
  char buffer[MaxMessage + 1];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  size_t len = static_cast<size_t>(n) < MaxMessage ? static_cast<size_t>(n) : MaxMessage;
  return std::string(buffer, len);
}

// Appends text with every LF written as CR LF; a CR already in the text stays.
void AppendText(const char* name, const std::string& text) {
  std::FILE* f = platform::OpenFile(name, "ab");
  if (!f) return;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  (void)std::fwrite(out.data(), 1, out.size(), f);
  (void)std::fclose(f);
}

void Write(bool& started, bool enabled, const char* name, const std::string& text) {
  if (!started) {
    started = true;
    if (enabled) {
      if (std::FILE* f = platform::OpenFile(name, "wb")) (void)std::fclose(f);
    } else if (*name) {
      platform::RemoveFile(name);
    }
  }
  if (enabled && *name) AppendText(name, text);
}

} // namespace

std::string FormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

void WriteDebugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  Write(DebugLogStarted, PrintshowMsg, DebugLogName, text);
}

void WriteResult(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  Write(ResultFileStarted, ResultFileEnabled, ResultFileName.c_str(), text);
}

void ResetWriters() {
  PrintshowMsg = false;
  ResultFileEnabled = false;
  ResultFileName.clear();
  DebugLogStarted = false;
  ResultFileStarted = false;
}
