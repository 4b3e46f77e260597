// The simulated Windows' registry: a folder per key and a file per value
// under HUBSIM_DIR/registry, with the value's type in a file beside it.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/BenchJson.h"
#include "platform/Platform.h"
#include "platform/posix/Host.h"

namespace platform {

namespace {

using namespace host;

const char* RootName(RegRoot root) {
  return root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// A key or value name that the folder layout can hold: not empty, no host
// separator, not "." or "..", and no value name that would pass for a type file.
bool StorableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool StorableValueName(const char* value) {
  std::string v(value);
  if (!StorableName(v)) return false;
  return v.size() < 5 || strcasecmp(v.c_str() + v.size() - 5, ".type") != 0;
}

// The folder of a key, each component matched without regard to case; with
// create, missing folders are made (keeping the case as written). Empty when
// the key cannot be held or (without create) does not exist.
std::string KeyDir(RegRoot root, const char* key, bool create) {
  std::string k(key);
  if (k.find('/') != std::string::npos) return std::string();
  std::replace(k.begin(), k.end(), '\\', '/');
  std::vector<std::string> parts = Split(k, '/');
  for (const std::string& p : parts)
    if (!StorableName(p)) return std::string();
  std::string dir = MachineDir();
  // The machine folder itself is never made: a run in a folder that is no
  // station must not leave a simulated machine behind.
  if (!IsDirectory(dir)) {
    static bool said = false; // once a run
    if (create && !said) {
      said = true;
      (void)std::fprintf(stderr,
                         "The simulated machine is missing: %s is no folder (HUBSIM_DIR, or hubsim "
                         "in the start folder); the registry value is not written\n",
                         dir.c_str());
    }
    return std::string();
  }
  std::vector<std::string> all{"registry", RootName(root)};
  all.insert(all.end(), parts.begin(), parts.end());
  for (const std::string& p : all) {
    dir = ResolveIn(dir, p);
    if (IsDirectory(dir)) continue;
    if (!create || mkdir(dir.c_str(), 0777) != 0) return std::string();
  }
  return dir;
}

bool WriteWhole(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return (std::fclose(f) == 0) && ok;
}

// Creates (or opens) the key and writes the value's data file and its type
// file; a value that exists under another case keeps its name.
bool WriteValue(RegRoot root, const char* key, const char* value, const void* data, size_t size,
                const char* typeName) {
  if (!key || !value || !StorableValueName(value)) return false;
  std::string dir = KeyDir(root, key, true);
  if (dir.empty()) return false;
  std::string file = ResolveIn(dir, value);
  return !IsDirectory(file) && WriteWhole(file, data, size) &&
         WriteWhole(file + ".type", typeName, std::strlen(typeName));
}

} // namespace

RegRead ReadRegistryValue(RegRoot root, const char* key, const char* value, size_t maxBytes,
                          std::vector<uint8_t>& data) {
  if (!key || !value || !StorableValueName(value)) return RegRead::Missing;
  std::string dir = KeyDir(root, key, false);
  if (dir.empty()) return RegRead::Missing;
  std::string file = ResolveIn(dir, value);
  struct stat st;
  if (stat(file.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? RegRead::Missing : RegRead::Unreadable;
  // A folder of that name is a subkey: the key has no such value.
  if (S_ISDIR(st.st_mode)) return RegRead::Missing;
  if (!S_ISREG(st.st_mode)) return RegRead::Unreadable;
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return RegRead::TooLong;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return RegRead::Unreadable;
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  // A value that changed meanwhile cannot be told.
  bool longer = std::fgetc(f) != EOF;
  (void)std::fclose(f);
  if (got != bytes.size() || longer) return RegRead::Unreadable;
  data = std::move(bytes);
  return RegRead::Read;
}

bool RegReadValue(RegRoot root, const char* key, const char* value, size_t maxBytes,
                  std::vector<uint8_t>& data) {
  return ReadRegistryValue(root, key, value, maxBytes, data) == RegRead::Read;
}

bool RegSetDword(RegRoot root, const char* key, const char* value, uint32_t data) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8),
                            static_cast<uint8_t>(data >> 16), static_cast<uint8_t>(data >> 24)};
  return WriteValue(root, key, value, bytes, sizeof bytes, "REG_DWORD");
}

bool RegWriteValue(RegRoot root, const char* key, const char* value,
                   const std::vector<uint8_t>& data, RegType type) {
  const char* name = type == RegType::Sz       ? "REG_SZ"
                     : type == RegType::Binary ? "REG_BINARY"
                     : type == RegType::Dword  ? "REG_DWORD"
                                               : "REG_MULTI_SZ";
  return WriteValue(root, key, value, data.data(), data.size(), name);
}

} // namespace platform
