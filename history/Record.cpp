// The record's writer: the file found and rotated, the run id read, each
// record built in its members' order and appended as one line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history/History.h"
#include "platform/Platform.h"
#include "platform/Sha256.h"

namespace history {

namespace {

using Json = nlohmann::ordered_json;

// The file's bytes from offset to its end (all of them for offset 0);
// size gets the file's length. False when it cannot be opened as a disk file.
bool ReadTail(const std::string& path, uint64_t window, std::string& bytes, uint64_t& size) {
  std::FILE* file = platform::OpenDiskFile(path.c_str());
  if (!file) return false;
  size = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    long end = std::ftell(file);
    if (end > 0) size = static_cast<uint64_t>(end);
  }
  uint64_t from = size > window ? size - window : 0;
  bytes.clear();
  if (std::fseek(file, static_cast<long>(from), SEEK_SET) == 0) bytes = platform::ReadToEnd(file);
  (void)std::fclose(file);
  return true;
}

// The run id of the last parseable whole line of text; 0 when none.
int64_t LastRunIn(std::string_view text) {
  size_t end = text.rfind('\n');
  while (end != std::string_view::npos) {
    size_t begin = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    size_t first = begin == std::string_view::npos ? 0 : begin + 1;
    Json line = Json::parse(text.substr(first, end - first), nullptr, false);
    if (line.is_object() && line.contains(member::Run) && line[member::Run].is_number_integer())
      return line[member::Run].get<int64_t>();
    if (first == 0) break;
    end = first - 1;
  }
  return 0;
}

// The last run id of a file, reading back from its end as far as it needs.
int64_t LastRunOf(const std::string& path) {
  for (uint64_t window = 65536;; window *= 4) {
    std::string bytes;
    uint64_t size = 0;
    if (!ReadTail(path, window, bytes, size)) return 0;
    int64_t run = LastRunIn(bytes);
    // A window that starts inside a line cuts it: the first line counts only
    // when the window holds the whole file.
    if (run > 0 || window >= size) return run;
  }
}

std::string JoinPath(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  char last = folder.back();
  return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

void SayOnce(Record& r, const std::string& what, int error) {
  if (r.Said) return;
  r.Said = true;
  (void)std::fflush(stdout);
  (void)std::fprintf(stderr, "%s %s (%s): this run goes on without its record\n", FileName,
                     what.c_str(), std::strerror(error));
}

// The one line of a record, written whole; the record is off after a
// failure.
void Append(Record& r, const Json& record, bool flush) {
  if (!r.On) return;
  std::string line = r.NewLineFirst ? "\n" : "";
  line += record.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  int error = 0;
  platform::AppendResult done =
      flush ? platform::AppendAndFlush(r.Resolved, line.data(), line.size(), error)
            : platform::AppendToFile(r.Resolved, line.data(), line.size());
  if (!done.opened || !done.written) {
    r.On = false;
    SayOnce(r, "cannot be written", done.error);
    return;
  }
  r.NewLineFirst = false;
  if (error != 0) {
    r.On = false;
    SayOnce(r, "cannot be flushed", error);
  }
}

Json Common(const Record& r, const char* kind) {
  Json j;
  j[member::Schema] = Schema;
  j[member::Record] = kind;
  j[member::Run] = r.Run;
  j[member::Time] = TimeStamp(std::chrono::system_clock::now());
  return j;
}

std::string Hex4(unsigned value) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

Json HexOrNull(int value) {
  return value < 0 ? Json(nullptr) : Json(Hex4(static_cast<unsigned>(value)));
}

std::string VidPid(uint16_t vid, uint16_t pid) { return Hex4(vid) + ":" + Hex4(pid); }

Json ImageJson(const ImageFacts& image, bool withVersion) {
  Json j;
  j["path"] = image.Path;
  j["size"] = image.Hash.Opened ? Json(image.Hash.Size) : Json(nullptr);
  if (image.Hash.Sha256.empty()) {
    j["sha256"] = nullptr;
    j["sha256Error"] = image.Hash.Error;
  } else {
    j["sha256"] = image.Hash.Sha256;
  }
  if (withVersion) j["version"] = HexOrNull(image.Version);
  return j;
}

// The largest file hashed, as HubFWCheck bounds its own.
constexpr long MaxHashed = static_cast<long>(platform::MaxHashedFileSize);

FileHash HashFile(const std::string& path) {
  FileHash hash;
  std::FILE* file = platform::OpenDiskFile(path.c_str());
  if (!file) {
    hash.Error = "cannot be opened";
    return hash;
  }
  long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  if (size < 0 || size > MaxHashed || std::fseek(file, 0, SEEK_SET) != 0) {
    (void)std::fclose(file);
    hash.Opened = size >= 0;
    hash.Size = size >= 0 ? static_cast<uint64_t>(size) : 0;
    hash.Error = size > MaxHashed ? "larger than 64 MiB: not hashed" : "cannot be read";
    return hash;
  }
  std::string bytes = platform::ReadToEnd(file);
  (void)std::fclose(file);
  hash.Opened = true;
  hash.Size = bytes.size();
  static_cast<void>(platform::Sha256Hex(bytes, hash.Sha256, hash.Error));
  return hash;
}

int64_t Millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

Record& TheRun() {
  static Record run;
  return run;
}

std::string TimeStamp(std::chrono::system_clock::time_point t) {
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  int64_t inDay = ms - days * 86400000;
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[160];
  (void)std::snprintf(
      text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
      static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
      static_cast<long long>(inDay / 3600000), static_cast<long long>(inDay / 60000 % 60),
      static_cast<long long>(inDay / 1000 % 60), static_cast<long long>(inDay % 1000));
  return text;
}

bool Open(Record& r, const std::string& startFolder) {
  r = Record{};
  r.Began = std::chrono::steady_clock::now();
  const char* off = std::getenv(SwitchVariable);
  if (off && std::strcmp(off, "0") == 0) return false;
  r.Opened = true;
  r.StartFolder = startFolder;
  r.Path = JoinPath(startFolder, FileName);
  r.Resolved = platform::ResolvePath(r.Path.c_str());
  r.OlderResolved = platform::ResolvePath(JoinPath(startFolder, OlderFileName).c_str());
  r.On = true;

  std::string tail;
  uint64_t size = 0;
  bool present = ReadTail(r.Path, 1, tail, size);
  r.Run = LastRunOf(r.Path);
  if (r.Run == 0) r.Run = LastRunOf(JoinPath(startFolder, OlderFileName));
  ++r.Run;
  if (present && size > RotateBound) {
    int error = platform::RenameReplacing(r.Resolved, r.OlderResolved);
    if (error == 0) return true;
    SayOnce(r, "cannot be renamed", error); // it grows on
  }
  r.NewLineFirst = present && size > 0 && tail != "\n";
  // Windows refuses to write a read-only file to every user; a process
  // that the host lets write it anyway (root) leaves it as Windows would.
  if (platform::IsReadOnlyFile(r.Resolved)) {
    r.On = false;
    SayOnce(r, "cannot be written", EACCES);
  }
  return true;
}

void WriteStart(Record& r, const StartFacts& facts) {
  if (!r.On) return;
  Json j = Common(r, kind::Start);
  j["program"] = facts.Program;
  j["version"] = facts.Version;
  j["mode"] = facts.Mode;
  j["arguments"] = facts.Arguments;
  j["startFolder"] = r.StartFolder;
  j["station"] = platform::ComputerName();
  const char* who = std::getenv(OperatorVariable);
  if (who && *who) j["operator"] = who;
  j["libraryInterface"] = r.LibraryInterface < 0 ? Json(nullptr) : Json(r.LibraryInterface);
  Append(r, j, false);
}

void WriteHub(Record& r, const HubFacts& facts) {
  if (!r.On) return;
  Json j = Common(r, kind::Hub);
  j["hub"] = facts.Hub;
  if (facts.Module > 0)
    j["position"] = Json{{"module", facts.Module}};
  else if (facts.ChainEntry > 0)
    j["position"] = Json{{"chainEntry", facts.ChainEntry}};
  else
    j["position"] = nullptr;
  j["vidPid"] = VidPid(facts.Vid, facts.Pid);
  j["running"] = HexOrNull(facts.Running);
  j["flash"] = nullptr; // the update reads no flash version
  j["image"] = facts.HasImage ? ImageJson(facts.Image, true) : Json(nullptr);
  j["why"] = facts.Why.empty() ? Json(nullptr) : Json(facts.Why);
  j["decision"] = facts.Decision;
  if (facts.Judged)
    j["approval"] = Json{{"listed", facts.Listed},
                         {"hashMatches", facts.HashMatches},
                         {"line", facts.ListLine > 0 ? Json(facts.ListLine) : Json(nullptr)}};
  Append(r, j, false);
}

void WriteWriting(Record& r, const WritingFacts& facts) {
  if (!r.On) return;
  Json j = Common(r, kind::Writing);
  j["hub"] = facts.Hub;
  j["vidPid"] = VidPid(facts.Vid, facts.Pid);
  j["image"] = ImageJson(facts.Image, false);
  j["share"] = facts.Share;
  j["versionBefore"] = Hex4(facts.VersionBefore);
  Append(r, j, true);
}

void WriteWritten(Record& r, int hub, int32_t result, bool success, int64_t ms) {
  if (!r.On) return;
  Json j = Common(r, kind::Written);
  j["hub"] = hub;
  j["result"] = result;
  j["success"] = success;
  j["ms"] = ms;
  Append(r, j, false);
}

void WriteDriver(Record& r, const char* action, int64_t by, int registeredAfter) {
  if (!r.On) return;
  Json j = Common(r, kind::Driver);
  j["action"] = action;
  j["by"] = by == 0 ? Json(driver::ThisRun) : Json(by);
  j["registeredAfter"] = registeredAfter < 0 ? Json(nullptr) : Json(registeredAfter != 0);
  Append(r, j, false);
}

void WriteEnd(Record& r, int32_t status, const std::string& resultFile) {
  if (r.Ended) return;
  r.Ended = true;
  if (!r.On) return;
  Json j = Common(r, kind::End);
  j["status"] = status;
  j["failureMask"] = r.FailureMask;
  Json result = nullptr;
  if (!resultFile.empty()) {
    FileHash hash = HashFile(JoinPath(r.StartFolder, resultFile.c_str()));
    if (hash.Opened) {
      result = Json{{"name", resultFile}};
      result["sha256"] = hash.Sha256.empty() ? Json(nullptr) : Json(hash.Sha256);
    }
  }
  j["resultFile"] = result;
  j["libraryInterface"] = r.LibraryInterface < 0 ? Json(nullptr) : Json(r.LibraryInterface);
  j["ms"] = Millis(std::chrono::steady_clock::now() - r.Began);
  Append(r, j, false);
}

const FileHash& HashImage(Record& r, const std::string& path) {
  auto found = r.Hashes.find(path);
  if (found != r.Hashes.end()) return found->second;
  return r.Hashes.emplace(path, HashFile(path)).first->second;
}

namespace {

// The search for a cut run's filter, newest record first, over as few
// records as it needs: it ends at the last installation of a run of its own
// (ours when that run has no end and nothing later removed it), or at the
// start of a run that ended after its bracket ran whole: that run's own
// look at the record found what there was to find, and removed it.
struct LeftSearch {
  std::set<int64_t> Ended;   // runs with an end record, later than the records so far
  std::set<int64_t> Removed; // runs whose filter a later record says was removed
  std::map<int64_t, int32_t> Status;
  bool Done = false;
  int64_t Left = 0;

  void Take(const Json& j) {
    int64_t run = j[member::Run].get<int64_t>();
    std::string kind = j.value(member::Record, "");
    if (kind == kind::End) {
      Ended.insert(run);
      Status[run] = j.value("status", int32_t{0});
    } else if (kind == kind::Driver) {
      std::string action = j.value("action", "");
      bool byThisRun = j.contains("by") && j["by"].is_string();
      int64_t by = byThisRun ? run : j.value("by", int64_t{0});
      if (action == driver::Removed) {
        Removed.insert(by);
      } else if (action == driver::Installed && byThisRun) {
        Done = true;
        Left = Ended.count(run) || Removed.count(run) ? 0 : run;
      }
    } else if (kind == kind::Start && Ended.count(run)) {
      std::string mode = j.value("mode", "");
      bool bracketMode = mode == mode::Update || mode == mode::Check || mode == mode::Interactive ||
                         mode == mode::None;
      // -2 and 255 may end a run before its bracket (the library's
      // interface, an earlier result file that stays).
      int32_t status = Status[run];
      if (bracketMode && status != -2 && status != 255) Done = true;
    }
  }
};

// The records of one whole-line text, newest first, into the search.
void SearchBack(std::string_view text, LeftSearch& search) {
  size_t end = text.size();
  while (!search.Done && end > 0) {
    size_t cut = text.rfind('\n', end - 1);
    size_t first = cut == std::string_view::npos ? 0 : cut + 1;
    std::string_view line = text.substr(first, end - first);
    end = cut == std::string_view::npos ? 0 : cut;
    if (line.find(R"("record":"driver")") == std::string_view::npos &&
        line.find(R"("record":"end")") == std::string_view::npos &&
        line.find(R"("record":"start")") == std::string_view::npos)
      continue;
    Json j = Json::parse(line, nullptr, false);
    if (j.is_object() && j.contains(member::Run) && j[member::Run].is_number_integer())
      search.Take(j);
  }
}

// One file searched from its end, reading back as far as the search needs.
void SearchFile(const std::string& path, LeftSearch& search) {
  for (uint64_t window = 262144;; window *= 4) {
    std::string bytes;
    uint64_t size = 0;
    if (!ReadTail(path, window, bytes, size)) return;
    std::string_view text = bytes;
    // Whole lines only: the torn last one, and the first one a window cut.
    size_t last = text.rfind('\n');
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
    bool whole = window >= size;
    if (!whole) {
      size_t first = text.find('\n');
      text = first == std::string_view::npos ? std::string_view() : text.substr(first + 1);
    }
    LeftSearch tried = search;
    SearchBack(text.empty() ? text : text.substr(0, text.size() - 1), tried);
    if (tried.Done || whole) {
      search = tried;
      return;
    }
  }
}

} // namespace

int64_t FilterLeftBehind(const Record& r) {
  if (!r.Opened) return 0;
  LeftSearch search;
  SearchFile(JoinPath(r.StartFolder, FileName), search);
  if (!search.Done) SearchFile(JoinPath(r.StartFolder, OlderFileName), search);
  return search.Done ? search.Left : 0;
}

} // namespace history
