#include "FirmwareFixture.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/QZRHubAPI.h"

namespace fs = std::filesystem;

void PrintTo(BinFileStatus status, std::ostream* os) {
  // The status value is the index, so the names must keep the order of the enumerators; a value
  // past the end prints as a question mark.
  const char* names[] = {"NotFound", "Found", "SameLevel", "HubNewer", "SkipImage"};
  size_t k = static_cast<size_t>(status);
  *os << (k < sizeof names / sizeof names[0] ? names[k] : "?");
}

void PrintTo(ReportResult result, std::ostream* os) {
  *os << (result == ReportResult::Success ? "Success" : "Failure");
}

namespace fwtest {

void FirmwareTest::SetUp() {
  stagetest::StageTest::SetUp();
  // A fatal failure in the base set-up only returns from that function, so it is checked here
  // before the working folder is used.
  if (HasFatalFailure()) return;
  fs::create_directories(PathOf("Binfile"));
}

void FirmwareTest::PutImage(const std::string& name, const imagebuilder::Image& image) const {
  PutFile("Binfile/" + name, image.Str());
}

void FirmwareTest::MakeDir(const std::string& rel) const { fs::create_directories(PathOf(rel)); }

void FirmwareTest::RemoveBinfile() const { fs::remove_all(PathOf("Binfile")); }

void FirmwareTest::AddTarget(uint16_t vid, uint16_t pid, uint16_t tarHeader) {
  TargetIdTable& t = ctx.TargetIdTable;
  TargetIdEntry& e = t.Entries[t.TargetIdCount++];
  // The VID fills the upper half: 0x5A3C and 0x0601 give 0x5A3C0601.
  e.TargetId = static_cast<uint32_t>(vid) << 16 | pid;
  e.TarHeader = tarHeader;
  e.SectionU = 2;
}

void FirmwareTest::SetChain(const std::vector<ChainNode>& nodes, int hubNumber) {
  // link points at the owner to be filled next, first the head and then each Next, so nodes keep
  // their order. The reset frees an earlier chain, so a second call replaces it.
  std::unique_ptr<HubModuleEntry>* link = &ctx.AppSettings.HubChain;
  link->reset();
  for (const ChainNode& node : nodes) {
    *link = std::make_unique<HubModuleEntry>();
    (*link)->HUBDepth = node.depth;
    (*link)->HUBConnectionPortIndex = node.port;
    (void)std::snprintf((*link)->HUBWantUpdateBinFile, sizeof(*link)->HUBWantUpdateBinFile, "%s",
                        node.name.c_str());
    link = &(*link)->Next;
  }
  ctx.AppSettings.HUBNumber =
      static_cast<uint8_t>(hubNumber >= 0 ? hubNumber : static_cast<int>(nodes.size()));
}

void FirmwareTest::Enumerate(const nlohmann::json& bench) {
  SetBench(bench);
  // Clears the depth and tail flag left by an earlier enumeration before the records are filled
  // again.
  for (HubInfo& hub : ctx.HubInfoList.Hubs) {
    hub.Depth = 0;
    hub.TailFlag = 0;
  }
  QZ_EnumHubInfo(&ctx.HubInfoList, &ctx.TargetIdTable, 1);
}

std::vector<nlohmann::json> FirmwareTest::UpdateCalls() const {
  std::vector<nlohmann::json> calls;
  // Keeps the journal's order; an entry without a call field counts as an empty name and is passed
  // over.
  for (const nlohmann::json& call : Journal())
    if (call.value("call", "") == "QZ_UpdateISP") calls.push_back(call);
  return calls;
}

HubInfo MakeHub(uint16_t vid, uint16_t pid, uint16_t fwVer, uint8_t hubType, uint8_t depth,
                uint8_t port) {
  // Fields not set below stay zero.
  HubInfo hub{};
  hub.VID = vid;
  hub.PID = pid;
  hub.FWVer = fwVer;
  hub.HUBType = hubType;
  hub.Depth = depth;
  hub.Port = port;
  return hub;
}

nlohmann::json BenchHub(uint16_t vid, uint16_t pid, uint16_t fwVer, int hubType, int depth,
                        int port) {
  return {{"vid", vid},         {"pid", pid},     {"fwVer", fwVer},
          {"hubType", hubType}, {"depth", depth}, {"port", port}};
}

void Type10Test::SetUp() {
  FirmwareTest::SetUp();
  AddTarget(Vid, Pid, 0x0531);
}

nlohmann::json Type10Test::Hub10(int depth, int port, int updateResult) {
  nlohmann::json h = BenchHub(Vid, Pid, 0x0100, 10, depth, port);
  h["updateResult"] = updateResult;
  return h;
}

std::string ImagePath(const std::string& name) { return ".\\Binfile\\\\" + name; }

} // namespace fwtest
