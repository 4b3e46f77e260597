// HubFWCheck --history: the station's record as text, as one JSON document,
// or as CSV, one row per write attempt, for a spreadsheet.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "checker/Checker.h"
#include "checker/History.h"
#include "core/Writers.h"
#include "platform/Platform.h"

namespace checker {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* CheckerVersion = HUBFW_VERSION;

// The record's structs use an empty string for "not given". JSON shows that as null, so a reader
// of the document can tell it from a real value.
Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// Hub 3 with "5A3C:0602" and "chain entry 3" gives "hub 3 (5A3C:0602), chain entry 3"; with both
// texts empty it gives "hub 3 (?)".
std::string HubText(int hub, const std::string& vidPid, const std::string& position) {
  return "hub " + std::to_string(hub) + " (" + (vidPid.empty() ? "?" : vidPid) + ")" +
         (position.empty() ? "" : ", " + position);
}

std::string RunLine(const RunSummary& r) {
  std::string line = "  run " + std::to_string(r.Run) + "  " +
                     (r.Time.empty() ? std::string("(no time)") : r.Time) + "  " +
                     (r.Mode.empty() ? std::string("(no start)") : r.Mode) + "  ";
  // Status means something only once the run's end was read. Without this test a run that was cut
  // off would show its default 0 as "status 0".
  line += r.Ended ? "status " + std::to_string(r.Status) : std::string("CUT OFF");
  line += "  " + Plural(r.Hubs, "hub", "hubs") + ": " + std::to_string(r.Written) + " written, " +
          std::to_string(r.Failed) + " failed, " + std::to_string(r.Unchanged) + " unchanged";
  // -1 stands for no time, so a run of 0 ms still gets its figure.
  if (r.Ms >= 0) line += "  " + std::to_string(r.Ms) + " ms";
  return line + "\n";
}

std::string PositionLine(const HubPosition& p) {
  std::string line = "  " + HubText(p.Hub, p.VidPid, p.Position) + ": " +
                     Plural(p.Attempts, "attempt", "attempts") + ", " +
                     Plural(p.Failures, "failed", "failed");
  // The breakdown appears only when a failure was counted. Results 5 (twice) and 7 (once) plus one
  // beyond the kept results give " (result 5: 2, result 7: 1, others: 1)". The map's order makes
  // the results ascend.
  if (!p.FailuresByResult.empty() || p.OtherResults > 0) {
    std::string by;
    for (const auto& [result, count] : p.FailuresByResult)
      by.append(by.empty() ? "" : ", ").append(FormatMessage("result %lld: %lld", result, count));
    if (p.OtherResults > 0)
      by.append(by.empty() ? "" : ", ").append(FormatMessage("others: %lld", p.OtherResults));
    line += " (" + by + ")";
  }
  // Interrupted writes are not among the failures above, so the two figures can be added without
  // counting a write twice.
  line += ", " + Plural(p.Interrupted, "interrupted", "interrupted");
  // Last and HoldsBy hold only defaults until HasLast and Holds are set, so each is read behind
  // its own flag. The two can name different runs: a failed last write leaves the earlier image as
  // the one held.
  if (p.HasLast)
    line += "; last: " + std::string(AttemptOutcome(p.Last)) + " in run " +
            std::to_string(p.Last.Run) + " at " + p.Last.Time;
  if (p.Holds)
    line += "; holds " + p.HoldsBy.ImagePath + " (SHA-256 " +
            (p.HoldsBy.Sha256.empty() ? std::string("not recorded") : p.HoldsBy.Sha256) +
            ") since run " + std::to_string(p.HoldsBy.Run);
  else
    line += "; holds no image the record knows of";
  return line + "\n";
}

// Present is asked before Readable, so that a missing file is told apart from one that is there
// but could not be opened. The counts of skipped lines are shown only when above zero.
std::string FileText(const RecordFileRead& f) {
  if (!f.Present) return f.Name + " not there";
  if (!f.Readable) return f.Name + " cannot be read as a file";
  std::string text = f.Name + " " + Plural(f.Lines, "record", "records");
  if (f.PassedOver > 0) text += ", " + std::to_string(f.PassedOver) + " torn or unparseable";
  if (f.TooLong > 0) text += ", " + std::to_string(f.TooLong) + " too long";
  return text;
}

// A list made up wholly of pairs that begin with a string becomes a JSON object, so each entry
// here has to stay a key and its value. A cut off run has status null and cutOff true, never the
// default 0.
Json RunJson(const RunSummary& r) {
  return {{"run", r.Run},
          {"time", TextOrNull(r.Time)},
          {"mode", TextOrNull(r.Mode)},
          {"status", r.Ended ? Json(r.Status) : Json()},
          {"cutOff", !r.Ended},
          {"hubs", r.Hubs},
          {"written", r.Written},
          {"failed", r.Failed},
          {"unchanged", r.Unchanged},
          {"ms", r.Ms >= 0 ? Json(r.Ms) : Json()}};
}

Json PositionJson(const HubPosition& p) {
  // Made an array from the start, so that a position without failures gives [] and not null.
  Json failures = Json::array();
  for (const auto& [result, count] : p.FailuresByResult)
    failures.push_back({{"result", result}, {"count", count}});
  return {{"hub", p.Hub},
          {"vidPid", p.VidPid},
          {"position", TextOrNull(p.Position)},
          {"attempts", p.Attempts},
          {"failures", p.Failures},
          {"failuresByResult", failures},
          {"otherResults", p.OtherResults},
          {"interrupted", p.Interrupted},
          {"last", p.HasLast ? AttemptJson(p.Last) : Json()},
          {"holds", p.Holds ? AttemptJson(p.HoldsBy) : Json()}};
}

// False on a short write. True may mean only that the bytes reached stdout's buffer; RunHistory's
// flush finds an error that comes later.
bool Print(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

} // namespace

std::string AttemptText(const WriteAttempt& a) {
  return "run " + std::to_string(a.Run) + " at " + a.Time + ", " +
         HubText(a.Hub, a.VidPid, a.Position) + ": " + a.ImagePath + ", SHA-256 " +
         (a.Sha256.empty() ? std::string("not recorded") : a.Sha256) + ": " + AttemptOutcome(a);
}

// An interrupted write has null for result and ms, since its Result is still the default 0 and
// would read as a value from the library.
nlohmann::ordered_json AttemptJson(const WriteAttempt& a) {
  return {{"run", a.Run},
          {"time", a.Time},
          {"hub", a.Hub},
          {"vidPid", a.VidPid},
          {"position", TextOrNull(a.Position)},
          {"image", a.ImagePath},
          {"size", a.ImageSize >= 0 ? Json(a.ImageSize) : Json()},
          {"sha256", TextOrNull(a.Sha256)},
          {"share", a.Share},
          {"versionBefore", TextOrNull(a.VersionBefore)},
          {"outcome", AttemptOutcome(a)},
          {"result", a.Completed ? Json(a.Result) : Json()},
          {"ms", a.Completed && a.Ms >= 0 ? Json(a.Ms) : Json()},
          {"attempt", a.Attempt}};
}

// A field without a special character goes out unchanged. The field a"b,c becomes "a""b,c".
std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The sixteen names stand in the order of the fields in CsvRow; a column added, removed or moved
// in one has to change in the other.
std::string CsvHeader() {
  return "run,runTime,mode,time,hub,vidPid,position,image,size,sha256,share,versionBefore,"
         "outcome,result,ms,attempt\n";
}

std::string CsvRow(const WriteAttempt& a) {
  // A value that is not known becomes an empty field, not -1 or 0, and still takes its place so
  // that later columns do not shift.
  const std::string fields[] = {
      std::to_string(a.Run),
      a.RunTime,
      a.Mode,
      a.Time,
      std::to_string(a.Hub),
      a.VidPid,
      a.Position,
      a.ImagePath,
      a.ImageSize >= 0 ? std::to_string(a.ImageSize) : "",
      a.Sha256,
      std::to_string(a.Share),
      a.VersionBefore,
      AttemptOutcome(a),
      a.Completed ? std::to_string(a.Result) : "",
      a.Completed && a.Ms >= 0 ? std::to_string(a.Ms) : "",
      std::to_string(a.Attempt),
  };
  std::string row;
  // An empty row marks the first field. This works because that field, the run number, is never
  // empty; were an optional column put first, its comma would be lost and the row would come out
  // one column short.
  for (const std::string& f : fields)
    row.append(row.empty() ? "" : ",").append(CsvField(f));
  return row + "\n";
}

// lastRuns only words the heading of the runs; how many are listed was settled when the record was
// read into h.
std::string HistoryText(const History& h, size_t lastRuns) {
  const HistoryFigures& f = h.Figures;
  std::string out = "HubFWCheck --history: the station's record; nothing is written\n";
  std::string files;
  for (const RecordFileRead& file : h.Files)
    files.append(files.empty() ? "" : "; ").append(FileText(file));
  out += "record: " + files + "\n";
  out += "runs: " + std::to_string(f.Runs) + " (" + Plural(f.UpdateRuns, "update", "updates") +
         ", " + std::to_string(f.UpdateRunsEndedZero) + " of them ended 0); " +
         std::to_string(f.RunsCutOff) + " cut off\n";
  out += "writes: " + Plural(f.WriteAttempts, "attempt", "attempts") + ", " +
         std::to_string(f.WritesSucceeded) + " written (" + std::to_string(f.WritesAtFirstTry) +
         " at the first try), " + std::to_string(f.WritesFailed) + " failed, " +
         std::to_string(f.InterruptedWrites) + " interrupted\n";
  out += "driver: the filter left behind by " + Plural(f.DriverLeftBehind, "cut run", "cut runs") +
         ", " + std::to_string(f.DriverLeftBehindRemoved) + " removed by a later run\n";
  if (f.PositionsLeftOut > 0)
    out += "note: " + Plural(f.PositionsLeftOut, "write attempt", "write attempts") +
           " of hub positions beyond the first " + std::to_string(MaxHubPositions) +
           " are counted, not listed\n";
  // The --last note appears only when the limit was reached: 20 runs with a limit of 20 give "the
  // last 20 runs (--last 20):", 7 runs give "the last 7 runs:".
  if (h.Runs.empty())
    out += "\nthe last runs: none\n";
  else
    out += "\nthe last " + Plural(static_cast<long long>(h.Runs.size()), "run", "runs") +
           (h.Runs.size() < lastRuns ? "" : " (--last " + std::to_string(lastRuns) + ")") + ":\n";
  for (const RunSummary& r : h.Runs)
    out += RunLine(r);
  out += "\nhub positions:\n";
  if (h.Positions.empty()) out += "  none\n";
  for (const HubPosition& p : h.Positions)
    out += PositionLine(p);
  std::vector<WriteAttempt> pending = h.PendingInterrupted();
  out += "\ninterrupted writes not followed by a successful write of the hub: " +
         (pending.empty() ? std::string("none") : std::to_string(pending.size())) + "\n";
  for (const WriteAttempt& a : pending)
    out += "  " + AttemptText(a) + "\n";
  return out;
}

std::string HistoryJson(const History& h, size_t lastRuns) {
  const HistoryFigures& f = h.Figures;
  Json files = Json::array();
  for (const RecordFileRead& file : h.Files)
    files.push_back({{"file", file.Name},
                     {"present", file.Present},
                     {"read", file.Readable},
                     {"records", file.Lines},
                     {"passedOver", file.PassedOver},
                     {"tooLong", file.TooLong},
                     {"bytes", file.Bytes}});
  Json runs = Json::array();
  for (const RunSummary& r : h.Runs)
    runs.push_back(RunJson(r));
  Json positions = Json::array();
  for (const HubPosition& p : h.Positions)
    positions.push_back(PositionJson(p));
  Json pending = Json::array();
  for (const WriteAttempt& a : h.PendingInterrupted())
    pending.push_back(AttemptJson(a));
  // The exitStatus is fixed here, before anything is printed, so a failure to print shows only in
  // the process's own exit status. The ordered JSON type keeps the keys in the order written.
  Json doc = {{"program", "HubFWCheck"},
              {"schema", 2},
              {"report", "history"},
              {"checkerVersion", CheckerVersion},
              {"files", files},
              {"figures",
               {{"runs", f.Runs},
                {"updateRuns", f.UpdateRuns},
                {"updateRunsEndedZero", f.UpdateRunsEndedZero},
                {"runsCutOff", f.RunsCutOff},
                {"writeAttempts", f.WriteAttempts},
                {"writesAtFirstTry", f.WritesAtFirstTry},
                {"writesSucceeded", f.WritesSucceeded},
                {"writesFailed", f.WritesFailed},
                {"interruptedWrites", f.InterruptedWrites},
                {"driverLeftBehind", f.DriverLeftBehind},
                {"driverLeftBehindRemoved", f.DriverLeftBehindRemoved},
                {"positionsLeftOut", f.PositionsLeftOut}}},
              {"last", lastRuns},
              {"runs", runs},
              {"hubPositions", positions},
              {"interruptedWrites", pending},
              {"exitStatus", ExitAllFine}};
  // Paths and other texts from the record may hold bytes that are not valid UTF-8. The replace
  // handler puts U+FFFD in their place, where the default handler would throw and no document
  // would come out.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Text and JSON are built whole after the reading and printed once. CSV goes out in rows, either
// during the reading or, with --last, from the runs kept. Each failed print is remembered in whole
// and decides the exit status at the end.
int RunHistory(const HistoryRequest& request) {
  HistoryOptions options;
  options.LastRuns = request.LastRuns;
  bool whole = true;
  bool streamed = request.Format == HistoryFormat::Csv && !request.LastGiven;
  // The header goes out before the reading, because streamed rows are printed during it. A record
  // without writes therefore gives the header alone.
  if (request.Format == HistoryFormat::Csv) whole = Print(CsvHeader());
  // Without --last the rows go out as each run closes, so that the CSV of
  // a long record is never held whole.
  if (streamed) {
    // The rows are printed from the callback, so no run has to be kept for later.
    options.LastRuns = 0;
    // The callback holds whole by reference and runs inside ReadHistory, while this function's
    // variables still live. Print stands before && so that a failed row does not stop the later
    // ones from being tried, while whole stays false.
    options.OnRun = [&whole](const RunSummary& run) {
      for (const WriteAttempt& a : run.Attempts)
        whole = Print(CsvRow(a)) && whole;
    };
  }
  History history = ReadHistory(options);
  // A streamed CSV matches none of these branches, as its rows are already out; printing here
  // again would repeat them.
  if (request.Format == HistoryFormat::Csv && !streamed) {
    for (const RunSummary& run : history.Runs)
      for (const WriteAttempt& a : run.Attempts)
        whole = Print(CsvRow(a)) && whole;
  } else if (request.Format == HistoryFormat::Text) {
    whole = Print(HistoryText(history, request.LastRuns));
  } else if (request.Format == HistoryFormat::Json) {
    whole = Print(HistoryJson(history, request.LastRuns));
  }
  // The flush comes first so that it runs even after a failed print, and it brings out errors that
  // buffering had hidden, such as a full disk behind a redirected output.
  return std::fflush(stdout) == 0 && whole ? ExitAllFine : ExitCannotRun;
}

} // namespace checker
