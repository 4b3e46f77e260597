// A stand-in for the filter-driver tools of a station's Driver folder. The
// stations copy it there as Rundll64.exe, Rundll32.exe and
// HX457FilterInst.exe. Each run appends one JSON line to tools.log in the
// station's machine folder:
//   {"tool":"Rundll64.exe","command":"Rundll64.exe SETUPAPI.DLL,...",
//    "cwd":"<current directory>","inf":true}
// ("inf" only for an installation: whether the INF file named on the command
// line could be opened). An installation ("<x>,InstallHinfSection
// DefaultInstall 132 <inf>") adds "hx457filter" to the USB class's
// UpperFilters, the removal ("u") takes it out again, both through the
// platform layer (on POSIX the simulated registry, on Windows the real one).
// As a real installer, an installation whose INF cannot be opened changes
// nothing; so does every installation while the file filterstub.addnothing
// exists in the machine folder.
//
// The machine folder is HUBSIM_DIR when it is set (the stations set it to an
// absolute path), else ..\hubsim when that folder exists (the tools run with
// the Driver folder current), else hubsim.
//
// Run as "filterstub --registry <operation>..." it is the stations' own
// access to the registry of the machine it runs on (under Wine: the
// prefix's, seen as a 32-bit program sees it, like the program under test).
// It logs nothing. The operations, done in order:
//   get <root> <key> <value>                 prints the value's data as hex
//                                            digits ("-" when empty), or
//                                            "absent", on a line of its own
//   set <root> <key> <value> <type> <hex>    writes the raw data ("-": none)
//                                            with the type number
// <root> is HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER. The exit code is 0 when
// every operation succeeded (an absent value counts as success), else 1.
// Run as "filterstub --windows" it prints the version that the system reports
// and whether the process runs under WOW64, as "<major> <minor> <0|1>".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace {

constexpr const char* UsbClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* FilterListValue = "UpperFilters";
const std::u16string FilterName = u"hx457filter";

std::string LastComponent(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      (void)std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The machine folder, as a path usable from the (possibly new) current
// directory. On POSIX the platform layer resolves its own machine folder from
// the same rules, so without HUBSIM_DIR the tool steps up out of Driver first.
std::string MachineFolder() {
  const char* env = std::getenv("HUBSIM_DIR");
  if (env && *env) return env;
  bool besideDriver = platform::FolderSearch("..\\hubsim").Started();
  if (besideDriver) platform::SetCurrentDir("..");
  return "hubsim";
}

bool FileExists(const std::string& path) {
  std::FILE* f = platform::OpenFile(path.c_str(), "rb");
  if (!f) return false;
  (void)std::fclose(f);
  return true;
}

// UpperFilters as its strings (up to the first empty one); none when absent.
std::vector<std::u16string> ReadFilters() {
  std::vector<uint8_t> data;
  std::vector<std::u16string> filters;
  if (!platform::RegReadValue(platform::RegRoot::LocalMachine, UsbClassKey, FilterListValue,
                              1 << 20, data))
    return filters;
  std::u16string current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit != 0) {
      current += unit;
      continue;
    }
    if (current.empty()) break;
    filters.push_back(current);
    current.clear();
  }
  if (!current.empty()) filters.push_back(current);
  return filters;
}

bool WriteFilters(const std::vector<std::u16string>& filters) {
  std::vector<uint8_t> data;
  auto put = [&data](char16_t unit) {
    data.push_back(static_cast<uint8_t>(unit & 0xFF));
    data.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (const std::u16string& f : filters) {
    for (char16_t unit : f)
      put(unit);
    put(0);
  }
  put(0);
  return platform::RegWriteValue(platform::RegRoot::LocalMachine, UsbClassKey, FilterListValue,
                                 data, platform::RegType::MultiSz);
}

bool AddFilter() {
  std::vector<std::u16string> filters = ReadFilters();
  for (const std::u16string& f : filters)
    if (f == FilterName) return true;
  filters.push_back(FilterName);
  return WriteFilters(filters);
}

bool RemoveFilter() {
  std::vector<std::u16string> filters = ReadFilters();
  std::vector<std::u16string> kept;
  for (const std::u16string& f : filters)
    if (f != FilterName) kept.push_back(f);
  if (kept.size() == filters.size()) return true;
  return WriteFilters(kept);
}

bool ParseRoot(const std::string& text, platform::RegRoot& root) {
  if (text == "HKEY_LOCAL_MACHINE")
    root = platform::RegRoot::LocalMachine;
  else if (text == "HKEY_CURRENT_USER")
    root = platform::RegRoot::CurrentUser;
  else
    return false;
  return true;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& data) {
  data.clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned byte = 0;
    if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &byte) != 1) return false;
    data.push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

std::string Hex(const std::vector<uint8_t>& data) {
  if (data.empty()) return "-";
  std::string out;
  for (uint8_t byte : data) {
    char buf[3];
    (void)std::snprintf(buf, sizeof buf, "%02x", byte);
    out += buf;
  }
  return out;
}

int RegistryMode(int argc, char** argv) {
  bool ok = true;
  for (int i = 2; i < argc;) {
    std::string op = argv[i];
    int words = op == "get" ? 4 : op == "set" ? 6 : 0;
    platform::RegRoot root = platform::RegRoot::LocalMachine;
    if (words == 0 || i + words > argc || !ParseRoot(argv[i + 1], root)) {
      (void)std::fprintf(stderr, "filterstub: bad registry operation at \"%s\"\n", argv[i]);
      return 1;
    }
    const char* key = argv[i + 2];
    const char* value = argv[i + 3];
    std::vector<uint8_t> data;
    if (op == "get") {
      bool found = platform::RegReadValue(root, key, value, 1 << 20, data);
      std::printf("%s\n", found ? Hex(data).c_str() : "absent");
    } else {
      unsigned long type = std::strtoul(argv[i + 4], nullptr, 10);
      ok = ParseHex(argv[i + 5], data) &&
           platform::RegWriteValue(root, key, value, data, static_cast<platform::RegType>(type)) &&
           ok;
    }
    i += words;
  }
  (void)std::fflush(stdout);
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--registry") return RegistryMode(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--windows") {
    uint32_t major = 0;
    uint32_t minor = 0;
    platform::GetOsVersion(major, minor);
    std::printf("%u %u %d\n", static_cast<unsigned>(major), static_cast<unsigned>(minor),
                platform::RunsUnderWow64() ? 1 : 0);
    return 0;
  }
  std::string cwd;
  if (!platform::GetCurrentDir(cwd)) cwd.clear();
  std::string tool = LastComponent(argc > 0 ? argv[0] : "");
  std::string command = tool;
  for (int i = 1; i < argc; ++i) {
    command += ' ';
    command += argv[i];
  }

  bool install = argc >= 5 && ContainsNoCase(argv[1], ",InstallHinfSection") &&
                 std::string(argv[2]) == "DefaultInstall" && std::string(argv[3]) == "132";
  bool remove = argc == 2 && std::string(argv[1]) == "u";

  std::string infPath;
  for (int i = 4; install && i < argc; ++i) {
    if (i > 4) infPath += ' ';
    infPath += argv[i];
  }

  std::string machine = MachineFolder();
  std::string line = "{\"tool\":";
  line += JsonText(tool);
  line += ",\"command\":";
  line += JsonText(command);
  line += ",\"cwd\":";
  line += JsonText(cwd);
  bool infOpens = install && FileExists(infPath);
  if (install) {
    line += ",\"inf\":";
    line += infOpens ? "true" : "false";
  }
  line += "}\n";
  if (std::FILE* log = platform::OpenFile((machine + "\\tools.log").c_str(), "ab")) {
    (void)std::fwrite(line.data(), 1, line.size(), log);
    (void)std::fclose(log);
  }

  if (install) {
    if (!infOpens || FileExists(machine + "\\filterstub.addnothing")) return 0;
    return AddFilter() ? 0 : 3;
  }
  if (remove) return RemoveFilter() ? 0 : 3;
  return 2;
}
