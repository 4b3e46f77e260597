// The recording's journal lines: the run number, then the simulator's
// journal keys in its order, so that a replay's journal compares line by
// line, then "ms" and "out"; and the run records around each run's calls.
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "recorder/Recorder.h"

namespace recorder {

std::string HexWord(uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex = "0x";
  // Takes the four digits from the highest down, so leading zeros stay: 0x5A3 gives "0x05A3".
  for (int shift = 12; shift >= 0; shift -= 4)
    hex += digits[(value >> shift) & 0x0F];
  return hex;
}

namespace {

// Milliseconds to the microsecond: enough to tell a slow call, and short in
// the file.
Json Milliseconds(double ms) { return std::round(ms * 1000.0) / 1000.0; }

} // namespace

Json ApiVersionLine(const int32_t* version, double ms) {
  Json line;
  line["call"] = "QZ_GetAPIVersion";
  line["apiVersion"] = version ? Json(*version) : Json();
  line["ms"] = Milliseconds(ms);
  line["out"] = version ? Json(HexBytes(version, sizeof *version)) : Json();
  return line;
}

Json EnumerationLine(const char* call, const int32_t* mode, const TargetIdTable* targets,
                     const HubInfoList* list, double ms) {
  Json line;
  line["call"] = call;
  // The key is left out altogether for a call that takes no mode, while a null buffer keeps its
  // key with the value null.
  if (mode) line["mode"] = *mode;
  line["targets"] = targets ? Json(HexBytes(targets, sizeof *targets)) : Json();
  // The count goes in as the library left it, not limited to MaxHubs as the hubs listed in a bench
  // are.
  line["hubCount"] = list ? Json(list->HubCount) : Json();
  line["ms"] = Milliseconds(ms);
  line["out"] = list ? Json(HexBytes(list, sizeof *list)) : Json();
  return line;
}

Json UpdateLine(int32_t index, const char* path, int32_t mode, uint8_t share, int32_t result,
                double ms) {
  Json line;
  line["call"] = "QZ_UpdateISP";
  line["index"] = index;
  line["path"] = path ? Json(path) : Json();
  line["mode"] = mode;
  line["share"] = share;
  line["result"] = result;
  line["ms"] = Milliseconds(ms);
  line["out"] = ""; // the write fills no buffer of the caller's
  return line;
}

Json NumberedLine(int run, const Json& line) {
  // Json keeps insertion order, so "run" has to go in before the copied keys: HighestRun
  // recognises a line only when it begins with {"run":.
  Json numbered;
  numbered["run"] = run;
  for (auto it = line.begin(); it != line.end(); ++it)
    numbered[it.key()] = it.value();
  return numbered;
}

std::string JournalText(const Json& line) {
  // The indent of -1 keeps the record on one line without spaces, the form HighestRun searches
  // for. A path need not be valid UTF-8, and dump would throw on it by default; with replace the
  // bad bytes become U+FFFD and the line is kept.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void CivilDate(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, day 135080 of it, year 369, day 306 of that year, which comes out as
  // 1970-01-01.
  days += 719468;
  // An era is 400 years, or 146097 days. Division truncates towards zero, so negative days are
  // moved down first: -1 belongs to era -1, not 0.
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on an era's final day:
  // 146096 gives 145999 / 365 = 399, where 146000 would give year 400.
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months counted from March, 0 to 11; five of them in a row from March take 153 days.
  unsigned shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  // January and February close a year that began the March before, so they belong to the next
  // calendar year.
  year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

} // namespace

std::string UtcTime(int64_t seconds) {
  // Rounds down before 1970 too, so that inDay stays within 0 to 86399: -1 second is day -1 with
  // 86399 left, 23:59:59 on 1969-12-31.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t inDay = seconds - days * 86400;
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilDate(days, year, month, day);
  char text[64];
  (void)std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                      static_cast<long long>(year), month, day,
                      static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                      static_cast<long long>(inDay % 60));
  return text;
}

std::string UtcNow() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return UtcTime(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

Json StartRecord(int run, const RunStart& start) {
  Json record;
  record["run"] = run;
  record["event"] = "start";
  record["program"] = start.Program;
  record["programVersion"] = TextOrNull(start.ProgramVersion);
  record["commandLine"] = start.CommandLine;
  record["arguments"] = start.Arguments;
  record["startFolder"] = start.StartFolder;
  record["time"] = start.Time;
  record["library"] = start.Library;
  return record;
}

Json EndRecord(int run, int calls, const std::string& time) {
  Json record;
  record["run"] = run;
  record["event"] = "end";
  record["calls"] = calls;
  record["time"] = time;
  return record;
}

int HighestRun(const std::string& journal) {
  static const std::string prefix = "{\"run\":";
  int highest = 0;
  size_t at = 0;
  while (at < journal.size()) {
    size_t end = journal.find('\n', at);
    if (end == std::string::npos) end = journal.size();
    if (journal.compare(at, prefix.size(), prefix) == 0) {
      int64_t run = 0;
      size_t p = at + prefix.size();
      // Counted only to one past the bound: a longer number is out of range.
      while (p < end && std::isdigit(static_cast<unsigned char>(journal[p])) &&
             run <= platform::MaxRuns)
        run = run * 10 + (journal[p++] - '0');
      bool whole = p < end && (journal[p] == ',' || journal[p] == '}');
      if (whole && run > highest && run <= platform::MaxRuns) highest = static_cast<int>(run);
    }
    at = end + 1;
  }
  return highest;
}

int ParseRunNumber(const std::string& text) {
  size_t digits = text.size();
  if (digits > 0 && text[digits - 1] == '\n') --digits;
  if (digits == 0 || digits > 7) return 0; // MaxRuns has seven digits
  int64_t run = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    run = run * 10 + (text[i] - '0');
  }
  return run >= 1 && run <= platform::MaxRuns ? static_cast<int>(run) : 0;
}

bool IsChecker(const std::string& programFile) {
  size_t slash = programFile.find_last_of("/\\");
  // The folder is cut off before the extension, so a dot in a folder's name does no harm. Only the
  // last extension goes: "HubFWCheck.exe" matches, "HubFWCheck.old.exe" does not.
  std::string name = programFile.substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "hubfwcheck";
}

} // namespace recorder
