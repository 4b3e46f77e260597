/*
 * Runs the checker for an end-to-end test and holds any JSON it prints against its schema.
 * RunCheck and RunCheckIn pass the station's result to CheckPrinted, which picks the runs that owe
 * a document and gives their output to Problems. Problems writes it to a temporary folder and
 * returns what the Python validator prints, so an empty string means valid.
 */
#include "tests/e2e/SchemaCheck.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace schemacheck {

std::string Problems(const std::string& document) {
  std::string dir = testfiles::MakeTempDir("hubfw-schema-");
  if (dir.empty()) return "no temporary folder for the document";
  std::string file = dir + "/document.json";
  std::string found;
  if (!testfiles::WriteBytes(file, document)) {
    found = "the document could not be written to " + file;
  } else {
    // Standard error joins the pipe, so a Python traceback also counts as a problem.
    std::string command = "/usr/bin/python3 '" + updatestations::SourceDir() +
                          "/tests/e2e/SchemaCheck.py' '" + file + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      found = "SchemaCheck.py cannot be started";
    } else {
      char buffer[4096];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        found.append(buffer, got);
      int status = pclose(pipe);
      // Silence passes only with exit status 0. The number shown is the raw wait status: exit code
      // 1 reads as 256 on Linux.
      if (found.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        found = "SchemaCheck.py ended with status " + std::to_string(status);
    }
  }
  testfiles::RemoveTree(dir);
  return found;
}

namespace {

// A run that printed a document: its standard output is one.
void CheckPrinted(const std::vector<std::string>& args, const station::RunResult& r) {
  if (std::find(args.begin(), args.end(), "--json") == args.end()) return;
  // The help and version forms print their text, whatever else is asked.
  for (const char* text : {"--help", "-h", "/?", "--version"})
    if (std::find(args.begin(), args.end(), text) != args.end()) return;
  // A failed expectation does not stop the test, so the caller still gets its RunResult.
  EXPECT_VALID_DOCUMENT(r.out);
}

} // namespace

station::RunResult RunCheck(const station::Station& s, const std::vector<std::string>& args,
                            int timeoutSeconds) {
  station::RunResult r = s.RunCheck(args, timeoutSeconds);
  CheckPrinted(args, r);
  return r;
}

station::RunResult RunCheckIn(const station::Station& s, const std::string& rel,
                              const std::vector<std::string>& args, int timeoutSeconds) {
  station::RunResult r = s.RunCheckIn(rel, args, timeoutSeconds);
  CheckPrinted(args, r);
  return r;
}

} // namespace schemacheck
