// The station's record written by hand, line by line, in the updater's
// format (HubFWHistory.jsonl: one JSON object per line, "\n" at its end,
// the common members schema, record, run, time first), for the tests of
// its readers: runs cut off, interrupted writes, the driver a run left, torn
// and overlong lines, as a real record could hold them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace recordbuilder {

class Record {
public:
  // Each appends one line of the run given; times count up by a second from
  // 2027-01-04T10:00:00.000Z, one per line.
  Record& Start(long long run, const std::string& mode);
  // A hub record: chainEntry > 0 gives {"chainEntry": k}, else no position.
  Record& Hub(long long run, int hub, const std::string& vidPid, const std::string& decision,
              const std::string& image = "", int chainEntry = 0);
  Record& Writing(long long run, int hub, const std::string& vidPid, const std::string& image,
                  const std::string& sha256);
  Record& Written(long long run, int hub, long long result, bool success, long long ms = 10);
  Record& Driver(long long run, const std::string& action, const nlohmann::json& by);
  // An end naming resultFile (empty: null) with its SHA-256 (empty: null).
  Record& End(long long run, long long status, const std::string& resultFile = "",
              const std::string& sha256 = "", long long ms = 1000);
  // A whole update run of one hub: start, hub, writing, written, end.
  Record& UpdateRun(long long run, int hub, const std::string& vidPid, long long result,
                    bool success);
  // Any text, as given (a torn line, a line of another schema, ...).
  Record& Raw(const std::string& text);

  const std::string& Text() const { return text_; }

private:
  Record& Line(const char* kind, long long run, const nlohmann::ordered_json& members);
  std::string text_;
  int lines_ = 0;
};

// The SHA-256 a fixture names an image by: 64 lower-case hexadecimal digits
// made from the name (not a real digest; the readers only carry it).
std::string FakeSha(const std::string& name);

} // namespace recordbuilder
