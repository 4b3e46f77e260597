#include "sim/Bench.h"

#include <cstdio>

#include "platform/Platform.h"

namespace hubsim {

namespace {

using Json = nlohmann::ordered_json;

// The accepted range of a member: a field of the records, or a 32-bit value
// that may be given signed or as its unsigned bit pattern.
struct Range {
  int64_t Low;
  int64_t High;
};

constexpr Range Byte{0, 0xFF};
constexpr Range Word{0, 0xFFFF};
constexpr Range Bits32{INT32_MIN, UINT32_MAX};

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

// A number member: a JSON integer or a "0x" string within range. Absent and
// null leave value as it is.
bool ReadNumber(const Json& obj, const char* key, Range range, const std::string& where,
                int64_t& value, std::string& problem) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  int64_t v = 0;
  bool ok = false;
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    ok = u <= static_cast<uint64_t>(range.High);
    v = static_cast<int64_t>(u);
  } else if (it->is_number_integer()) {
    v = it->get<int64_t>();
    ok = v >= range.Low && v <= range.High;
  } else if (it->is_string()) {
    ok = ParseHex(it->get<std::string>(), range.High, v);
  }
  if (!ok) {
    problem = where + key + ": " + it->dump() + " is not an integer or 0x hex string from " +
              std::to_string(range.Low) + " to " + std::to_string(range.High);
    return false;
  }
  value = v;
  return true;
}

bool ReadByte(const Json& obj, const char* key, const std::string& where, uint8_t& field,
              std::string& problem) {
  int64_t v = field;
  if (!ReadNumber(obj, key, Byte, where, v, problem)) return false;
  field = static_cast<uint8_t>(v);
  return true;
}

bool ReadWord(const Json& obj, const char* key, const std::string& where, uint16_t& field,
              std::string& problem) {
  int64_t v = field;
  if (!ReadNumber(obj, key, Word, where, v, problem)) return false;
  field = static_cast<uint16_t>(v);
  return true;
}

bool ReadBits32(const Json& obj, const char* key, const std::string& where, int32_t& field,
                std::string& problem) {
  int64_t v = field;
  if (!ReadNumber(obj, key, Bits32, where, v, problem)) return false;
  field = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool Present(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && !it->is_null();
}

// Which named members the hub gives: with raw, only those are written over
// the raw bytes. flashVer follows fwVer, so fwVer gives both.
uint16_t GivenMembers(const Json& obj) {
  struct Named {
    const char* Key;
    uint16_t Bits;
  };
  static const Named named[] = {
      {"vid", GivenVID},
      {"pid", GivenPID},
      {"fwVer", GivenFWVer | GivenFlashVer},
      {"flashVer", GivenFlashVer},
      {"hubType", GivenHUBType},
      {"port", GivenPort},
      {"depth", GivenDepth},
      {"hubIs459", GivenHUBIs459},
      {"kt7746Value", GivenKT7746Value},
      {"hubIsQ7", GivenHUBIsQ7},
      {"hubIsPD", GivenHUBIsPD},
  };
  uint16_t given = 0;
  for (const Named& n : named)
    if (Present(obj, n.Key)) given = static_cast<uint16_t>(given | n.Bits);
  return given;
}

// raw: exactly the record's bytes as hexadecimal digits, either case.
bool ReadRaw(const Json& obj, const std::string& where, SimHub& hub, std::string& problem) {
  auto it = obj.find("raw");
  if (it == obj.end() || it->is_null()) return true;
  bool ok = it->is_string() && it->get_ref<const std::string&>().size() == 2 * RecordBytes;
  for (size_t i = 0; ok && i < RecordBytes; ++i) {
    const std::string& text = it->get_ref<const std::string&>();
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

bool ReadHub(const Json& obj, const std::string& where, SimHub& hub, std::string& problem) {
  if (!obj.is_object()) {
    problem = where.substr(0, where.size() - 1) + " is not an object";
    return false;
  }
  int64_t updateMs = 0;
  if (!ReadNumber(obj, "updateMs", Range{0, MaxUpdateMs}, where, updateMs, problem) ||
      !ReadRaw(obj, where, hub, problem))
    return false;
  hub.UpdateMs = static_cast<int32_t>(updateMs);
  hub.Given = GivenMembers(obj);
  bool ok = ReadWord(obj, "vid", where, hub.VID, problem) &&
            ReadWord(obj, "pid", where, hub.PID, problem) &&
            ReadWord(obj, "fwVer", where, hub.FWVer, problem);
  hub.FlashVer = hub.FWVer;
  ok = ok && ReadWord(obj, "flashVer", where, hub.FlashVer, problem) &&
       ReadByte(obj, "hubType", where, hub.HUBType, problem) &&
       ReadByte(obj, "port", where, hub.Port, problem) &&
       ReadByte(obj, "depth", where, hub.Depth, problem) &&
       ReadByte(obj, "hubIs459", where, hub.HUBIs459, problem) &&
       ReadByte(obj, "kt7746Value", where, hub.KT7746Value, problem) &&
       ReadByte(obj, "hubIsQ7", where, hub.HUBIsQ7, problem) &&
       ReadByte(obj, "hubIsPD", where, hub.HUBIsPD, problem) &&
       ReadBits32(obj, "updateResult", where, hub.UpdateResult, problem);
  if (!ok) return false;
  // afterUpdate is checked here so that an update never saves a bad version.
  auto after = obj.find("afterUpdate");
  if (after == obj.end() || after->is_null()) return true;
  if (!after->is_object()) {
    problem = where + "afterUpdate is not an object";
    return false;
  }
  SimHub scratch;
  return ReadWord(*after, "fwVer", where + "afterUpdate.", scratch.FWVer, problem) &&
         ReadWord(*after, "flashVer", where + "afterUpdate.", scratch.FlashVer, problem);
}

bool ReadMembers(Bench& bench) {
  const Json& doc = bench.Doc;
  if (!doc.is_object()) {
    bench.Problem = "not a JSON object";
    return false;
  }
  if (!ReadBits32(doc, "apiVersion", "", bench.APIVersion, bench.Problem)) return false;
  auto hubs = doc.find("hubs");
  if (hubs != doc.end() && !hubs->is_null()) {
    if (!hubs->is_array()) {
      bench.Problem = "hubs is not an array";
      return false;
    }
    for (size_t i = 0; i < hubs->size(); ++i) {
      SimHub hub;
      if (!ReadHub((*hubs)[i], "hubs[" + std::to_string(i) + "].", hub, bench.Problem))
        return false;
      bench.Hubs.push_back(hub);
    }
  }
  // Without hubCount the count is the number listed; HubCount is one byte.
  int64_t count = bench.Hubs.size() > 0xFF ? 0xFF : static_cast<int64_t>(bench.Hubs.size());
  if (!ReadNumber(doc, "hubCount", Byte, "", count, bench.Problem)) return false;
  bench.HubCount = static_cast<uint8_t>(count);
  return true;
}

} // namespace

Bench ParseBench(const std::string& text) {
  Bench bench;
  bench.Doc = Json::parse(text, nullptr, false);
  if (bench.Doc.is_discarded()) {
    bench.State = BenchState::Malformed;
    bench.Problem = "not valid JSON";
  } else if (ReadMembers(bench)) {
    bench.State = BenchState::Valid;
    return bench;
  } else {
    bench.State = BenchState::Malformed;
  }
  bench.APIVersion = 0;
  bench.HubCount = 0;
  bench.Hubs.clear();
  return bench;
}

Bench LoadBench(const std::string& path) {
  std::FILE* f = platform::OpenFile(path.c_str(), "rb");
  if (!f) return Bench();
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    text.append(buffer, n);
  std::fclose(f);
  return ParseBench(text);
}

bool ApplyAfterUpdate(Bench& bench, size_t index) {
  if (bench.State != BenchState::Valid || index >= bench.Hubs.size()) return false;
  Json& hub = bench.Doc["hubs"][index];
  auto found = hub.find("afterUpdate");
  if (found == hub.end() || !found->is_object()) return false;
  const Json after = *found; // a copy: adding a member to hub moves its others
  bool changed = false;
  for (const char* key : {"fwVer", "flashVer"}) {
    auto value = after.find(key);
    if (value == after.end() || value->is_null()) continue;
    hub[key] = *value;
    changed = true;
  }
  return changed;
}

bool SaveBench(const Bench& bench, const std::string& path) {
  std::string text = bench.Doc.dump(2) + "\n";
  std::FILE* f = platform::OpenFile(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

} // namespace hubsim
