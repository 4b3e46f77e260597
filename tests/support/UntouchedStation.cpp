/*
 * Fills a station with things a run would change, then records and compares its state. A test
 * calls Prepare, takes a Snapshot, starts the program, takes a second Snapshot and hands both to
 * FirstDifference. Files and registry values share one sorted map, where the key prefixes keep the
 * two kinds apart. Prepare and Snapshot use the same policy key and roots, so the values cleared
 * are the ones watched.
 */
#include "tests/support/UntouchedStation.h"

#include <filesystem>

#include "tests/support/ImageBuilder.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace untouched {

namespace {

constexpr const char* PolicyKey = "Software\\Policies\\Microsoft\\Windows\\AppCompat";
constexpr const char* PolicyRoots[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// The stand-in driver tool under the names the start-up runs, and the INF files.
bool InstallTools(const station::Station& s) {
  std::string stub =
      station::ToolsDir() + (station::UnderWine() ? "/filterstub.exe" : "/filterstub");
  std::error_code ec;
  fs::create_directories(s.Path("Driver"), ec);
  // Overwriting lets a station be prepared again, and the error code turns a failed copy into
  // false instead of an exception.
  for (const char* name : {"Rundll64.exe", "Rundll32.exe", "HX457FilterInst.exe"})
    if (!fs::copy_file(stub, s.Path(std::string("Driver/") + name),
                       fs::copy_options::overwrite_existing, ec))
      return false;
  s.WriteFile("Driver/hx457filter.inf", "; 64-bit\r\n");
  s.WriteFile("Driver/hx457filterX86.inf", "; 32-bit\r\n");
  return true;
}

} // namespace

// misc is pasted under [Misc], so its last line must end in CR LF or the next section header would
// join it.
bool Prepare(const station::Station& s, const std::string& misc) {
  s.SetSettings("[Misc]\r\n" + misc +
                "[TargetID_U2]\r\n5A3C0601=0531\r\n"
                "[HUBModule]\r\nHUBNumber=1\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n");
  s.SetBench(
      {{"hubs", {{{"vid", "0x5A3C"}, {"pid", "0x0601"}, {"fwVer", "0x0102"}, {"hubType", 10}}}}});
  s.WriteFile("Binfile/A.BIN", imagebuilder::Image(16).Header(0x0531).Str());
  for (const char* name : station::AllOutputs)
    s.WriteFile(name, "stale\r\n");
  bool ready = InstallTools(s) &&
               s.RemoveRegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters");
  // The call stands left of &&, so both roots are cleared even when an earlier step failed.
  for (const char* root : PolicyRoots)
    ready = s.RemoveRegistryValue(root, PolicyKey, "DisablePCA") && ready;
  return ready;
}

std::map<std::string, std::string> Snapshot(const station::Station& s) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(s.Dir())) {
    std::string rel = fs::relative(entry.path(), s.Dir()).generic_string();
    all["file:" + rel] =
        entry.is_regular_file() ? testfiles::ReadBytes(entry.path().string()) : "<dir>";
  }
  all["registry:HKEY_LOCAL_MACHINE\\UpperFilters"] =
      s.RegistryValue("HKEY_LOCAL_MACHINE", station::UsbClassKey, "UpperFilters");
  for (const char* root : PolicyRoots)
    all[std::string("registry:") + root + "\\DisablePCA"] =
        s.RegistryValue(root, PolicyKey, "DisablePCA");
  return all;
}

// Missing and changed entries are reported in key order before new ones: {a:1, b:2} against {a:1,
// b:3, c:4} gives "b (changed)", and c is not reached.
std::string FirstDifference(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end()) return name + " (gone)";
    if (it->second != bytes) return name + " (changed)";
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) return name + " (new)";
  return "";
}

} // namespace untouched
