// Folders and whole files on Windows: GetFullPathName for the lexical form,
// the final path of the part that exists (junctions, links, short names and
// case as the volume holds them), FindFirstFile's attributes for the kinds.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileTree.h"
#include "platform/win32/SystemReason.h"

namespace platform {

namespace {

using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// GetFinalPathNameByHandleA, looked up: Windows before Vista has none.
FinalPathFn FinalPathFunction() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return nullptr;
  return reinterpret_cast<FinalPathFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleA")));
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The final path of an existing file or folder, without the "\\?\" prefix;
// empty when the system cannot give it.
std::string FinalPath(const std::string& path) {
  FinalPathFn final = FinalPathFunction();
  if (!final) return std::string();
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  std::vector<char> buffer(32768);
  DWORD length = final(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  CloseHandle(handle);
  if (length == 0 || length >= buffer.size()) return std::string();
  std::string out(buffer.data(), length);
  // "\\?\UNC\server\share" is "\\server\share"; "\\?\C:\x" is "C:\x".
  size_t prefix = out.compare(0, 8, "\\\\?\\UNC\\") == 0 ? 6
                  : out.compare(0, 4, "\\\\?\\") == 0    ? 4
                                                         : 0;
  out.erase(0, prefix);
  if (prefix == 6) out[0] = '\\';
  return out;
}

// The length of the root of a full path: "C:\" or "\\server\share\".
size_t RootLength(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return 3;
  if (path.compare(0, 2, "\\\\") == 0) {
    size_t server = path.find('\\', 2);
    if (server == std::string::npos) return path.size();
    size_t share = path.find('\\', server + 1);
    return share == std::string::npos ? path.size() : share + 1;
  }
  return 0;
}

EntryKind KindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::Other : EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

} // namespace

char FullPathSeparator() { return '\\'; }

std::string FullPath(const char* path) {
  if (!path || !*path) return std::string();
  std::vector<char> buffer(32768);
  DWORD length = GetFullPathNameA(path, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return std::string();
  std::string full(buffer.data(), length);
  size_t root = RootLength(full);
  while (full.size() > root && full.back() == '\\')
    full.pop_back();
  // The longest leading part that exists, resolved; the rest as written.
  std::string existing = full;
  std::string rest;
  while (!Exists(existing)) {
    size_t slash = existing.find_last_of('\\');
    if (existing.size() <= root || slash == std::string::npos) return full;
    rest = existing.substr(slash) + rest;
    existing.resize(slash < root ? root : slash);
  }
  std::string resolved = FinalPath(existing);
  if (resolved.empty()) return full;
  while (resolved.size() > RootLength(resolved) && resolved.back() == '\\')
    resolved.pop_back();
  if (!rest.empty() && resolved.back() == '\\') rest.erase(0, 1);
  return resolved + rest;
}

EntryKind KindOf(const char* path) {
  if (!path || !*path) return EntryKind::None;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::None;
  return KindOfAttributes(attributes);
}

bool IsLink(const char* path) {
  if (!path || !*path) return false;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool ListFolder(const char* path, std::vector<FolderEntry>& entries) {
  entries.clear();
  if (!path || !*path) return false;
  std::string pattern(path);
  if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) {
    // An empty folder still yields "." and ".."; none at all is no folder,
    // or one that cannot be listed.
    return false;
  }
  do {
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
    entries.push_back({data.cFileName, KindOfAttributes(data.dwFileAttributes)});
  } while (FindNextFileA(handle, &data));
  FindClose(handle);
  return true;
}

bool MakeFolder(const char* path, std::string& reason) {
  if (!path || !*path) {
    reason = "no folder name";
    return false;
  }
  if (!CreateDirectoryA(path, nullptr)) {
    reason = SystemReason(GetLastError());
    return false;
  }
  return true;
}

bool WriteNewFile(const char* path, const std::string& bytes, std::string& reason) {
  if (!path || !*path) {
    reason = "no file name";
    return false;
  }
  HANDLE handle =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = SystemReason(GetLastError());
    return false;
  }
  bool written = true;
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
    DWORD done = 0;
    if (!WriteFile(handle, data, chunk, &done, nullptr) || done == 0) {
      reason = SystemReason(GetLastError());
      written = false;
      break;
    }
    data += done;
    left -= done;
  }
  if (!CloseHandle(handle) && written) {
    reason = SystemReason(GetLastError());
    written = false;
  }
  return written;
}

} // namespace platform
