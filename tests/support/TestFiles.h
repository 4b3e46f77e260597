// Plain file and text helpers of the tests: byte-exact reads and writes,
// temporary folders, line ends, the simulator's journal and environment
// variables for a scope. No test framework here, so the example generator
// can link them too.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testfiles {

// The file's bytes; empty when it does not exist.
std::string ReadBytes(const std::string& path);
// Writes exactly these bytes, creating the parent folders; false when the
// file could not be written whole.
bool WriteBytes(const std::string& path, const std::string& bytes);

// The one way the tests make a temporary folder: a fresh folder in the
// system's temporary folder (TMPDIR, else /tmp), named prefix + six random
// characters; empty when it cannot be made.
std::string MakeTempDir(const std::string& prefix);
// Removes the folder and everything below it; nothing when it is missing
// or the path is empty.
void RemoveTree(const std::string& path);

// Text with every LF written as CR LF, as the writers store it.
std::string Crlf(const std::string& text);
// Text with every CR LF folded to LF.
std::string Lf(const std::string& text);

// How many times part stands in text, overlapping ones counted.
size_t Count(const std::string& text, const std::string& part);
bool EndsWith(const std::string& text, const std::string& tail);

// Bytes as lower-case hex digits, two a byte, as the bench and the journal
// write them.
std::string Hex(const std::vector<uint8_t>& bytes);

// What a shell command prints on its standard output; "" when it cannot be
// started.
std::string CommandOutput(const std::string& command);
// A host file's SHA-256 as sha256sum gives it (64 hex digits); "" when it
// cannot be had.
std::string Sha256Sum(const std::string& path);

// A journal file of the simulator: one object per non-empty line.
std::vector<nlohmann::json> ReadJournal(const std::string& path);

// An environment variable set for the length of a scope (a program the test
// starts inherits it), then as it was before.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

} // namespace testfiles
