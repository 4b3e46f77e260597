// Command lines as the Windows C runtime splits them, built for both hosts:
// the simulated Windows starts its processes from them, and the recording
// library keeps a run's arguments as the program received them.
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: up to the first blank outside quotes; quotes only group,
// backslashes are plain characters.
const char* SplitProgramName(const char* p, std::string& word) {
  bool quoted = false;
  for (; *p && (quoted || !IsBlank(*p)); ++p) {
    if (*p == '"')
      quoted = !quoted;
    else
      word += *p;
  }
  return p;
}

// One argument: 2n backslashes before a quote give n backslashes and the
// quote toggles the quoted span; 2n+1 give n and a literal quote; other
// backslashes are plain; "" inside a quoted span is a literal quote.
const char* SplitArgument(const char* p, std::string& word) {
  bool quoted = false;
  while (*p && (quoted || !IsBlank(*p))) {
    if (*p == '\\') {
      size_t n = 0;
      while (*p == '\\')
        ++n, ++p;
      if (*p == '"') {
        word.append(n / 2, '\\');
        if (n % 2) word += '"', ++p;
      } else {
        word.append(n, '\\');
      }
    } else if (*p == '"') {
      if (quoted && p[1] == '"') {
        word += '"';
        p += 2;
      } else {
        quoted = !quoted;
        ++p;
      }
    } else {
      word += *p++;
    }
  }
  return p;
}

// One argument quoted so that SplitArgument gives it back: backslashes are
// doubled only where a quote follows them.
std::string QuotedArgument(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

} // namespace

std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> words;
  if (!line) return words;
  const char* p = line;
  while (IsBlank(*p))
    ++p;
  if (!*p) return words;
  words.emplace_back();
  p = SplitProgramName(p, words.back());
  for (;;) {
    while (IsBlank(*p))
      ++p;
    if (!*p) break;
    words.emplace_back();
    p = SplitArgument(p, words.back());
  }
  return words;
}

std::string JoinCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    // The program name takes no escapes: quotes around it only group.
    bool plain = !words[i].empty() && words[i].find_first_of(" \t") == std::string::npos;
    line += i > 0 ? QuotedArgument(words[i]) : plain ? words[i] : "\"" + words[i] + "\"";
  }
  return line;
}

} // namespace platform
