#include "tests/support/Station.h"

#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace station {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Console text as a person reads it: colour and screen codes dropped, CR LF
// folded to LF.
std::string Readable(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      size_t j = i + 2;
      while (j < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[j])))
        ++j;
      i = j;
      continue;
    }
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

// The station folder as Wine's programs see it (drive Z: maps the host root).
std::string WinePath(const std::string& hostPath) {
  std::string p = "Z:" + hostPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

} // namespace

bool UnderWine() {
  std::string target = Env("HUBFW_TARGET");
  return target.size() > 4 && target.compare(target.size() - 4, 4, ".exe") == 0;
}

std::string ToolsDir() {
  std::string target = Env("HUBFW_TARGET");
  size_t slash = target.rfind('/');
  return slash == std::string::npos ? std::string(".") : target.substr(0, slash);
}

Station::Station() {
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string tmpl = base + "/hubfw-station-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  dir_ = buf.data();
  fs::create_directories(dir_ + "/hubsim");
  SetRegistryValue("HKEY_LOCAL_MACHINE", UsbClassKey, "UpperFilters", MultiString({"hx457filter"}),
                   "REG_MULTI_SZ");
}

Station::~Station() {
  if (!Env("HUBFW_KEEP_STATIONS").empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string Station::Path(const std::string& rel) const { return dir_ + "/" + rel; }

void Station::WriteFile(const std::string& rel, const std::string& bytes) const {
  testfiles::WriteBytes(Path(rel), bytes);
}

std::string Station::ReadFile(const std::string& rel) const {
  return testfiles::ReadBytes(Path(rel));
}

bool Station::Exists(const std::string& rel) const { return fs::exists(Path(rel)); }

void Station::Remove(const std::string& rel) const {
  std::error_code ec;
  fs::remove_all(Path(rel), ec);
}

void Station::SetBench(const nlohmann::json& bench) const {
  WriteFile("hubsim/bench.json", bench.dump(2) + "\n");
}

nlohmann::json Station::Bench() const {
  return nlohmann::json::parse(ReadFile("hubsim/bench.json"), nullptr, false);
}

std::vector<nlohmann::json> Station::Journal() const {
  return testfiles::ReadJournal(Path("hubsim/journal.jsonl"));
}

void Station::SetRegistryValue(const std::string& root, const std::string& key,
                               const std::string& value, const std::string& bytes,
                               const std::string& type) const {
  std::string k = key;
  for (char& c : k)
    if (c == '\\') c = '/';
  std::string dir = "hubsim/registry/" + root + "/" + k + "/";
  WriteFile(dir + value, bytes);
  WriteFile(dir + value + ".type", type);
}

std::string Station::RegistryValue(const std::string& root, const std::string& key,
                                   const std::string& value) const {
  std::string k = key;
  for (char& c : k)
    if (c == '\\') c = '/';
  return ReadFile("hubsim/registry/" + root + "/" + k + "/" + value);
}

RunResult Station::Run(const std::vector<std::string>& args, int timeoutSeconds) const {
  RunResult result;
  std::string target = Env("HUBFW_TARGET");
  if (target.empty()) {
    result.err = "HUBFW_TARGET is not set";
    return result;
  }
  std::string outPath = dir_ + ".stdout";
  std::string errPath = dir_ + ".stderr";
  std::vector<std::string> words;
  if (UnderWine()) words.push_back("wine");
  words.push_back(target);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string hubsim = UnderWine() ? WinePath(dir_ + "/hubsim") : dir_ + "/hubsim";

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("HUBSIM_DIR", hubsim.c_str(), 1);
    if (UnderWine() && Env("WINEDEBUG").empty()) setenv("WINEDEBUG", "-all", 1);
    // The suite's prefix (scripts/wine-prefix.sh) lies beside the Windows build.
    if (UnderWine() && Env("WINEPREFIX").empty())
      setenv("WINEPREFIX", (ToolsDir() + "/../wineprefix").c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.err = "timed out\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + result.signal;
  result.rawOut = testfiles::ReadBytes(outPath);
  result.out = Readable(result.rawOut);
  result.err += testfiles::ReadBytes(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string MultiString(const std::vector<std::string>& strings) {
  std::string out;
  for (const std::string& s : strings)
    out += Utf16(s) + std::string(2, '\0');
  out += std::string(2, '\0');
  return out;
}

} // namespace station
