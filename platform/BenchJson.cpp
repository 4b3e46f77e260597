// The one reader of bench.json, built for both hosts.
#include "platform/BenchJson.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Platform.h"

namespace platform {

namespace {

using Json = nlohmann::ordered_json;

#if defined(_WIN32)
constexpr char Separator = '\\';
#else
constexpr char Separator = '/';
#endif

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A drive letter makes a Windows path absolute too.
bool IsAbsolute(const std::string& path, char separator) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return separator == '\\' && path.size() >= 2 && path[1] == ':';
}

// The accepted range of a number member: a field of the records, or a 32-bit
// value that may be given signed or as its unsigned bit pattern.
struct Range {
  int64_t Low;
  int64_t High;
};

constexpr Range Byte{0, 0xFF};
constexpr Range Word{0, 0xFFFF};
constexpr Range Bits32{INT32_MIN, UINT32_MAX};
constexpr Range Unsigned32{0, UINT32_MAX};
constexpr Range UpdateMsRange{0, MaxUpdateMs};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" followed by at least one hexadecimal digit, nothing else.
bool ParseHex(const std::string& text, int64_t high, int64_t& value) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  int64_t v = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) return false;
    v = v * 16 + d;
    if (v > high) return false;
  }
  value = v;
  return true;
}

// A member that is given: null when absent or null, which read alike.
const Json* Member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// A number member: a JSON integer or a "0x" string within range. Absent and
// null leave value as it is.
bool ReadNumber(const Json& obj, const char* key, Range range, const std::string& where,
                int64_t& value, std::string& problem) {
  const Json* member = Member(obj, key);
  if (!member) return true;
  int64_t v = 0;
  bool ok = false;
  if (member->is_number_unsigned()) {
    uint64_t u = member->get<uint64_t>();
    ok = u <= static_cast<uint64_t>(range.High);
    v = static_cast<int64_t>(u);
  } else if (member->is_number_integer()) {
    v = member->get<int64_t>();
    ok = v >= range.Low && v <= range.High;
  } else if (member->is_string()) {
    ok = ParseHex(member->get<std::string>(), range.High, v);
  }
  if (!ok) {
    problem = where + key + ": " + member->dump() + " is not an integer or 0x hex string from " +
              std::to_string(range.Low) + " to " + std::to_string(range.High);
    return false;
  }
  value = v;
  return true;
}

template <typename Field>
bool Read(const Json& obj, const char* key, Range range, const std::string& where, Field& field,
          std::string& problem) {
  int64_t v = static_cast<int64_t>(field);
  if (!ReadNumber(obj, key, range, where, v, problem)) return false;
  // Bits32 keeps the 32-bit pattern: "0xFFFFFFFF" is -1.
  field = static_cast<Field>(static_cast<uint32_t>(v));
  return true;
}

struct Named {
  const char* Key;
  uint16_t Bits; // as given; as null, only the member's own bit
};
const Named NamedMembers[] = {
    {"vid", GivenVID},           {"pid", GivenPID},           {"fwVer", GivenFWVer | GivenFlashVer},
    {"flashVer", GivenFlashVer}, {"hubType", GivenHUBType},   {"port", GivenPort},
    {"depth", GivenDepth},       {"hubIs459", GivenHUBIs459}, {"kt7746Value", GivenKT7746Value},
    {"hubIsQ7", GivenHUBIsQ7},   {"hubIsPD", GivenHUBIsPD},
};

// Which named members the hub gives: with raw, only those are written over
// the raw bytes. flashVer follows fwVer, so fwVer gives both.
uint16_t GivenMembers(const Json& obj) {
  uint16_t given = 0;
  for (const Named& n : NamedMembers)
    if (Member(obj, n.Key)) given = static_cast<uint16_t>(given | n.Bits);
  return given;
}

// Which named members the hub gives as null.
uint16_t NullMembers(const Json& obj) {
  uint16_t null = 0;
  for (const Named& n : NamedMembers) {
    auto it = obj.find(n.Key);
    if (it != obj.end() && it->is_null())
      // fwVer null says nothing of flashVer.
      null = static_cast<uint16_t>(
          null | (n.Bits &
                  ~(std::strcmp(n.Key, "fwVer") == 0 ? static_cast<unsigned>(GivenFlashVer) : 0u)));
  }
  return null;
}

// raw: exactly the record's bytes as hexadecimal digits, either case.
bool ReadRaw(const Json& obj, const std::string& where, BenchHub& hub, std::string& problem) {
  const Json* member = Member(obj, "raw");
  if (!member) return true;
  bool ok = member->is_string() && member->get_ref<const std::string&>().size() == 2 * RecordBytes;
  for (size_t i = 0; ok && i < RecordBytes; ++i) {
    const std::string& text = member->get_ref<const std::string&>();
    int high = HexDigit(text[2 * i]);
    int low = HexDigit(text[2 * i + 1]);
    ok = high >= 0 && low >= 0;
    hub.Raw[i] = static_cast<uint8_t>(high * 16 + low);
  }
  if (!ok) {
    problem = where + "raw is not a string of " + std::to_string(2 * RecordBytes) +
              " hexadecimal digits (the " + std::to_string(RecordBytes) + " bytes of a record)";
    return false;
  }
  hub.HasRaw = true;
  return true;
}

bool ReadHub(const Json& obj, const std::string& where, BenchHub& hub, std::string& problem) {
  if (!obj.is_object()) {
    problem = where.substr(0, where.size() - 1) + " is not an object";
    return false;
  }
  if (!Read(obj, "updateMs", UpdateMsRange, where, hub.UpdateMs, problem) ||
      !ReadRaw(obj, where, hub, problem))
    return false;
  hub.Given = GivenMembers(obj);
  hub.Null = NullMembers(obj);
  bool ok = Read(obj, "vid", Word, where, hub.VID, problem) &&
            Read(obj, "pid", Word, where, hub.PID, problem) &&
            Read(obj, "fwVer", Word, where, hub.FWVer, problem);
  hub.FlashVer = hub.FWVer;
  ok = ok && Read(obj, "flashVer", Word, where, hub.FlashVer, problem) &&
       Read(obj, "hubType", Byte, where, hub.HUBType, problem) &&
       Read(obj, "port", Byte, where, hub.Port, problem) &&
       Read(obj, "depth", Byte, where, hub.Depth, problem) &&
       Read(obj, "hubIs459", Byte, where, hub.HUBIs459, problem) &&
       Read(obj, "kt7746Value", Byte, where, hub.KT7746Value, problem) &&
       Read(obj, "hubIsQ7", Byte, where, hub.HUBIsQ7, problem) &&
       Read(obj, "hubIsPD", Byte, where, hub.HUBIsPD, problem) &&
       Read(obj, "updateResult", Bits32, where, hub.UpdateResult, problem);
  if (!ok) return false;
  // afterUpdate is checked here so that an update never saves a bad version.
  const Json* after = Member(obj, "afterUpdate");
  if (!after) return true;
  if (!after->is_object()) {
    problem = where + "afterUpdate is not an object";
    return false;
  }
  BenchHub scratch;
  return Read(*after, "fwVer", Word, where + "afterUpdate.", scratch.FWVer, problem) &&
         Read(*after, "flashVer", Word, where + "afterUpdate.", scratch.FlashVer, problem);
}

// windows: major and minor as numbers, wow64 as a boolean or a number
// (nonzero meaning true).
bool ReadWindows(const Json& doc, BenchWindows& windows, std::string& problem) {
  const Json* member = Member(doc, "windows");
  if (!member) return true;
  if (!member->is_object()) {
    problem = "windows is not an object";
    return false;
  }
  const Json& w = *member;
  if (!Read(w, "major", Unsigned32, "windows.", windows.Major, problem) ||
      !Read(w, "minor", Unsigned32, "windows.", windows.Minor, problem))
    return false;
  auto wow64 = w.find("wow64");
  if (wow64 != w.end() && wow64->is_boolean()) {
    windows.Wow64 = wow64->get<bool>();
    return true;
  }
  uint32_t flag = windows.Wow64 ? 1 : 0;
  if (!Read(w, "wow64", Unsigned32, "windows.", flag, problem)) {
    problem += " or a boolean";
    return false;
  }
  windows.Wow64 = flag != 0;
  return true;
}

// The library's answers of a bench or of one of its runs: the interface
// version, the hubs and their count. where names the object in a problem
// ("" or "runs[0].").
struct Answers {
  bool GivesVersion = false;
  int32_t APIVersion = DefaultAPIVersion;
  bool GivesHubs = false; // hubs or hubCount
  uint8_t HubCount = 0;
  std::vector<BenchHub> Hubs;
};

bool ReadAnswers(const Json& obj, const std::string& where, Answers& answers,
                 std::string& problem) {
  answers.GivesVersion = Member(obj, "apiVersion") != nullptr;
  answers.GivesHubs = Member(obj, "hubs") != nullptr || Member(obj, "hubCount") != nullptr;
  if (!Read(obj, "apiVersion", Bits32, where, answers.APIVersion, problem)) return false;
  if (const Json* hubs = Member(obj, "hubs")) {
    if (!hubs->is_array()) {
      problem = where + "hubs is not an array";
      return false;
    }
    for (size_t i = 0; i < hubs->size(); ++i) {
      BenchHub hub;
      if (!ReadHub((*hubs)[i], where + "hubs[" + std::to_string(i) + "].", hub, problem))
        return false;
      answers.Hubs.push_back(hub);
    }
  }
  // Without hubCount the count is the number listed; HubCount is one byte.
  int64_t count = answers.Hubs.size() > 0xFF ? 0xFF : static_cast<int64_t>(answers.Hubs.size());
  if (!ReadNumber(obj, "hubCount", Byte, where, count, problem)) return false;
  answers.HubCount = static_cast<uint8_t>(count);
  return true;
}

void TakeHubs(Bench& bench, Answers& answers) {
  bench.HubCount = answers.HubCount;
  bench.Hubs = std::move(answers.Hubs);
}

// runs: an array of objects (or nulls), each entry's answers read as the
// top-level ones are; run k > 0 takes runs[k - 1]'s over the top-level ones.
bool ReadRuns(Bench& bench, int run) {
  const Json* runs = Member(bench.Doc, "runs");
  if (!runs) return true;
  if (!runs->is_array()) {
    bench.Problem = "runs is not an array";
    return false;
  }
  Answers chosen;
  for (size_t i = 0; i < runs->size(); ++i) {
    const Json& entry = (*runs)[i];
    std::string where = "runs[" + std::to_string(i) + "].";
    if (entry.is_null()) continue;
    if (!entry.is_object()) {
      bench.Problem = where.substr(0, where.size() - 1) + " is not an object";
      return false;
    }
    Answers answers;
    if (!ReadAnswers(entry, where, answers, bench.Problem)) return false;
    if (static_cast<int>(i) + 1 == run) chosen = std::move(answers);
  }
  if (run <= 0) return true;
  if (static_cast<size_t>(run) > runs->size()) {
    bench.Problem = "HUBSIM_RUN is " + std::to_string(run) + ", but runs holds " +
                    std::to_string(runs->size()) + (runs->size() == 1 ? " run" : " runs");
    return false;
  }
  bench.Run = run;
  if (chosen.GivesVersion) bench.APIVersion = chosen.APIVersion;
  if (chosen.GivesHubs) {
    TakeHubs(bench, chosen);
    bench.HubsRun = run;
  }
  return true;
}

bool ReadMembers(Bench& bench, int run) {
  const Json& doc = bench.Doc;
  if (!doc.is_object()) {
    bench.Problem = "not a JSON object";
    return false;
  }
  // The members in the order a problem is looked for: the version, windows,
  // the hubs and their count, then the runs.
  int32_t version = DefaultAPIVersion;
  Answers top;
  if (!Read(doc, "apiVersion", Bits32, "", version, bench.Problem) ||
      !ReadWindows(doc, bench.Windows, bench.Problem) || !ReadAnswers(doc, "", top, bench.Problem))
    return false;
  bench.APIVersion = top.APIVersion;
  TakeHubs(bench, top);
  return ReadRuns(bench, run);
}

} // namespace

std::string ResolveMachineDir(const char* name, const std::string& currentDir, char separator) {
  std::string dir = (name && *name) ? name : "hubsim";
  if (!IsAbsolute(dir, separator) && !currentDir.empty()) {
    std::string base = currentDir;
    if (!IsSeparator(base.back())) base += separator;
    dir = base + dir;
  }
  while (dir.size() > 1 && IsSeparator(dir.back()))
    dir.pop_back();
  return dir;
}

std::string MachineFile(const char* name) { return MachineDir() + Separator + name; }

bool JsonNestedDeeperThan(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i; // the escaped character, a quote perhaps
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Bench MalformedBench(const std::string& problem) {
  Bench malformed;
  malformed.State = BenchState::Malformed;
  malformed.Problem = problem;
  malformed.APIVersion = 0;
  return malformed;
}

Bench ParseBench(const std::string& text, int run) {
  Bench bench;
  if (JsonNestedDeeperThan(text, MaxBenchNesting)) {
    bench.Problem = "nested deeper than " + std::to_string(MaxBenchNesting) + " levels";
  } else {
    bench.Doc = Json::parse(text, nullptr, false);
    if (bench.Doc.is_discarded()) {
      bench.Problem = "not valid JSON";
    } else if (ReadMembers(bench, run)) {
      bench.State = BenchState::Valid;
      return bench;
    }
  }
  return MalformedBench(bench.Problem);
}

Bench LoadBench(const std::string& path, int run) {
  std::string text;
  if (ReadDiskFile(path.c_str(), MaxBenchBytes, text) != WholeRead::Read) return Bench();
  return ParseBench(text, run);
}

int SelectedRun(std::string& problem) {
  const char* text = std::getenv("HUBSIM_RUN");
  if (!text || !*text) return 0;
  int64_t run = 0;
  bool ok = true;
  for (const char* p = text; *p && ok; ++p) {
    ok = *p >= '0' && *p <= '9';
    run = run * 10 + (*p - '0');
    ok = ok && run <= MaxRuns;
  }
  if (ok && run >= 1) return static_cast<int>(run);
  problem = std::string("HUBSIM_RUN=") + text + " is not a run number from 1 to " +
            std::to_string(MaxRuns);
  return -1;
}

std::string HexBytes(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0x0F];
  }
  return hex;
}

} // namespace platform
