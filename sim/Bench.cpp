/*
 * Turns a parsed bench into the records an enumeration returns, and carries the effect of an
 * update back to disk. Records are filled from the parsed hubs, while an update edits the JSON
 * document, which is then written out whole. The two views are not synchronised here: after
 * ApplyAfterUpdate and SaveBench, the bench has to be loaded again before the records show the new
 * versions.
 */
#include "sim/Bench.h"

#include <cstdio>
#include <cstring>

#include "platform/Platform.h"

namespace hubsim {

namespace {

using Json = nlohmann::ordered_json;

constexpr uint8_t LibraryFill = 0xA5;

} // namespace

// With raw, the bytes a real library wrote survive a replay, TailFlag among
// them; the named members let a station edit a recorded hub.
void WriteRecord(HubInfo& record, const BenchHub& hub, bool flashVersion) {
  // All bits set means every named member is written when there is no raw image. With raw, the
  // hub's own mask replaces it, so members the bench leaves out keep their raw bytes.
  uint16_t given = 0xFFFF;
  if (hub.HasRaw) {
    static_assert(sizeof record == platform::RecordBytes);
    std::memcpy(&record, hub.Raw.data(), sizeof record);
    given = hub.Given;
  } else {
    std::memset(record.LibData0, LibraryFill, sizeof record.LibData0);
    std::memset(record.LibData1, LibraryFill, sizeof record.LibData1);
    record.LibData2 = LibraryFill;
    std::memset(record.LibData3, LibraryFill, sizeof record.LibData3);
    std::memset(record.LibData4, LibraryFill, sizeof record.LibData4);
  }
  if (given & platform::GivenVID) record.VID = hub.VID;
  if (given & platform::GivenPID) record.PID = hub.PID;
  // Both versions share the FWVer field, so the mask bit tested must belong to the version being
  // written.
  if (given & (flashVersion ? platform::GivenFlashVer : platform::GivenFWVer))
    record.FWVer = flashVersion ? hub.FlashVer : hub.FWVer;
  if (given & platform::GivenHUBType) record.HUBType = hub.HUBType;
  if (given & platform::GivenPort) record.Port = hub.Port;
  if (given & platform::GivenDepth) record.Depth = hub.Depth;
  if (given & platform::GivenHUBIs459) record.HUBIs459 = hub.HUBIs459;
  if (given & platform::GivenKT7746Value) record.KT7746Value = hub.KT7746Value;
  if (given & platform::GivenHUBIsQ7) record.HUBIsQ7 = hub.HUBIsQ7;
  if (given & platform::GivenHUBIsPD) record.HUBIsPD = hub.HUBIsPD;
}

void WriteRecords(HubInfoList& list, const Bench& bench, bool flashVersion) {
  // The count is passed on as the bench states it and can differ from the number of records
  // written below.
  list.HubCount = bench.HubCount;
  size_t written = bench.Hubs.size() < MaxHubs ? bench.Hubs.size() : MaxHubs;
  for (size_t i = 0; i < written; ++i)
    WriteRecord(list.Hubs[i], bench.Hubs[i], flashVersion);
}

bool ApplyAfterUpdate(Bench& bench, size_t index) {
  if (bench.State != BenchState::Valid || index >= bench.Hubs.size()) return false;
  // The hubs of the run they came from: a later run has answers of its own.
  Json& hubs = bench.HubsRun > 0 ? bench.Doc["runs"][static_cast<size_t>(bench.HubsRun - 1)]["hubs"]
                                 : bench.Doc["hubs"];
  Json& hub = hubs[index];
  auto found = hub.find("afterUpdate");
  if (found == hub.end() || !found->is_object()) return false;
  const Json after = *found; // a copy: adding a member to hub moves its others
  bool changed = false;
  // Each version is applied on its own: a missing or null one leaves the hub's current value, and
  // one applied key is enough to return true.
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
  // Closing comes first in the expression so that the handle is released even after a short write.
  // It can also fail itself, when buffered bytes are flushed.
  return std::fclose(f) == 0 && ok;
}

} // namespace hubsim
