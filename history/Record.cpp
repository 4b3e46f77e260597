// The record's writer: the file found and rotated, the run id read, each
// record built in its members' order and appended as one line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  platform::AppendResult done = platform::AppendToFile(r.Resolved, line.data(), line.size());
  if (!done.opened || !done.written) {
    r.On = false;
    SayOnce(r, "cannot be written", done.error);
    return;
  }
  r.NewLineFirst = false;
  if (!flush) return;
  int error = platform::FlushToDevice(r.Resolved);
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

FileHash HashFile(const std::string& path) {
  FileHash hash;
  std::FILE* file = platform::OpenDiskFile(path.c_str());
  if (!file) {
    hash.Error = "cannot be opened";
    return hash;
  }
  std::string bytes = platform::ReadToEnd(file);
  (void)std::fclose(file);
  hash.Opened = true;
  hash.Size = bytes.size();
  platform::Sha256Digest digest{};
  if (platform::Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest,
                       hash.Error))
    hash.Sha256 = platform::Sha256Hex(digest);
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
  j["flash"] = HexOrNull(facts.Flash);
  j["image"] = facts.HasImage ? ImageJson(facts.Image, true) : Json(nullptr);
  j["why"] = facts.Why.empty() ? Json(nullptr) : Json(facts.Why);
  j["decision"] = facts.Decision;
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

// Follows the driver and end records of one file's text.
void FollowDriver(std::string_view text, int64_t& pending) {
  size_t first = 0;
  while (first < text.size()) {
    size_t end = text.find('\n', first);
    if (end == std::string_view::npos) break; // a torn last line
    std::string_view line = text.substr(first, end - first);
    first = end + 1;
    bool isDriver = line.find(R"("record":"driver")") != std::string_view::npos;
    bool isEnd = line.find(R"("record":"end")") != std::string_view::npos;
    if (!isDriver && !isEnd) continue;
    Json j = Json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains(member::Run) || !j[member::Run].is_number_integer()) continue;
    int64_t run = j[member::Run].get<int64_t>();
    if (isEnd) {
      if (run == pending) pending = 0; // not cut: what it did to the filter it did
      continue;
    }
    std::string action = j.value("action", "");
    bool byThisRun = j.contains("by") && j["by"].is_string();
    int64_t by = byThisRun ? run : j.value("by", int64_t{0});
    if (action == driver::Installed && byThisRun)
      pending = run; // the filter was missing for that run: an older one's is gone
    else if (action == driver::Removed && by == pending)
      pending = 0;
  }
}

} // namespace

int64_t FilterLeftBehind(const Record& r) {
  if (!r.Opened) return 0;
  int64_t pending = 0;
  for (const char* name : {OlderFileName, FileName}) {
    std::string text;
    uint64_t size = 0;
    if (ReadTail(JoinPath(r.StartFolder, name), UINT64_MAX, text, size))
      FollowDriver(text, pending);
  }
  return pending;
}

} // namespace history
