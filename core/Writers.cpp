#include "core/Writers.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/RunStatus.h"
#include "platform/Platform.h"

bool PrintshowMsg = false;
bool ResultFileEnabled = false;
std::string ResultFileName;

namespace {

// One output file of the run. Its first failure is said once, on standard
// error; each later message is still tried (a folder that lets nothing in
// may let the next one in), but no failure is said again.
struct OutputFile {
  bool off = false; // WritersOff: nothing is written, whatever the switches say later
  bool started = false;
  bool opened = false; // once opened in this run, it exists: a later open that fails is no creation
  bool said = false;   // a failure was said
  // The host path of the file, looked up once for the name it was resolved
  // for and again only when the name or the current directory changes: each
  // message then costs an open, a write and a close.
  std::string name;
  std::string path;
  unsigned dirGeneration = 0;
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

const std::string& PathOf(OutputFile& file, const char* name) {
  unsigned generation = platform::CurrentDirGeneration();
  if (file.path.empty() || file.name != name || file.dirGeneration != generation) {
    file.name = name;
    file.path = platform::ResolvePath(name);
    file.dirGeneration = generation;
  }
  return file.path;
}

// Appends text with every LF written as CR LF; a CR already in the text stays.
void AppendText(OutputFile& file, const char* name, const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  platform::AppendResult result =
      platform::AppendToFile(PathOf(file, name), out.data(), out.size());
  if (!result.opened) {
    Failed(file, name, file.opened ? "opened" : "created", result.error);
    return;
  }
  file.opened = true;
  if (!result.written) Failed(file, name, "written", result.error);
}

void Write(OutputFile& file, bool enabled, const char* name, const std::string& text) {
  if (file.off || !*name) return;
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
  // With the log off, only the first message has work to do (an earlier
  // run's log is removed): the rest are not even formatted.
  if (!PrintshowMsg && DebugLogFile.started) return;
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

void ResultFileSink::Add(int /*hub*/, const std::string& text) {
  Write(ResultFile, ResultFileEnabled, ResultFileName.c_str(), text);
}

std::string ReturnCodeText(int32_t status) { return FormatMessage("return code=%d\n", status); }

void ApiVersionMismatch(ResultSink& out) {
  out.Add(0,
          FormatMessage("APIVersion is not equal ToolVersion\nreturn code=%d\n", StatusApiVersion));
}

void ResetWriters() {
  PrintshowMsg = false;
  ResultFileEnabled = false;
  ResultFileName.clear();
  DebugLogFile = OutputFile{};
  ResultFile = OutputFile{};
}

void WritersOff() {
  ResetWriters();
  // Off for good: no later message deletes, truncates or appends to an
  // earlier run's file, even once a settings read switches the log on.
  DebugLogFile.off = true;
  ResultFile.off = true;
}
