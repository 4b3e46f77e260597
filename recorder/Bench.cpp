// The bench that replays the recorded station: it grows with each call and
// keeps the station's first answer to each question, so a later call can
// only add what is not known yet. The same holds within each run's own
// entry (runs/N.json): the run's own first answers.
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
const char* const TopOrder[] = {"windows", "apiVersion", "hubCount", "hubs", "runs"};
const char* const RunOrder[] = {"apiVersion", "hubCount", "hubs"};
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

// A member that holds an answer: given, and not null.
bool Known(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && !it->is_null();
}

// Every field of the record, with FWVer as the version this enumeration
// reads; the other kind of version is not read yet (null).
Json HubMembers(const HubInfo& record, bool flash) {
  Json hub;
  hub["vid"] = HexWord(record.VID);
  hub["pid"] = HexWord(record.PID);
  hub["fwVer"] = flash ? Json() : Json(HexWord(record.FWVer));
  hub["flashVer"] = flash ? Json(HexWord(record.FWVer)) : Json();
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
  if (!Known(bench, "apiVersion")) bench["apiVersion"] = version;
}

void NoteEnumeration(Json& bench, const HubInfoList& before, const HubInfoList& after, bool flash) {
  if (!bench.contains("hubs") || !bench["hubs"].is_array()) {
    ListHubs(bench, before, after, flash);
    return;
  }
  // What this call answered: every record within its count, and every
  // record beyond it that the library wrote.
  size_t reported = std::min<size_t>(after.HubCount, MaxHubs);
  size_t answered = reported;
  for (size_t i = 0; i < MaxHubs; ++i)
    if (Changed(before.Hubs[i], after.Hubs[i])) answered = std::max(answered, i + 1);
  // A record written beyond the hubs listed so far joins them; the count
  // the bench reports stays the one the first enumeration gave. (A member
  // added to the bench moves the others: hubs is looked up afterwards.)
  size_t listed = bench["hubs"].size();
  if (answered > listed && answered > reported) {
    if (!Known(bench, "hubCount")) bench["hubCount"] = listed;
    for (size_t i = listed; i < answered; ++i)
      bench["hubs"].push_back(HubMembers(after.Hubs[i], flash));
  }
  Json& hubs = bench["hubs"];
  const char* key = VersionKey(flash);
  for (size_t i = 0; i < std::min(hubs.size(), answered); ++i) {
    if (i >= reported && !Changed(before.Hubs[i], after.Hubs[i])) continue;
    Json& hub = hubs[i];
    std::string version = HexWord(after.Hubs[i].FWVer);
    if (WrittenSuccessfully(hub)) {
      Json& afterUpdate = hub["afterUpdate"];
      if (!afterUpdate.is_object()) afterUpdate = Json::object();
      if (!Known(afterUpdate, key)) afterUpdate[key] = version;
    } else if (!Known(hub, key)) {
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

int RunsInBench(const Json& bench) {
  auto runs = bench.find("runs");
  return runs != bench.end() && runs->is_array() ? static_cast<int>(runs->size()) : 0;
}

namespace {

// The hubs of a bench or of a run in their members' usual order.
void OrderHubs(Json& answers) {
  if (!answers.is_object() || !answers.contains("hubs") || !answers["hubs"].is_array()) return;
  for (Json& hub : answers["hubs"]) {
    hub = Ordered(hub, HubOrder);
    if (hub.is_object() && hub.contains("afterUpdate"))
      hub["afterUpdate"] = Ordered(hub["afterUpdate"], AfterOrder);
  }
}

} // namespace

std::string BenchText(const Json& bench) {
  Json out = Ordered(bench, TopOrder);
  OrderHubs(out);
  if (out.contains("runs") && out["runs"].is_array()) {
    for (Json& run : out["runs"]) {
      run = Ordered(run, RunOrder);
      OrderHubs(run);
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
