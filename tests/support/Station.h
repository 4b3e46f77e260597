// A simulated station for end-to-end tests: a temporary folder with
// Setting.ini, Binfile/, Driver/, hubsim/bench.json and the simulated
// registry, and a way to run the program there as a separate process
// (the POSIX binary, or the Windows executable under Wine).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace station {

struct RunResult {
  int exitCode = -1;  // process exit status (8 bits); 128 + signal when killed
  int signal = 0;     // the signal that ended the process, 0 when it exited
  std::string out;    // standard output, CR LF folded to LF, colour codes removed
  std::string rawOut; // standard output as the process wrote it
  std::string err;    // standard error
};

// The target is the program named by HUBFW_TARGET: the POSIX binary, or the
// Windows executable (a name ending in ".exe"), which runs under Wine.
bool UnderWine();
// The target's build folder, which also holds the test tools (filterstub).
std::string ToolsDir();

class Station {
public:
  // A fresh temporary folder whose hubsim/registry has the filter driver
  // registered ("hx457filter" in the USB class UpperFilters), as on a
  // prepared station; tests of the driver bracket overwrite or remove it.
  Station();
  ~Station(); // removes it (kept when HUBFW_KEEP_STATIONS is set)
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& rel) const; // host path of a station file

  // Files, by station-relative path with '/' separators. Parents are created.
  void WriteFile(const std::string& rel, const std::string& bytes) const;
  std::string ReadFile(const std::string& rel) const; // empty when missing
  bool Exists(const std::string& rel) const;
  void Remove(const std::string& rel) const;

  // Setting.ini as given, byte for byte (write "\r\n" yourself where wanted).
  void SetSettings(const std::string& text) const { WriteFile("Setting.ini", text); }
  // hubsim/bench.json, and the simulator's journal (one object per call).
  void SetBench(const nlohmann::json& bench) const;
  nlohmann::json Bench() const;
  std::vector<nlohmann::json> Journal() const;

  // Simulated registry value (POSIX layout under hubsim/registry/).
  void SetRegistryValue(const std::string& root, const std::string& key, const std::string& value,
                        const std::string& bytes, const std::string& type) const;
  std::string RegistryValue(const std::string& root, const std::string& key,
                            const std::string& value) const; // empty when missing

  // Runs the program in the station with standard input at end of file.
  RunResult Run(const std::vector<std::string>& args = {}, int timeoutSeconds = 120) const;

private:
  std::string dir_;
};

constexpr const char* UsbClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

// "a\0b\0\0" as UTF-16LE bytes: a multi-string registry value.
std::string MultiString(const std::vector<std::string>& strings);
// ASCII text as UTF-16LE bytes, no terminator.
std::string Utf16(const std::string& text);

} // namespace station
