// Writes the seed corpora of the four harnesses into FOLDER/settings,
// FOLDER/image, FOLDER/hublist and FOLDER/bench, from the fixtures in
// fuzz/Seeds.h; the example station's files are copied in by scripts/fuzz.sh.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/Records.h"
#include "fuzz/Inputs.h"
#include "fuzz/Seeds.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// A seed that cannot be written ends the generator: a harness must not start
// from a corpus that silently lacks it.
void Seed(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string path = (fs::path(folder) / name).string();
  if (testfiles::WriteBytes(path, bytes)) return;
  (void)std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
  std::exit(1);
}

// Builds a hub record on the same 0xA5 fill that the image harness uses. Only type 13 gets the PD
// flag, and KT7746Value 1 gives a type 11 hub the listing label (Q8_Data).
HubInfo Record(uint16_t vid, uint16_t pid, uint16_t fwVer, uint8_t hubType, uint8_t depth,
               uint8_t port) {
  HubInfo hub;
  std::memset(&hub, 0xA5, sizeof hub);
  hub.VID = vid;
  hub.PID = pid;
  hub.FWVer = fwVer;
  hub.HUBType = hubType;
  hub.Depth = depth;
  hub.Port = port;
  hub.HUBIs459 = 0;
  hub.KT7746Value = 1;
  hub.HUBIsQ7 = 0;
  hub.HUBIsPD = hubType == 13 ? 1 : 0;
  hub.TailFlag = 0;
  return hub;
}

// The count byte and the number of records are separate arguments, so that a seed can claim more
// or fewer hubs than it carries. Four records make 1 + 4 * sizeof(HubInfo) bytes, from which
// ListedRecords gets 4 again.
std::string ListBytes(int count, const HubInfo* hubs, int records) {
  std::string bytes(1, static_cast<char>(count));
  for (int h = 0; h < records; ++h)
    bytes.append(reinterpret_cast<const char*>(&hubs[h]), sizeof(HubInfo));
  return bytes;
}

void HubListSeeds(const std::string& folder) {
  // IDs, depths and ports follow the chain in StationSettings: its NO.3 entry, for example, is
  // depth 1, port 3, as is the 0x0518 hub here. Change both together, or the seed no longer fits
  // the demo chain.
  const HubInfo dock[] = {
      Record(0x5A3C, 0x0457, 0x9013, 1, 0, 0), Record(0x5A3C, 0x0612, 0x0120, 3, 1, 2),
      Record(0x5A3C, 0x0518, 0x0210, 11, 1, 3), Record(0x5A3C, 0x0545, 0x0300, 13, 2, 1)};
  Seed(folder, "dock", ListBytes(4, dock, 4));
  // Claims 40 hubs with four records behind it.
  Seed(folder, "dock_count_beyond", ListBytes(40, dock, 4));
  // Claims two hubs, but the bench still gets all four records, since ListedRecords goes by size
  // and not by the count.
  Seed(folder, "dock_count_short", ListBytes(2, dock, 4));
  // Fits [Module_2] of ModuleSettings: two hubs, the first with PID 0x0458 and the second on port
  // 3.
  const HubInfo module[] = {Record(0x5A3C, 0x0458, 0x9013, 1, 0, 0),
                            Record(0x5A3C, 0x0518, 0x0210, 11, 1, 3)};
  Seed(folder, "module", ListBytes(2, module, 2));
  Seed(folder, "empty", ListBytes(0, dock, 0));
}

void BenchSeeds(const std::string& folder) {
  // Mixes the forms a bench can take: the first hub has raw bytes, two hex digits for each, beside
  // named fields; the second has names only, with its vid as the number 23100, which is 0x5A3C.
  // hubCount says 3 while two hubs are given.
  nlohmann::ordered_json raw = {
      {"apiVersion", 834},
      {"hubCount", 3},
      {"windows", {{"major", 10}, {"minor", 0}, {"wow64", false}}},
      {"hubs",
       {{{"raw", std::string(2 * sizeof(HubInfo), 'a')}, {"vid", "0x5A3C"}, {"pid", "0x0457"}},
        {{"vid", 23100},
         {"pid", "0x0518"},
         {"fwVer", "0x0210"},
         {"flashVer", "0x0000"},
         {"hubType", 11},
         {"kt7746Value", 1},
         {"hubIs459", 0},
         {"hubIsQ7", 1},
         {"hubIsPD", 0},
         {"port", 3},
         {"depth", 1},
         {"updateResult", 21},
         {"updateMs", 0},
         {"afterUpdate", {{"fwVer", "0x0211"}, {"flashVer", "0x0211"}}}}}}};
  Seed(folder, "named_and_raw.json", raw.dump(2));
  Seed(folder, "empty_object.json", "{}");
  // Valid JSON with unfitting values: 0x1FFFF needs more than 16 bits, and windows is an array
  // instead of an object.
  Seed(folder, "malformed.json", "{\"hubs\":[{\"vid\":\"0x1FFFF\"}],\"windows\":[1]}");
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  int n = 0;
  for (const std::string& text : fuzzseeds::SettingsTexts())
    Seed(root + "/settings", "text" + std::to_string(++n) + ".ini", text);
  // The 18 bytes from WriteImageInput come first and the image follows, which is where the image
  // harness splits its input.
  for (const fuzzseeds::NamedImage& image : fuzzseeds::Images())
    Seed(root + "/image", image.Name, fuzzinputs::WriteImageInput(image.Hub) + image.Image.Str());
  HubListSeeds(root + "/hublist");
  BenchSeeds(root + "/bench");
  return 0;
}
