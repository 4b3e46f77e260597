#include "FirmwareFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Writers.h"
#include "hub/QZRHubAPI.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace fwtest {

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string MakeTempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return std::string();
  return std::string(buf.data());
}

// Sets HUBSIM_DIR before any test runs, so that the simulator and the
// platform resolve the same folder at their first use.
class SimEnvironment : public testing::Environment {
public:
  void SetUp() override { (void)SimDir(); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(SimDir(), ec);
  }
};

[[maybe_unused]] testing::Environment* const simEnvironment =
    testing::AddGlobalTestEnvironment(new SimEnvironment);

} // namespace

const std::string& SimDir() {
  static const std::string dir = [] {
    std::string d = MakeTempDir("fw_unit_sim_");
    setenv("HUBSIM_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

void FirmwareTest::SetUp() {
  ResetWriters();
  previousDir_ = fs::current_path().string();
  dir_ = MakeTempDir("fw_unit_run_");
  ASSERT_FALSE(dir_.empty());
  fs::current_path(dir_);
  fs::create_directories(fs::path(dir_) / "Binfile");
  ResultFileEnabled = true;
  ResultFileName = "result.txt";
  PrintshowMsg = true;
  SetBench(nlohmann::json::object());
  ctx.ConsoleHandle = platform::StdOutHandle();
}

void FirmwareTest::TearDown() {
  if (capturing_) (void)Console();
  ResetWriters();
  fs::current_path(previousDir_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void FirmwareTest::PutImage(const std::string& name, const imagebuilder::Image& image) const {
  Spit(fs::path(dir_) / "Binfile" / name, image.Str());
}

void FirmwareTest::PutFile(const std::string& rel, const std::string& bytes) const {
  Spit(fs::path(dir_) / rel, bytes);
}

void FirmwareTest::MakeDir(const std::string& rel) const {
  fs::create_directories(fs::path(dir_) / rel);
}

void FirmwareTest::RemoveBinfile() const { fs::remove_all(fs::path(dir_) / "Binfile"); }

void FirmwareTest::AddTarget(uint16_t vid, uint16_t pid, uint16_t tarHeader) {
  TargetIdTable& t = ctx.TargetIdTable;
  TargetIdEntry& e = t.Entries[t.TargetIdCount++];
  e.TargetId = static_cast<uint32_t>(vid) << 16 | pid;
  e.TarHeader = tarHeader;
  e.SectionU = 2;
}

void FirmwareTest::SetChain(const std::vector<ChainNode>& nodes, int hubNumber) {
  std::unique_ptr<HubModuleEntry>* link = &ctx.AppSettings.HubChain;
  link->reset();
  for (const ChainNode& node : nodes) {
    *link = std::make_unique<HubModuleEntry>();
    (*link)->HUBDepth = node.depth;
    (*link)->HUBConnectionPortIndex = node.port;
    std::snprintf((*link)->HUBWantUpdateBinFile, sizeof(*link)->HUBWantUpdateBinFile, "%s",
                  node.name.c_str());
    link = &(*link)->Next;
  }
  ctx.AppSettings.HUBNumber =
      static_cast<uint8_t>(hubNumber >= 0 ? hubNumber : static_cast<int>(nodes.size()));
}

void FirmwareTest::SetBench(const nlohmann::json& bench) const {
  Spit(fs::path(SimDir()) / "bench.json", bench.dump(2));
  std::error_code ec;
  fs::remove(fs::path(SimDir()) / "journal.jsonl", ec);
}

void FirmwareTest::Enumerate(const nlohmann::json& bench) {
  SetBench(bench);
  for (HubInfo& hub : ctx.HubInfoList.Hubs) {
    hub.Depth = 0;
    hub.TailFlag = 0;
  }
  QZ_EnumHubInfo(&ctx.HubInfoList, &ctx.TargetIdTable, 1);
}

std::vector<nlohmann::json> FirmwareTest::Journal() const {
  std::vector<nlohmann::json> calls;
  std::istringstream in(Slurp(fs::path(SimDir()) / "journal.jsonl"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) calls.push_back(nlohmann::json::parse(line, nullptr, false));
  return calls;
}

std::vector<nlohmann::json> FirmwareTest::UpdateCalls() const {
  std::vector<nlohmann::json> calls;
  for (const nlohmann::json& call : Journal())
    if (call.value("call", "") == "QZ_UpdateISP") calls.push_back(call);
  return calls;
}

std::string FirmwareTest::Result() const { return Slurp(fs::path(dir_) / "result.txt"); }
std::string FirmwareTest::DebugLog() const { return Slurp(fs::path(dir_) / DebugLogName); }

void FirmwareTest::CaptureConsole() {
  testing::internal::CaptureStdout();
  capturing_ = true;
}

std::string FirmwareTest::Console() {
  capturing_ = false;
  return testing::internal::GetCapturedStdout();
}

HubInfo MakeHub(uint16_t vid, uint16_t pid, uint16_t fwVer, uint8_t hubType, uint8_t depth,
                uint8_t port) {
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

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string ImagePath(const std::string& name) { return ".\\Binfile\\\\" + name; }

} // namespace fwtest
