#include "core/Writers.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Platform.h"

bool PrintshowMsg = false;
bool ResultFileEnabled = false;
std::string ResultFileName;

namespace {

// One output file of the run. Its first failure is said once, on standard
// error; each later message is still tried (a folder that lets nothing in
// may let the next one in), but no failure is said again.
struct OutputFile {
  bool started = false;
  bool opened = false; // once opened in this run, it exists: a later open that fails is no creation
  bool said = false;   // a failure was said
};

OutputFile DebugLogFile;
OutputFile ResultFile;

HUBFW_PRINTF(1, 0) std::string FormatV(const char* format, va_list args) {
  char buffer[MaxMessage + 1];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  size_t len = static_cast<size_t>(n) < MaxMessage ? static_cast<size_t>(n) : MaxMessage;
  return std::string(buffer, len);
}

void Failed(OutputFile& file, const char* name, const char* what, int error) {
  if (file.said) return;
  file.said = true;
  (void)std::fflush(stdout);
  (void)std::fprintf(stderr, "%s cannot be %s: %s\n", name, what,
                     error ? std::strerror(error) : "unknown error");
}

// Appends text with every LF written as CR LF; a CR already in the text stays.
void AppendText(OutputFile& file, const char* name, const std::string& text) {
  errno = 0;
  std::FILE* f = platform::OpenFile(name, "ab");
  if (!f) {
    Failed(file, name, file.opened ? "opened" : "created", errno);
    return;
  }
  file.opened = true;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  errno = 0;
  bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  int error = errno;
  // The buffered bytes reach the file only at the close.
  if (std::fclose(f) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) Failed(file, name, "written", error);
}

void Write(OutputFile& file, bool enabled, const char* name, const std::string& text) {
  if (!*name) return;
  if (!file.started) {
    file.started = true;
    if (enabled) {
      errno = 0;
      std::FILE* f = platform::OpenFile(name, "wb");
      if (!f) {
        Failed(file, name, "created", errno);
      } else {
        file.opened = true;
        if (std::fclose(f) != 0) Failed(file, name, "written", errno);
      }
    } else {
      platform::RemoveFile(name);
    }
  }
  if (enabled) AppendText(file, name, text);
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
  Write(DebugLogFile, PrintshowMsg, DebugLogName, text);
}

void WriteResult(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  Write(ResultFile, ResultFileEnabled, ResultFileName.c_str(), text);
}

void ResetWriters() {
  PrintshowMsg = false;
  ResultFileEnabled = false;
  ResultFileName.clear();
  DebugLogFile = OutputFile{};
  ResultFile = OutputFile{};
}

void WritersOff() {
  PrintshowMsg = false;
  ResultFileEnabled = false;
  ResultFileName.clear();
  DebugLogFile = OutputFile{};
  ResultFile = OutputFile{};
  DebugLogFile.started = true;
  ResultFile.started = true;
}
