#include "SettingsFixture.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "app/Writers.h"

namespace settingstest {

namespace fs = std::filesystem;

void SettingsTest::SetUp() {
  previousDir_ = fs::current_path();
  std::random_device random;
  std::ostringstream name;
  name << "hubfw_settings_" << std::hex << random() << random();
  dir_ = fs::temp_directory_path() / name.str();
  fs::create_directories(dir_);
  fs::current_path(dir_);
  ResetWriters();
  PrintshowMsg = true;
}

void SettingsTest::TearDown() {
  if (capturing_) Console();
  ResetWriters();
  fs::current_path(previousDir_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void SettingsTest::SetSettings(const std::string& bytes) const {
  std::ofstream out(dir_ / "Setting.ini", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SettingsTest::RemoveSettings() const {
  std::error_code ignored;
  fs::remove(dir_ / "Setting.ini", ignored);
}

std::string SettingsTest::Log() const {
  std::ifstream in(dir_ / "debug_UI.log", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

bool SettingsTest::LogExists() const { return fs::exists(dir_ / "debug_UI.log"); }

void SettingsTest::CaptureConsole() {
  testing::internal::CaptureStdout();
  capturing_ = true;
}

std::string SettingsTest::Console() {
  capturing_ = false;
  return testing::internal::GetCapturedStdout();
}

std::ostream& operator<<(std::ostream& os, const Node& node) {
  return os << "{depth " << node.Depth << ", port " << node.Port << ", \"" << node.Name << "\"}";
}

std::vector<Node> ChainOf(const AppSettings& settings) {
  std::vector<Node> nodes;
  for (const HubModuleEntry* n = settings.HubChain.get(); n; n = n->Next.get())
    nodes.push_back({n->HUBDepth, n->HUBConnectionPortIndex, n->HUBWantUpdateBinFile});
  return nodes;
}

HubInfo MakeHub(uint16_t vid, uint16_t pid, uint16_t fwVer) {
  HubInfo hub{};
  hub.VID = vid;
  hub.PID = pid;
  hub.FWVer = fwVer;
  return hub;
}

} // namespace settingstest
