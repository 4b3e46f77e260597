// The benchmark's yardstick: the least work a run mode needs on a benchmark
// station (bench/stationgen.cpp), done once. It makes the same hub library
// calls as HubFWUpdate, reads Setting.ini once, lists Binfile once, reads
// each image field it needs once per run and writes its result file (the
// same bytes as HubFWUpdate's) and a debug log, each in one write.
//
//   hubfw_baseline /i | /u | /fwb | /fwc      (in the station folder)
//
// It knows only what the benchmark stations hold: 0x0D12 images for type-3
// hubs, no modules, no shared flash. It is not a second implementation of
// the program, only the measure of what the work costs.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/FailureMask.h"
#include "core/HubLibrary.h"
#include "core/QZRHubAPI.h"
#include "core/StationFiles.h"
#include "firmware/ImageLayout.h"
#include "platform/Platform.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace imagelayout;

constexpr const char* FilterKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

struct ChainEntry {
  int Depth = 0;
  int Port = 0;
  std::string Image;
};

struct Settings {
  bool Log = false;
  bool Compare = false;
  TargetIdTable Targets = {};
  std::vector<ChainEntry> Chain; // HUBNumber entries
};

// The fields of one image, read once.
struct ImageFields {
  bool Opened = false;
  uint8_t Header[16] = {};    // the leading bytes (of the report's entry)
  uint8_t Option = 0;         // byte 2
  uint16_t W1 = 0, W2 = 0;    // the 459 pair
  uint16_t Version = 0;       // the comparison version
  uint16_t ReportSig = 0;     // the report's signature word W2
  uint16_t ReportVersion = 0; // the report's version word
};

struct Run {
  std::string Log;
  std::string Result;
};

void Add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0)
    out.append(buffer,
               static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

std::string ReadAll(const char* path) {
  std::string bytes;
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return bytes;
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
    bytes.append(block, n);
  (void)std::fclose(f); // read only: nothing to lose
  return bytes;
}

// Setting.ini, read once: the sections' key lines in file order.
Settings LoadSettings() {
  Settings s;
  std::string text = ReadAll("Setting.ini");
  std::string section;
  std::map<std::string, std::string> hubModule;
  int hubNumber = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('[') != std::string::npos) {
      section = line;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (section == "[Misc]") {
      if (key == "ReturnLog") s.Log = std::stoi(value) != 0;
      if (key == "FWCompare") s.Compare = std::stoi(value) != 0;
    } else if (section == "[TargetID_U2]" || section == "[TargetID_U3]") {
      if (s.Targets.TargetIdCount >= MaxTargetIds) continue;
      TargetIdEntry& e = s.Targets.Entries[s.Targets.TargetIdCount++];
      e.TargetId = static_cast<uint32_t>(std::stoul(key, nullptr, 16));
      e.TarHeader = static_cast<uint16_t>(std::stoul(value, nullptr, 16));
      e.SectionU = static_cast<uint8_t>(section[10] - '0');
    } else if (section == "[HUBModule]") {
      if (key == "HUBNumber")
        hubNumber = std::stoi(value);
      else
        hubModule[key] = value;
    }
  }
  s.Chain.resize(static_cast<size_t>(hubNumber));
  for (int n = 1; n <= hubNumber; ++n) {
    ChainEntry& e = s.Chain[static_cast<size_t>(n - 1)];
    std::string k = "NO." + std::to_string(n) + "HUB";
    e.Image = hubModule[k + "WantUpdateBinFile"];
    if (n >= 2) {
      e.Depth = std::stoi(hubModule[k + "Depth"]);
      e.Port = std::stoi(hubModule[k + "ConnectionPortIndex"]);
    }
  }
  return s;
}

// The leading bytes read, as a source for the layout's accessor.
struct Lead {
  const uint8_t* Bytes;
  uint8_t Byte(uint32_t at) const {
    return at < FieldOf(Field::LeadingBytes).width ? Bytes[at] : ErasedByte;
  }
};

// A word field of the layout read from the open image, in one positioning
// and one read.
uint16_t WordAt(std::FILE* f, Field field, uint32_t from = 0) {
  uint8_t b[2] = {ErasedByte, ErasedByte};
  long at = static_cast<long>(FieldPosition(field, from));
  if (std::fseek(f, at, SEEK_SET) == 0 && std::fread(b, 1, 2, f) != 2) b[0] = b[1] = ErasedByte;
  return FieldOf(field).order == ByteOrder::Big ? static_cast<uint16_t>(b[0] << 8 | b[1])
                                                : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

bool Is459(uint16_t word) { return word == Sig459A || word == Sig459B; }

// Each image is opened once and each of its fields read once per run.
// The image version report reads chain entry 3's leading bytes at
// HeaderAtEntry3 (headerAt); its version increment comes from the option
// byte of the header at 0 all the same.
const ImageFields& Fields(std::unordered_map<std::string, ImageFields>& cache,
                          const std::string& name, bool report, uint32_t headerAt = 0) {
  std::string key = name + (headerAt ? "@entry3" : "");
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  ImageFields& fields = cache[key];
  std::string path = ".\\Binfile\\\\" + name;
  std::FILE* f = platform::OpenFile(path.c_str(), "rb");
  if (!f) return fields;
  uint8_t* h = fields.Header;
  const size_t lead = FieldOf(Field::LeadingBytes).width;
  static_assert(sizeof fields.Header == FieldOf(Field::LeadingBytes).width);
  fields.Opened = std::fread(h, 1, lead, f) == lead;
  fields.Option = static_cast<uint8_t>(ReadField(Lead{h}, Field::OptionByte));
  if (report) {
    if (headerAt && (std::fseek(f, static_cast<long>(headerAt), SEEK_SET) != 0 ||
                     std::fread(h, 1, lead, f) != lead))
      fields.Opened = false;
    fields.ReportSig = WordAt(f, Field::Sig459W2, ReadField(Lead{h}, Field::Base4));
    fields.ReportVersion = WordAt(f, Field::ReportVersion0D12);
  } else {
    fields.W1 = WordAt(f, Field::Sig459W1, ReadField(Lead{h}, Field::Base8));
    fields.W2 = WordAt(f, Field::Sig459W2, ReadField(Lead{h}, Field::Base4));
    fields.Version =
        WordAt(f, (fields.Option & OptionHighWord) ? Field::VersionHigh : Field::VersionLow);
  }
  (void)std::fclose(f); // read only: nothing to lose
  return fields;
}

std::unordered_set<std::string> ListBinfile() {
  std::unordered_set<std::string> names;
  for (platform::FolderSearch search(".\\Binfile\\*.BIN"); search.HasEntry(); search.Next())
    names.insert(search.Name());
  return names;
}

bool FilterDriverRegistered() {
  std::vector<uint8_t> data;
  return platform::RegReadValue(platform::RegRoot::LocalMachine, FilterKey, "UpperFilters", 255,
                                data);
}

int Enumerate(HubInfoList& list, Settings& s, bool flash) {
  if (flash)
    QZ_EnumHubFWInfo(&list, &s.Targets);
  else
    QZ_EnumHubInfo(&list, &s.Targets, 1);
  int count = list.HubCount < MaxHubs ? list.HubCount : MaxHubs;
  std::printf("%d devices found:\n", count);
  for (int i = 0; i < count; ++i)
    std::printf("(%d)Device, V/PID = %04X/%04X, FW Version = %04X\n", i + 1, list.Hubs[i].VID,
                list.Hubs[i].PID, list.Hubs[i].FWVer);
  return count;
}

int32_t CheckVersions(Settings& s, Run& run) {
  if (!FilterDriverRegistered()) return -3;
  HubInfoList list = {};
  int count = Enumerate(list, s, false);
  Add(run.Result, "[Result]\nGet hub success\n");
  int32_t result = 0;
  for (int i = count - 1; i >= 0; --i) {
    const HubInfo& hub = list.Hubs[i];
    Add(run.Result, "Hub%d_VID=%04X\nHub%d_PID=%04X\nHub%d_FWVer=%04x\n", i + 1, hub.VID, i + 1,
        hub.PID, i + 1, hub.FWVer);
    if (hub.FWVer > 0) Add(run.Result, "Device[%d] firmware version is the newer.\n", i + 1);
    if (hub.FWVer == 0) Add(run.Result, "Device[%d] firmware version is the same.\n", i + 1);
    result = 1;
  }
  Add(run.Result, "return code=%d\n", result);
  return result;
}

// The chain entry of an attached hub, or null.
const ChainEntry* EntryOf(const Settings& s, const HubInfo& hub) {
  for (const ChainEntry& e : s.Chain) {
    if (hub.Depth == 0 ? e.Depth == 0 : e.Depth == hub.Depth && e.Port == hub.Port) return &e;
  }
  return nullptr;
}

// 1 when the image is to be written, 2 at the same level, 3 when the hub is
// newer, 0 without an image.
int ChooseImage(Settings& s, std::unordered_map<std::string, ImageFields>& cache,
                const HubInfo& hub, std::string& path, Run& run) {
  uint32_t id = static_cast<uint32_t>(hub.VID) << 16 | hub.PID;
  const TargetIdEntry* target = nullptr;
  for (int k = 0; k < s.Targets.TargetIdCount && !target; ++k)
    if (s.Targets.Entries[k].TargetId == id) target = &s.Targets.Entries[k];
  const ChainEntry* entry = EntryOf(s, hub);
  if (!target || !entry) return 0;
  const ImageFields& f = Fields(cache, entry->Image, false);
  uint16_t header = ReadField(Lead{f.Header}, Field::FWHeader);
  bool is459 = f.W1 == f.W2 && Is459(f.W1);
  if (!f.Opened || header != target->TarHeader || header != Kind0D12 || hub.HUBType != 3 ||
      (f.Option & (OptionBit7 | OptionBit3 | OptionBit2)) != 0 || is459)
    return 0;
  path = ".\\Binfile\\\\" + entry->Image;
  Add(run.Log, "Hub %04X:%04X image %s version %04X hub %04X\n", hub.VID, hub.PID, path.c_str(),
      f.Version, hub.FWVer);
  if (!s.Compare || hub.FWVer < f.Version) return 1;
  return hub.FWVer == f.Version ? 2 : 3;
}

int32_t Update(Settings& s, Run& run) {
  if (!FilterDriverRegistered()) return -3;
  HubInfoList list = {};
  int count = Enumerate(list, s, false);
  ListBinfile();
  std::unordered_map<std::string, ImageFields> cache;
  std::vector<int> status(static_cast<size_t>(count));
  uint32_t failed = 0;
  for (int i = count - 1; i >= 0; --i) {
    std::string path;
    status[static_cast<size_t>(i)] = ChooseImage(s, cache, list.Hubs[i], path, run);
    if (status[static_cast<size_t>(i)] == 0) failed |= FailureBitModulo32(i);
    if (status[static_cast<size_t>(i)] != 1) continue;
    std::printf("Device(%d) Update %s In Progress...\n", i + 1, path.c_str());
    int32_t result = QZ_UpdateISP(i, path.c_str(), 1, 0);
    Add(run.Log, "QZ_UpdateSPI: %d\n", result);
    if (result != 0) failed |= FailureBitModulo32(i);
  }
  Add(run.Result, "[Result]\nUpdate FW\n");
  for (int j = count - 1; j >= 0; --j) {
    int n = j + 1;
    switch (status[static_cast<size_t>(j)]) {
    case 0:
      Add(run.Result, "Hub_%d Tool do not find match bin file.\n", n);
      break;
    case 2:
      Add(run.Result,
          "Hub_%d firmware version is at the same level as this updater.\nUpdate is "
          "unnecessary.\n\n",
          n);
      break;
    case 3:
      Add(run.Result, "Hub_%d firmware version is the newer.\nUpdate is unnecessary.\n\n", n);
      break;
    default:
      Add(run.Result,
          (failed & FailureBitModulo32(j)) ? "Hub_%d Update FW Failed\n"
                                           : "Hub_%d Update FW successfully\n",
          n);
    }
  }
  Add(run.Result, "return code=%d\n", static_cast<int32_t>(failed));
  return static_cast<int32_t>(failed);
}

int32_t ImageVersions(Settings& s, Run& run) {
  std::unordered_set<std::string> names = ListBinfile();
  std::unordered_map<std::string, ImageFields> cache;
  uint32_t failed = 0;
  Add(run.Result, "[Result]\nGet FW Version of Bin File\n");
  for (int n = static_cast<int>(s.Chain.size()); n >= 1; --n) {
    const std::string& name = s.Chain[static_cast<size_t>(n - 1)].Image;
    uint16_t version = 0;
    bool ok = false;
    if (names.count(name)) {
      const ImageFields& f = Fields(cache, name, true, n == 3 ? HeaderAtEntry3 : 0);
      uint16_t header = ReadField(Lead{f.Header}, Field::FWHeader);
      ok = f.Opened && header == Kind0D12 && Is459(f.ReportSig);
      if (ok) version = static_cast<uint16_t>(f.ReportVersion + OptionIncrement(f.Option));
    }
    Add(run.Log, "Entry %d image %s version %04X\n", n, name.c_str(), version);
    Add(run.Result, "Hub_%d_FW_Ver=%04X\n", n, version);
    if (!ok) failed |= FailureBitModulo32(n - 1);
  }
  Add(run.Result, "return code=%d\n", static_cast<int32_t>(failed));
  return static_cast<int32_t>(failed);
}

int32_t FlashVersions(Settings& s, Run& run) {
  HubInfoList list = {};
  Enumerate(list, s, true);
  uint32_t failed = 0;
  Add(run.Result, "[Result]\nGet FW Version of Chip\n");
  for (int k = static_cast<int>(s.Chain.size()); k >= 1; --k) {
    uint16_t version = k <= MaxHubs ? list.Hubs[k - 1].FWVer : 0;
    Add(run.Result, "Hub_%d_FW_Ver=%04X\n", k, version);
    if (version == 0) failed |= FailureBitFoldedAbove32(k - 1);
  }
  Add(run.Result, "return code=%d\n", static_cast<int32_t>(failed));
  return static_cast<int32_t>(failed);
}

// Writes the text with every LF as CR LF, in one write.
void Save(const char* name, const std::string& text) {
  const std::string out = testfiles::Crlf(text);
  if (std::FILE* f = platform::OpenFile(name, "wb")) {
    // The program does not check its writes either; the bench compares the files.
    (void)std::fwrite(out.data(), 1, out.size(), f);
    (void)std::fclose(f);
  }
}

} // namespace

int main(int argc, char** argv) {
  platform::Startup();
  for (const StationOutput& old : StationOutputs)
    platform::RemoveFile(old.Name);
  const std::string mode = argc == 2 ? argv[1] : "";
  const char* resultFile = nullptr;
  for (const StationOutput& output : StationOutputs)
    if (output.Mode && mode == output.Mode) resultFile = output.Name;
  if (!resultFile) {
    (void)std::fprintf(stderr, "usage: %s /i | /u | /fwb | /fwc\n", argv[0]);
    return 2;
  }
  Settings s = LoadSettings();
  Run run;
  int32_t version = 0;
  QZ_GetAPIVersion(&version);
  int32_t status = -2;
  if (version == ToolVersion) {
    if (mode == "/i") status = CheckVersions(s, run);
    if (mode == "/u") status = Update(s, run);
    if (mode == "/fwb") status = ImageVersions(s, run);
    if (mode == "/fwc") status = FlashVersions(s, run);
  }
  Add(run.Log, "Final Status: %x\n", static_cast<unsigned>(status));
  if (s.Log) Save(DebugLogFileName, run.Log);
  if (!run.Result.empty()) Save(resultFile, run.Result);
  return platform::ExitCodeFor(status);
}
