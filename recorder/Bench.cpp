// The bench that replays the recorded station: it grows with each call and
// keeps the station's first answer to each question, so a later call can
// only add what is not known yet.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/BenchJson.h"
#include "recorder/Recorder.h"

namespace recorder {

namespace {

// The members of a bench hub, in the order a bench lists them.
const char* const HubOrder[] = {"vid",     "pid",          "fwVer",    "flashVer",    "hubType",
                                "port",    "depth",        "hubIs459", "kt7746Value", "hubIsQ7",
                                "hubIsPD", "updateResult", "updateMs", "afterUpdate", "raw"};
const char* const TopOrder[] = {"windows", "apiVersion", "hubCount", "hubs"};
const char* const AfterOrder[] = {"fwVer", "flashVer"};

// A copy of obj with the named members first, in that order, then the rest
// as they came.
template <size_t N> Json Ordered(const Json& obj, const char* const (&order)[N]) {
  if (!obj.is_object()) return obj;
  Json out = Json::object();
  for (const char* key : order) {
    auto it = obj.find(key);
    if (it != obj.end()) out[key] = *it;
  }
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (!out.contains(it.key())) out[it.key()] = it.value();
  return out;
}

const char* VersionKey(bool flash) { return flash ? "flashVer" : "fwVer"; }

// Every field of the record, with FWVer as the version this enumeration reads.
Json HubMembers(const HubInfo& record, bool flash) {
  Json hub;
  hub["vid"] = HexWord(record.VID);
  hub["pid"] = HexWord(record.PID);
  hub[VersionKey(flash)] = HexWord(record.FWVer);
  hub["hubType"] = record.HUBType;
  hub["port"] = record.Port;
  hub["depth"] = record.Depth;
  hub["hubIs459"] = record.HUBIs459;
  hub["kt7746Value"] = record.KT7746Value;
  hub["hubIsQ7"] = record.HUBIsQ7;
  hub["hubIsPD"] = record.HUBIsPD;
  hub["raw"] = HexBytes(&record, sizeof record);
  return hub;
}

bool Changed(const HubInfo& before, const HubInfo& after) {
  return std::memcmp(&before, &after, sizeof before) != 0;
}

// The first enumeration: every record within the count, and every record
// the library changed beyond it, so that no record the program may read is
// left out of the replay.
void ListHubs(Json& bench, const HubInfoList& before, const HubInfoList& after, bool flash) {
  int listed = std::min<int>(after.HubCount, MaxHubs);
  for (int i = 0; i < MaxHubs; ++i)
    if (Changed(before.Hubs[i], after.Hubs[i])) listed = std::max(listed, i + 1);
  Json hubs = Json::array();
  for (int i = 0; i < listed; ++i)
    hubs.push_back(HubMembers(after.Hubs[i], flash));
  bench["hubs"] = hubs;
  if (after.HubCount != listed) bench["hubCount"] = after.HubCount;
}

// The hub was written successfully before: what it reports now is its
// version after the update.
bool WrittenSuccessfully(const Json& hub) {
  auto result = hub.find("updateResult");
  return result != hub.end() && result->is_number_integer() && *result == 0;
}

} // namespace

void NoteWindows(Json& bench, uint32_t major, uint32_t minor, bool wow64) {
  if (bench.contains("windows")) return;
  Json windows;
  windows["major"] = major;
  windows["minor"] = minor;
  windows["wow64"] = wow64;
  bench["windows"] = windows;
}

void NoteApiVersion(Json& bench, int32_t version) {
  if (!bench.contains("apiVersion")) bench["apiVersion"] = version;
}

void NoteEnumeration(Json& bench, const HubInfoList& before, const HubInfoList& after, bool flash) {
  if (!bench.contains("hubs")) {
    ListHubs(bench, before, after, flash);
    return;
  }
  Json& hubs = bench["hubs"];
  size_t reported = std::min<size_t>(after.HubCount, MaxHubs);
  size_t known = std::min(hubs.size(), reported);
  const char* key = VersionKey(flash);
  for (size_t i = 0; i < known; ++i) {
    Json& hub = hubs[i];
    std::string version = HexWord(after.Hubs[i].FWVer);
    if (WrittenSuccessfully(hub)) {
      Json& afterUpdate = hub["afterUpdate"];
      if (!afterUpdate.is_object()) afterUpdate = Json::object();
      if (!afterUpdate.contains(key)) afterUpdate[key] = version;
    } else if (!hub.contains(key)) {
      hub[key] = version;
    }
  }
}

void NoteUpdate(Json& bench, int32_t index, int32_t result, double ms) {
  auto hubs = bench.find("hubs");
  if (hubs == bench.end() || index < 0 || static_cast<size_t>(index) >= hubs->size()) return;
  Json& hub = (*hubs)[static_cast<size_t>(index)];
  if (hub.contains("updateResult")) return;
  hub["updateResult"] = result;
  // The replay takes as long as the real write did, within the bench's bound.
  long whole = std::lround(std::min(ms, static_cast<double>(platform::MaxUpdateMs)));
  if (whole > 0) hub["updateMs"] = whole;
}

std::string BenchText(const Json& bench) {
  Json out = Ordered(bench, TopOrder);
  if (out.contains("hubs")) {
    for (Json& hub : out["hubs"]) {
      hub = Ordered(hub, HubOrder);
      if (hub.is_object() && hub.contains("afterUpdate"))
        hub["afterUpdate"] = Ordered(hub["afterUpdate"], AfterOrder);
    }
  }
  return out.dump(2) + "\n";
}

Json ParseBenchText(const std::string& text) {
  // Only a bench the simulator accepts is continued; anything else starts
  // the bench afresh.
  platform::Bench read = platform::ParseBench(text);
  if (read.State != platform::BenchState::Valid || !read.Doc.is_object()) return Json::object();
  return read.Doc;
}

} // namespace recorder
