// Writes a benchmark station into a folder: Setting.ini, Binfile/ with the
// images, hubsim/bench.json with the hubs, and the simulated registry with
// the filter driver registered, so that every run mode does its whole work.
//
//   hubfw_stationgen <folder> <images> [<HUBNumber lines> [nolog]]
//
// Without the third argument: 32 hubs, HUBNumber=32 with a chain entry for
// each hub, 100 target lines, <images> images of 64 KiB, debug log on and
// FWCompare=1. Every hub runs an older version than its image, so /u writes
// all of them; the hubs keep their versions (no afterUpdate), so every run
// does the same work.
// With it: the same hubs and images, but [HUBModule] opens with that many
// HUBNumber=255 lines followed by the full chain of 255 entries; "nolog"
// after it switches the debug log off (ReturnLog=0).
//
// Hostile files for HubFWCheck's findings, after the other arguments:
//   --notes MB     MB megabytes of text lines before the first section
//   --no-kind N    N more images of 16 bytes whose header word is of no kind
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ImageBuilder.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using imagebuilder::Image;

namespace {

constexpr int HubCount = 32;
constexpr int TargetLines = 100;
constexpr int FirstPid = 0x1000;
constexpr size_t ImageSize = 0x10000;
constexpr uint16_t HubVersion = 0x0120;
constexpr uint16_t ImageVersion = 0x0121;

// Hub k (1-based) sits at depth 0 (k = 1) or at a depth and port that no
// other hub or chain entry has: eight ports per depth.
int DepthOf(int k) { return k == 1 ? 0 : 1 + (k - 2) / 8; }
int PortOf(int k) { return k == 1 ? 0 : 1 + (k - 2) % 8; }
// Hub k's product ID: spread over the target lines, so the look-up walks the
// table.
int PidOf(int k) { return FirstPid + (k - 1) * 3; }

std::string ImageName(int index) {
  char name[32];
  (void)std::snprintf(name, sizeof name, "IMG%05d.BIN", index); // 13 characters at most
  return name;
}

// The image that chain entry k names: spread over the folder.
int ImageOf(int k, int images) {
  return static_cast<int>((static_cast<long>(k - 1) * images / HubCount) % images);
}

// A 0x0D12 image for a type-3 hub: no 459 pair (W1 differs from W2), the
// comparison version in VersionLow, and the signature word W2 and report
// version that the image version report reads. The report reads chain entry
// 3's leading bytes at HeaderAtEntry3, so they are there too, with the same
// base B4. The last bytes tell the images apart.
Image MakeImage(int index) {
  constexpr uint16_t Base = 0x1000;
  constexpr uint16_t NotASignature = 0x1234;
  Image image(ImageSize, imagelayout::ErasedByte);
  image.Header(imagelayout::Kind0D12)
      .Option(0x00)
      .Sig459(Base, NotASignature, Base, imagelayout::Sig459A);
  image.Header(imagelayout::Kind0D12, imagelayout::HeaderAtEntry3)
      .Set(imagelayout::Field::Base4, Base, imagelayout::HeaderAtEntry3);
  image.Version0D12(ImageVersion, false).ReportVersion0D12(ImageVersion);
  image.WordBE(static_cast<uint32_t>(ImageSize - 2), static_cast<uint16_t>(index));
  return image;
}

std::string SettingText(int images, int hubNumberLines, bool log) {
  std::string s = std::string("[Misc]\r\nReturnLog=") + (log ? "1" : "0") +
                  "\r\nFunctionType=0\r\nWantUpdateHUBName=Benchmark "
                  "station\r\nFWCompare=1\r\nSPIShareType=0\r\nModuleType=0\r\n\r\n";
  char line[128];
  for (int t = 0; t < TargetLines; ++t) {
    if (t == 0) s += "[TargetID_U2]\r\n";
    if (t == TargetLines / 2) s += "\r\n[TargetID_U3]\r\n";
    (void)std::snprintf(line, sizeof line, "5A3C%04X=0D12\r\n", FirstPid + t);
    s += line;
  }
  s += "\r\n[HUBModule]\r\n";
  int chain = hubNumberLines > 0 ? 255 : HubCount;
  for (int l = 0; l < (hubNumberLines > 0 ? hubNumberLines : 1); ++l) {
    (void)std::snprintf(line, sizeof line, "HUBNumber=%d\r\n", chain);
    s += line;
  }
  for (int k = 1; k <= chain; ++k) {
    if (k >= 2) {
      (void)std::snprintf(line, sizeof line,
                          "NO.%dHUBDepth=%d\r\nNO.%dHUBConnectionPortIndex=%d\r\n", k, DepthOf(k),
                          k, PortOf(k));
      s += line;
    }
    (void)std::snprintf(line, sizeof line, "NO.%dHUBWantUpdateBinFile=%s\r\n", k,
                        ImageName(ImageOf(k, images)).c_str());
    s += line;
  }
  return s;
}

std::string BenchText() {
  std::string s = "{\n  \"windows\": { \"major\": 6, \"minor\": 2, \"wow64\": true },\n"
                  "  \"apiVersion\": 834,\n  \"hubs\": [\n";
  char line[256];
  for (int k = 1; k <= HubCount; ++k) {
    (void)std::snprintf(line, sizeof line,
                        "    { \"vid\": \"0x5A3C\", \"pid\": \"0x%04X\", \"fwVer\": \"0x%04X\", "
                        "\"hubType\": 3, \"port\": %d, \"depth\": %d }%s\n",
                        PidOf(k), HubVersion, PortOf(k), DepthOf(k), k < HubCount ? "," : "");
    s += line;
  }
  return s + "  ]\n}\n";
}

// "hx457filter" as the one string of the USB class UpperFilters, UTF-16LE.
bool RegisterFilterDriver(const fs::path& station) {
  fs::path key = station / "hubsim/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Control/"
                           "Class/{36FC9E60-C465-11CF-8056-444553540000}";
  std::string data;
  for (char c : std::string("hx457filter")) {
    data += c;
    data += '\0';
  }
  data.append(4, '\0');
  return testfiles::WriteBytes((key / "UpperFilters").string(), data) &&
         testfiles::WriteBytes((key / "UpperFilters.type").string(), "REG_MULTI_SZ");
}

// The hostile additions (--notes, --no-kind), taken out of the arguments.
struct Hostile {
  long NotesMb = 0;
  int NoKind = 0;
};

Hostile TakeHostile(int& argc, char** argv) {
  Hostile h;
  int kept = 1;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if ((arg == "--notes" || arg == "--no-kind") && k + 1 < argc) {
      if (arg == "--notes")
        h.NotesMb = std::atol(argv[++k]);
      else
        h.NoKind = std::atoi(argv[++k]);
      continue;
    }
    argv[kept++] = argv[k];
  }
  argc = kept;
  return h;
}

std::string Notes(long megabytes) {
  const std::string line = "a note about this station, written before its first section\r\n";
  std::string notes;
  const size_t size = static_cast<size_t>(megabytes) * 1024 * 1024;
  notes.reserve(size + line.size());
  while (notes.size() < size)
    notes += line;
  return notes;
}

bool SaveNoKind(const fs::path& station, int count) {
  bool ok = true;
  char name[32];
  for (int i = 0; ok && i < count; ++i) {
    (void)std::snprintf(name, sizeof name, "NK%06d.BIN", i);
    ok = imagebuilder::SaveImage((station / "Binfile" / name).string(), Image(16).Header(0x1234));
  }
  return ok;
}

} // namespace

int main(int argc, char** argv) {
  const Hostile hostile = TakeHostile(argc, argv);
  const bool log = !(argc == 5 && std::string(argv[4]) == "nolog");
  if ((argc != 3 && argc != 4 && argc != 5) || (argc == 5 && log)) {
    (void)std::fprintf(stderr, "usage: %s <folder> <images> [<HUBNumber lines> [nolog]]\n",
                       argv[0]);
    return 2;
  }
  const fs::path station = argv[1];
  const int images = std::atoi(argv[2]);
  const int lines = argc >= 4 ? std::atoi(argv[3]) : 0;
  if (images < 1 || lines < 0) {
    (void)std::fprintf(stderr, "stationgen: need at least one image and no negative line count\n");
    return 2;
  }
  std::error_code ignored;
  fs::remove_all(station, ignored);
  fs::create_directories(station / "Binfile");
  fs::create_directories(station / "Driver");
  bool ok =
      testfiles::WriteBytes((station / "Setting.ini").string(), SettingText(images, lines, log)) &&
      testfiles::WriteBytes((station / "hubsim/bench.json").string(), BenchText()) &&
      RegisterFilterDriver(station);
  if (ok && hostile.NotesMb > 0)
    ok = testfiles::WriteBytes((station / "Setting.ini").string(),
                               Notes(hostile.NotesMb) + SettingText(images, lines, log));
  ok = ok && SaveNoKind(station, hostile.NoKind);
  for (int i = 0; ok && i < images; ++i)
    ok = imagebuilder::SaveImage((station / "Binfile" / ImageName(i)).string(), MakeImage(i));
  if (!ok) {
    (void)std::fprintf(stderr, "stationgen: cannot write the station in %s\n", argv[1]);
    return 1;
  }
  return 0;
}
