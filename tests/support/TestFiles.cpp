/*
 * Moves bytes between files, strings and shell commands for the tests. Where a failure is
 * reported, it comes back as an empty string, an empty list or false, not as an exception.
 * ReadJournal splits what ReadBytes returns, and Sha256Sum cuts the digest out of what
 * CommandOutput collects. ScopedEnv alone keeps state between calls: its constructor saves what
 * its destructor puts back.
 */
#include "TestFiles.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testfiles {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  const fs::path parent = fs::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty()) fs::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still turns the result false.
  out.close();
  return static_cast<bool>(out);
}

std::string MakeTempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer that ends in a zero
  // byte.
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return std::string();
  return std::string(buf.data());
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Lf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR right before an LF is dropped: CR CR LF becomes CR LF, and a lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moving on by one finds overlaps: "aa" stands twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a tail longer than
  // the text.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0x0F];
  }
  return hex;
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char block[4096];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
    out.append(block, got);
  static_cast<void>(pclose(pipe));
  return out;
}

std::string Sha256Sum(const std::string& path) {
  std::string out = CommandOutput("sha256sum -b '" + path + "'");
  return out.size() >= 64 ? out.substr(0, 64) : "";
}

std::vector<nlohmann::json> ReadJournal(const std::string& path) {
  std::vector<nlohmann::json> calls;
  std::istringstream in(ReadBytes(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) calls.push_back(nlohmann::json::parse(line, nullptr, false));
  return calls;
}

// had_ tells a variable that was set but empty from one that was not set. Only the pointer to the
// name is kept, so the name must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    old_ = old;
    had_ = true;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_, old_.c_str(), 1);
  else
    unsetenv(name_);
}

} // namespace testfiles
