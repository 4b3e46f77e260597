/*
 * Builds whole test stations: a settings text, a bench that describes the hubs, and the image
 * files that the settings name. Each station function writes these through the Station it is
 * handed, mostly with small shared builders. All gathers the functions in one table with their
 * number of runs, and adds an entry for each text of badinput::Cases. In the firmware stations
 * three places have to agree: a hub's vid and pid with a target entry, its depth and port with the
 * chain, and its image's name with the chain's file name. The approval stations build on another
 * station and then add the list.
 */
#include "tests/support/UpdateStations.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/TestFiles.h"

using imagebuilder::Image;
using nlohmann::json;
using station::Station;

namespace updatestations {

namespace firmware {

json Hub(const char* pid, const char* fwVer, int hubType, int depth, int port) {
  return {{"vid", "0x5A3C"},    {"pid", pid},     {"fwVer", fwVer},
          {"hubType", hubType}, {"depth", depth}, {"port", port}};
}

// Targets maps 5A3C0601 to 0531, so this header is the one that fits the 0x0601 hubs.
Image Kind0531() { return Image(16).Header(0x0531); }

void PutImage(const Station& s, const std::string& name, const Image& image) {
  s.WriteFile("Binfile/" + name, image.Str());
}

namespace {

// A fresh station has the filter driver registered, so the hub stages run.
void Prepare(const Station& s, const std::string& settings, const json& bench) {
  s.SetSettings(settings);
  s.SetBench(bench);
}

} // namespace

// All three hubs run 0100. The second and third sit at depth 1 on ports 1 and 2, the places that
// ThreeHubChain gives to B.BIN and C.BIN.
void ThreeHubsAtTheSameLevel(const Station& s) {
  Prepare(s, "[Misc]\r\nReturnLog=1\r\nFWCompare=1\r\n" + Targets + ThreeHubChain,
          {{"hubs",
            {Hub("0x0601", "0x0100", 10), Hub("0x0601", "0x0100", 10, 1, 1),
             Hub("0x0601", "0x0100", 10, 1, 2)}}});
  for (const char* name : {"A.BIN", "B.BIN", "C.BIN"})
    PutImage(s, name, Kind0531());
}

void FailingSecondHubAndWrittenFirstHub(const Station& s) {
  json failing = Hub("0x0601", "0x0100", 10, 1, 1);
  // Only this hub carries an updateResult; the first hub's entry has none. Both have a fitting
  // image, so the bench entry is what sets them apart.
  failing["updateResult"] = "0x12";
  Prepare(s, "[Misc]\r\nReturnLog=1\r\n" + Targets + TwoHubChain,
          {{"hubs", {Hub("0x0601", "0x0100", 10), failing}}});
  PutImage(s, "A.BIN", Kind0531());
  PutImage(s, "B.BIN", Kind0531());
}

// Here the first hub of the chain has the updateResult, and SPIShareType=1 is set.
// SharedFlashWrittenHub has the same hubs and images without that result.
void SharedFlashFailingHub(const Station& s) {
  json shared = Hub("0x0601", "0x0100", 10);
  shared["updateResult"] = "0x13";
  Prepare(s, "[Misc]\r\nReturnLog=1\r\nSPIShareType=1\r\n" + Targets + TwoHubChain,
          {{"hubs", {shared, Hub("0x0601", "0x0100", 10, 1, 1)}}});
  PutImage(s, "A.BIN", Kind0531());
  PutImage(s, "B.BIN", Kind0531());
}

void SharedFlashWrittenHub(const Station& s) {
  Prepare(s, "[Misc]\r\nSPIShareType=1\r\n" + Targets + TwoHubChain,
          {{"hubs", {Hub("0x0601", "0x0100", 10), Hub("0x0601", "0x0100", 10, 1, 1)}}});
  PutImage(s, "A.BIN", Kind0531());
  PutImage(s, "B.BIN", Kind0531());
}

// The two hubs take their targets from different sections: 5A3C0602 is 0D12 under TargetID_U2, and
// 5A3C0603 is 0545 under TargetID_U3. Each image's header has to carry its own hub's value.
void VersionStation(const Station& s) {
  json second = Hub("0x0603", "0x0101", 13, 1, 1);
  // afterUpdate gives the version the hub has once it is written, here 0101 to 0102. The table
  // runs this station twice, so the second run can meet the new versions.
  second["afterUpdate"] = {{"fwVer", "0x0102"}};
  json first = Hub("0x0602", "0x0200", 3);
  first["afterUpdate"] = {{"fwVer", "0x0201"}};
  Prepare(s, "[Misc]\r\nReturnLog=1\r\nFWCompare=1\r\n" + Targets + TwoHubChain,
          {{"hubs", {first, second}}});
  PutImage(s, "A.BIN", Image(16).Header(0x0D12).Option(0x10).Version0D12(0x0200, false));
  PutImage(s, "B.BIN", Image(16).Header(0x0545).Option(0x00).DataSideVersion(0x1000, 0x02, 0x01));
}

void HubWithoutImage(const Station& s) {
  Prepare(s, "[Misc]\r\n" + Targets + TwoHubChain,
          {{"hubs", {Hub("0x0601", "0x0100", 10), Hub("0x0601", "0x0100", 10, 1, 1)}}});
  PutImage(s, "A.BIN", Kind0531());
  // B.BIN exists under the name the chain gives, but its header is 0553 while the target for the
  // second hub is 0531. The hub is left without an image of its kind, not without a file.
  PutImage(s, "B.BIN", Image(16).Header(0x0553));
}

Image Signed0D12(uint16_t version, bool entry3, size_t fill) {
  Image image = Image(16)
                    .Header(0x0D12)
                    .Option(0x00)
                    .Version0D12(version, false)
                    .Sig459(0x1000, 0xB770, 0x1000, 0xB770)
                    .ReportVersion0D12(version);
  // As entry 3 the report takes the header and B4 after HeaderAtEntry3.
  if (entry3)
    image.Header(0x0D12, imagelayout::HeaderAtEntry3)
        .Set(imagelayout::Field::Base4, 0x1000, imagelayout::HeaderAtEntry3);
  // Growing comes last, after every field is in place. With fill at 0 the image keeps its size.
  if (fill) image.Resize(image.Size() + fill);
  return image;
}

namespace {

// Holds what the two signed stations share: the first hub, the settings and the images. The
// callers differ only in the afterUpdate of the second and third hubs, so a change here reaches
// both, and the approval stations built on EveryWriteTakes as well.
void SignedHubs(const Station& s, const json& second, const json& third) {
  json first = Hub("0x0602", "0x0100", 8);
  first["afterUpdate"] = {{"fwVer", "0x0120"}};
  Prepare(s, "[Misc]\r\nReturnLog=1\r\nFWCompare=1\r\n" + Targets + ThreeHubChain,
          {{"hubs", {first, second, third}}});
  PutImage(s, "A.BIN", Signed0D12(0x0120));
  PutImage(s, "B.BIN", Signed0D12(0x0120));
  // C.BIN is the one image built with entry3, because it belongs to the third hub of the chain.
  PutImage(s, "C.BIN", Signed0D12(0x0120, true));
}

} // namespace

void FalseSuccessStation(const Station& s) {
  json third = Hub("0x0602", "0x0100", 8, 1, 2);
  // The key is flashVer where EveryWriteTakes has fwVer. That one word makes the difference for
  // this hub, so the running version stays at 0100.
  third["afterUpdate"] = {{"flashVer", "0x0120"}};
  SignedHubs(s, Hub("0x0602", "0x0100", 8, 1, 1), third);
}

void EveryWriteTakes(const Station& s) {
  json second = Hub("0x0602", "0x0100", 8, 1, 1);
  second["afterUpdate"] = {{"fwVer", "0x0120"}};
  json third = Hub("0x0602", "0x0100", 8, 1, 2);
  third["afterUpdate"] = {{"fwVer", "0x0120"}};
  SignedHubs(s, second, third);
}

} // namespace firmware

namespace hub {

// The two arguments are the versions that module 2 asks of its first and second hub. They are
// pasted in as they are, so they need the form of the other values: four hex digits without 0x.
std::string Modules(const char* fwVer, const char* fw2Ver) {
  return std::string("[Module_1]\r\nHubNum=1\r\nVID=5A3C\r\nPID=0457\r\nHub_FW=ONE.BIN\r\n"
                     "FW_Ver=0001\r\n"
                     "[Module_2]\r\nHubNum=2\r\nVID=5A3C\r\nPID=0457\r\nHub_FW=A.BIN\r\nFW_Ver=") +
         fwVer + "\r\nHub2_PortIndex=3\r\nHub2_FW=B.BIN\r\nFW2_Ver=" + fw2Ver + "\r\n";
}

// Unlike firmware::Hub this leaves out depth and port; TwoHubs adds them to the hub that needs
// them.
json Hub(const char* pid, const char* fwVer, int hubType) {
  return {{"vid", "0x5A3C"}, {"pid", pid}, {"fwVer", fwVer}, {"hubType", hubType}};
}

json TwoHubs() {
  json second = Hub("0x0601", "0x0ABC", 12);
  second["hubIsQ7"] = 1;
  // Port 3 has to match Hub2_PortIndex=3 in Modules and the port index in this namespace's
  // TwoHubChain.
  second["port"] = 3;
  second["depth"] = 1;
  return {{"hubs", {Hub("0x0457", "0x9013", 1), second}}};
}

void ModuleModeWithoutHubModule(const Station& s) {
  // The first hub runs 9013, just what module 2 asks for. The second runs 0ABC and is asked for
  // 0ABD, one version ahead.
  s.SetSettings(ModuleMisc + Targets + Modules("9013", "0ABD"));
  s.SetBench(TwoHubs());
}

} // namespace hub

namespace badinput {

// A linear congruential generator: the same size and seed give the same bytes, so a failing case
// can be repeated. Changing the constants or the order of special changes every noise input at
// once.
std::string Noise(size_t size, uint32_t seed) {
  const char special[] = {'[', ']', '=', '\n', '\r', 0x1A, '\0', ' ', '%'};
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
    // platform.
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    uint32_t r = seed >> 24;
    // Multiples of 5 become one of the nine special bytes: r = 65 gives index 65 % 9 = 2, which is
    // '='. Other values go in as they are, so r = 66 is 'B'.
    out += (r % 5 == 0) ? special[r % sizeof special] : static_cast<char>(r);
  }
  return out;
}

namespace {

// Ends inside [HUBModule] with a complete line, so whatever a case appends is read after a sound
// start and belongs to that section.
const std::string Header = "[Misc]\r\nReturnLog=1\r\nFWCompare=1\r\n"
                           "[TargetID_U2]\r\n5A3C0457=0D12\r\n"
                           "[HUBModule]\r\nHUBNumber=2\r\n";

} // namespace

void PrintTo(const BadSettings& c, std::ostream* os) { *os << c.name; }

std::vector<BadSettings> Cases() {
  // Puts the length in a value, then in a key and its value on one line, so the limits on both
  // sides of the equals sign are met.
  std::string longLine = "[Misc]\r\nWantUpdateHUBName=" + std::string(100000, 'n') + "\r\n" +
                         "[TargetID_U3]\r\n" + std::string(5000, '5') + "=" +
                         std::string(5000, 'F') + "\r\n";
  // The long decimal numbers do not fit a signed 64-bit integer, one on each side of zero.
  // HUBNumber=255 promises far more hubs than the single NO.1 entry describes.
  std::string numbers = "[Misc]\r\nFunctionType=99999999999999999999\r\n"
                        "ModuleType=-99999999999999999999\r\nModuleTotalNumber=255\r\n"
                        "[TargetID_U2]\r\nFFFFFFFFFFFFFFFFFFFF=FFFFFFFFFFFFFFFFFFFFF\r\n"
                        "[HUBModule]\r\nHUBNumber=255\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n";
  std::string manyTargets = "[TargetID_U2]\r\n";
  for (int i = 0; i < 300; ++i)
    manyTargets += "5A3C" + std::to_string(1000 + i) + "=0531\r\n";
  manyTargets += "[HUBModule]\r\nHUBNumber=1\r\n";
  // Announces nine modules but describes one, which has no hubs and a file name of 400 characters
  // before its line end.
  std::string modules = "[Misc]\r\nModuleType=1\r\nModuleTotalNumber=9\r\n[TargetID_U2]\r\n"
                        "5A3C0457=0D12\r\n[Module_1]\r\nHubNum=0\r\nVID=5A3C\r\nPID=0457\r\n"
                        "Hub_FW=" +
                        std::string(400, 'w') + "\r\nFW_Ver=1\r\n";
  // Percent directives stand in a hub name and in file names, values that may reach a log line.
  // Printed as data they come out unchanged; used as a format they would read or write memory.
  std::string printf = "[Misc]\r\nReturnLog=1\r\nWantUpdateHUBName=%s%s%n%p%999999d\r\n"
                       "[TargetID_U2]\r\n5A3C0457=0D12\r\n[HUBModule]\r\nHUBNumber=2\r\n"
                       "NO.1HUBWantUpdateBinFile=%s%n.BIN\r\nNO.2HUBDepth=1\r\n"
                       "NO.2HUBConnectionPortIndex=1\r\nNO.2HUBWantUpdateBinFile=%x%x.BIN\r\n";
  // The names become part of the station names in All, so they must stay unique. The size_t
  // factors make the products size_t from the start.
  return {{"Binary", Noise(size_t{64} * 1024, 7)},
          {"BinaryAfterAGoodHeader", Header + Noise(size_t{256} * 1024, 11)},
          {"Huge", Header + std::string(size_t{8} * 1024 * 1024, 'x') + "\r\n"},
          {"LongLines", longLine},
          {"AbsurdNumbers", numbers},
          {"ManyTargets", manyTargets},
          {"Modules", modules},
          {"PrintfDirectivesInValues", printf},
          {"Empty", ""}};
}

void BadSettingsStation(const Station& s, const std::string& text) {
  s.SetSettings(text);
  s.WriteFile("Binfile/A.BIN", Noise(40000, 3));
  // The bench is well formed and the same for every case, so a difference between two cases comes
  // from the settings text.
  s.SetBench({{"hubs",
               {{{"vid", "0x5A3C"}, {"pid", "0x0457"}, {"fwVer", "0x9013"}, {"hubType", 1}},
                {{"vid", "0x5A3C"},
                 {"pid", "0x0457"},
                 {"fwVer", "0x9013"},
                 {"hubType", 1},
                 {"depth", 1},
                 {"port", 1}}}}});
}

void BinaryBench(const Station& s) {
  s.SetSettings(Header);
  // Written as a plain file because SetBench takes JSON, which cannot hold these bytes. The
  // settings stay sound, so the bench is the only bad input.
  s.WriteFile("hubsim/bench.json", Noise(4096, 5));
}

} // namespace badinput

namespace runcontrol {

// misc goes in between two section headings, so each of its lines must end in CR LF; otherwise the
// [TargetID_U2] heading would run on from its last line. No image is written here, and the chain
// names none.
void OneHubStation(const Station& s, const std::string& misc) {
  s.SetSettings("[Misc]\r\n" + misc +
                "[TargetID_U2]\r\n5A3C0601=0531\r\n"
                "[HUBModule]\r\nHUBNumber=1\r\n");
  s.SetBench(
      {{"hubs", {{{"vid", "0x5A3C"}, {"pid", "0x0601"}, {"fwVer", "0x0102"}, {"hubType", 10}}}}});
}

void ApiVersion833(const Station& s) {
  OneHubStation(s, "ReturnLog=1\r\n");
  s.SetBench({{"apiVersion", 833}});
}

} // namespace runcontrol

void PrintTo(const UpdateStation& station, std::ostream* os) { *os << station.name; }

std::string SourceDir() { return HUBFW_SOURCE_DIR; }

// A document that cannot be read comes back empty, so a mark is not found in it and the result is
// false. example is assigned only on success.
bool DocExample(const std::string& docName, const std::string& mark, std::string& example) {
  std::string doc = testfiles::ReadBytes(SourceDir() + "/" + docName);
  size_t start = doc.find(mark);
  if (start == std::string::npos) return false;
  // The search for the closing fence starts behind the mark, so a mark may contain the opening
  // fence itself.
  start += mark.size();
  size_t end = doc.find("```", start);
  if (end == std::string::npos) return false;
  example = doc.substr(start, end - start);
  return true;
}

bool ExampleStation(const Station& s) {
  const std::string example = SourceDir() + "/examples/station/";
  s.SetSettings(testfiles::ReadBytes(example + "Setting.ini"));
  s.WriteFile("hubsim/bench.json", testfiles::ReadBytes(example + "hubsim/bench.json"));
  // The folder must exist before the generator writes into it. Writing a file creates it, and
  // removing that file leaves the folder empty.
  s.WriteFile("Binfile/.keep", ""); // the folder, for the generator
  s.Remove("Binfile/.keep");
  std::string command = std::string("\"") + HUBFW_IMAGEGEN + "\" \"" + s.Path("Binfile") + "\"";
  // The generator's exit status alone decides the result, so a caller must test it before using
  // the images.
  return std::system(command.c_str()) == 0;
}

namespace approval {

std::string Sha256sumList(const Station& s, const std::string& names) {
  // The cd keeps folders out of the printed names. names is left unquoted so that the shell splits
  // "A.BIN B.BIN" into two arguments.
  return testfiles::CommandOutput("cd '" + s.Path("Binfile") + "' && sha256sum " + names);
}

void ChangeByAByte(const Station& s, const std::string& name) {
  std::string bytes = s.ReadFile("Binfile/" + name);
  // back() needs at least one byte, so an image that is missing or empty is left as it is.
  if (bytes.empty()) return;
  // The size stays the same and only the hash changes: 0x41 becomes 0x40. A second call would
  // restore the byte.
  bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
  s.WriteFile("Binfile/" + name, bytes);
}

void EveryImageApproved(const Station& s) {
  firmware::EveryWriteTakes(s);
  // The hashes are taken from the files on disk, so the images have to be written first.
  s.WriteFile("Binfile/SHA256SUMS", Sha256sumList(s, "A.BIN B.BIN C.BIN"));
}

void ImageChangedAfterApproval(const Station& s) {
  EveryImageApproved(s);
  // Has to follow the making of the list; a change made before it would be hashed and so approved.
  ChangeByAByte(s, "C.BIN");
}

void ImageNotListed(const Station& s) {
  firmware::EveryWriteTakes(s);
  s.WriteFile("Binfile/SHA256SUMS", Sha256sumList(s, "A.BIN C.BIN"));
}

void MalformedList(const Station& s) {
  firmware::EveryWriteTakes(s);
  std::string list = Sha256sumList(s, "A.BIN B.BIN C.BIN");
  // Erases the first character after the first line end, which is the first hash digit of the
  // B.BIN line. 64 digits become 63, while the lines of A.BIN and C.BIN stay whole.
  list.erase(list.find('\n') + 1, 1);
  s.WriteFile("Binfile/SHA256SUMS", list);
}

void SharedFlashNothingListed(const Station& s) {
  firmware::SharedFlashWrittenHub(s);
  s.WriteFile("Binfile/SHA256SUMS", "");
}

void ExampleStationOneNotListed(const Station& s) {
  if (!ExampleStation(s)) {
    static_cast<void>(
        std::fprintf(stderr, "stations: the example station's images could not be made\n"));
    // A station function returns nothing, so it cannot report the failure. Ending the program
    // keeps a test from running on a half-built station.
    std::abort();
  }
  s.WriteFile("Binfile/SHA256SUMS", Sha256sumList(s, "DOCK_MAIN.BIN DOCK_PD.BIN DOCK_USB3.BIN"));
}

} // namespace approval

// The table is built on the first call and then kept, so the references returned stay valid until
// the program ends.
const std::vector<UpdateStation>& All() {
  static const std::vector<UpdateStation> stations = [] {
    std::vector<UpdateStation> all = {
        {"ThreeHubsAtTheSameLevel", firmware::ThreeHubsAtTheSameLevel},
        {"FailingSecondHubAndWrittenFirstHub", firmware::FailingSecondHubAndWrittenFirstHub},
        {"SharedFlashFailingHub", firmware::SharedFlashFailingHub},
        {"SharedFlashWrittenHub", firmware::SharedFlashWrittenHub},
        {"VersionStationTwoRuns", firmware::VersionStation, 2},
        {"HubWithoutImage", firmware::HubWithoutImage},
        {"FalseSuccessStationTwoRuns", firmware::FalseSuccessStation, 2},
        {"EveryWriteTakes", firmware::EveryWriteTakes},
        {"ModuleModeWithoutHubModule", hub::ModuleModeWithoutHubModule},
        {"BinaryBench", badinput::BinaryBench},
        {"ApiVersion833", runcontrol::ApiVersion833},
        {"ExampleStationTwoRuns",
         [](const Station& s) {
           // A std::function with a void result would accept ExampleStation itself and drop its
           // false, so this wrapper checks it.
           if (ExampleStation(s)) return;
           static_cast<void>(
               std::fprintf(stderr, "stations: the example station's images could not be made\n"));
           std::abort();
         },
         2},
        {"EveryImageApproved", approval::EveryImageApproved},
        {"ImageChangedAfterApproval", approval::ImageChangedAfterApproval},
        {"ImageNotListed", approval::ImageNotListed},
        {"MalformedApprovalList", approval::MalformedList},
        {"SharedFlashNothingListed", approval::SharedFlashNothingListed},
        {"ExampleStationOneNotListed", approval::ExampleStationOneNotListed},
    };
    for (const badinput::BadSettings& c : badinput::Cases()) {
      // The closure keeps its own copy of the text, because c belongs to a temporary list that is
      // gone after the loop while the table lives on.
      std::string text = c.text;
      all.push_back({std::string("BadSettings") + c.name,
                     [text](const Station& s) { badinput::BadSettingsStation(s, text); }});
    }
    return all;
  }();
  return stations;
}

namespace recording {

// The run number ties the parts together: run 1 in both journal lines and the folder run-1. The
// journal needs one whole object on each line, and the result file alone has CR LF line ends.
void PutRecording(const Station& s) {
  s.WriteFile("hubrec/journal.jsonl",
              "{\"run\":1,\"event\":\"start\",\"program\":\"HubFWUpdate\"}\n"
              "{\"run\":1,\"event\":\"end\",\"calls\":0,\"time\":\"2024-05-01T12:00:00Z\"}\n");
  s.WriteFile("hubrec/bench.json", "{\n  \"apiVersion\": 834\n}\n");
  s.WriteFile("hubrec/run-1/UpdateFWResult.txt", "[Result]\r\nUpdate FW\r\nreturn code=2\r\n");
  s.WriteFile("hubrec/lock", "");
}

} // namespace recording

} // namespace updatestations
