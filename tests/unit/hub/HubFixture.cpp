#include "HubFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Writers.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace hubtest {

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const fs::path& path, const std::string& bytes) {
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
    std::string d = MakeTempDir("hub_unit_sim_");
    setenv("HUBSIM_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

void HubStageTest::SetUp() {
  ResetWriters();
  previousDir_ = fs::current_path().string();
  dir_ = MakeTempDir("hub_unit_run_");
  ASSERT_FALSE(dir_.empty());
  fs::current_path(dir_);
  ResultFileEnabled = true;
  ResultFileName = "result.txt";
  PrintshowMsg = true;
  SetBench(nlohmann::json::object());
  ctx.ConsoleHandle = platform::StdOutHandle();
}

void HubStageTest::TearDown() {
  if (capturing_) (void)Console();
  ResetWriters();
  fs::current_path(previousDir_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void HubStageTest::SetBench(const nlohmann::json& bench) const {
  Spit(fs::path(SimDir()) / "bench.json", bench.dump(2));
  std::error_code ec;
  fs::remove(fs::path(SimDir()) / "journal.jsonl", ec);
}

std::vector<nlohmann::json> HubStageTest::Journal() const {
  std::vector<nlohmann::json> calls;
  std::istringstream in(Slurp(fs::path(SimDir()) / "journal.jsonl"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) calls.push_back(nlohmann::json::parse(line, nullptr, false));
  return calls;
}

void HubStageTest::SetSettings(const std::string& text) const {
  Spit(fs::path(dir_) / "Setting.ini", text);
}

std::string HubStageTest::Result() const { return Slurp(fs::path(dir_) / "result.txt"); }
std::string HubStageTest::DebugLog() const { return Slurp(fs::path(dir_) / DebugLogName); }

void HubStageTest::CaptureConsole() {
  testing::internal::CaptureStdout();
  capturing_ = true;
}

std::string HubStageTest::Console() {
  capturing_ = false;
  return testing::internal::GetCapturedStdout();
}

nlohmann::json BenchHub(const std::string& vid, const std::string& pid, const std::string& fwVer,
                        int hubType) {
  return {{"vid", vid}, {"pid", pid}, {"fwVer", fwVer}, {"hubType", hubType}};
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string TableHex(const TargetIdTable& table) {
  static const char digits[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const uint8_t*>(&table);
  std::string hex;
  for (size_t i = 0; i < sizeof table; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0xF];
  }
  return hex;
}

} // namespace hubtest
