// The host interface on Windows: thin calls of the real services.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/BenchJson.h"
#include "platform/Platform.h"
#include "platform/win32/SystemReason.h"

namespace platform {

namespace {

// Carries out the host interface with Win32 and C runtime calls for the console, files, registry,
// version queries and child processes. Two pairs hand out objects that own system handles: what
// StartProgress returns must go to StopProgress, and what FindFirst returns must go to FindEnd.
// The machine folder is worked out once and kept, while a counter records changes of the current
// directory. Registry names pass through Widen before they reach the UTF-16 calls.
HKEY RootKey(RegRoot root) {
  return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Key and value names are 8-bit text of the default code page; the registry
// calls take UTF-16.
std::wstring Widen(const char* text) {
  // The length -1 makes the count include the terminating NUL, which the resize below drops: "abc"
  // gives 4 units and a string of 3. Text that cannot be converted gives an empty string.
  int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), units);
  out.resize(static_cast<size_t>(units - 1));
  return out;
}

} // namespace

struct FindState {
  HANDLE handle;
};

void Startup() {}

// Only the hub simulator (QZRHubAPI.dll under Wine) has a machine folder
// here; HUBSIM_DIR then holds a Windows path, or is unset.
const std::string& MachineDir() {
  // Evaluated at the first call and kept for the life of the process, so a later change of
  // HUBSIM_DIR or of the current directory does not move the machine folder. If the current
  // directory cannot be read, an empty one is passed on.
  static const std::string dir = [] {
    std::string cwd;
    if (!GetCurrentDir(cwd)) cwd.clear();
    return ResolveMachineDir(std::getenv("HUBSIM_DIR"), cwd, '\\');
  }();
  return dir;
}

// --- console ---

void* StdOutHandle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void SetTextAttribute(void* console, uint16_t attribute) {
  // The attribute applies to characters as they reach the console, so text still buffered must go
  // out first or it would appear in the new colour.
  std::fflush(stdout);
  SetConsoleTextAttribute(static_cast<HANDLE>(console), attribute);
}

void ClearScreen() {
  // Without the flush, text buffered before the call would appear after the screen was cleared.
  std::fflush(stdout);
  std::system("cls");
}

void Pause() {
  std::fflush(stdout);
  std::system("PAUSE");
}

// --- progress ---

struct Progress {
  HANDLE Stop = nullptr; // manual-reset event: set to end the ticker
  HANDLE Ticker = nullptr;
  int Shown = 0; // characters of the indicator on the line
};

namespace {

// Prints "  <seconds> s" over the line at each full second until stopped.
DWORD WINAPI Tick(void* arg) {
  auto* p = static_cast<Progress*>(arg);
  // Each due time is counted from this start, so the cost of printing does not add up. If the
  // first line is finished at 1040 ms, the next wait is 2000 - 1040 = 960 ms; a ticker that is
  // already late waits 0 and catches up.
  const ULONGLONG start = GetTickCount64();
  for (int seconds = 1;; ++seconds) {
    ULONGLONG due = start + 1000ull * static_cast<ULONGLONG>(seconds);
    ULONGLONG now = GetTickCount64();
    DWORD wait = due > now ? static_cast<DWORD>(due - now) : 0;
    // The wait serves as both timer and stop signal: only a timeout leads to another print, so
    // setting the event ends the thread without waiting out the second.
    if (WaitForSingleObject(p->Stop, wait) != WAIT_TIMEOUT) return 0;
    char text[32];
    p->Shown = std::snprintf(text, sizeof text, "  %d s", seconds);
    std::printf("\r%s", text);
    (void)std::fflush(stdout);
  }
}

} // namespace

Progress* StartProgress() {
  // A console answers GetConsoleMode; a pipe or a file does not.
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return nullptr;
  (void)std::fflush(stdout);
  auto* p = new Progress;
  // The event must exist before the thread starts, because Tick waits on it. It is manual-reset
  // and starts unset.
  p->Stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (p->Stop) p->Ticker = CreateThread(nullptr, 0, Tick, p, 0, nullptr);
  // Covers failure of either the event or the thread. The caller then gets null, as it does when
  // the output is no console, and StopProgress accepts null.
  if (!p->Ticker) {
    if (p->Stop) CloseHandle(p->Stop);
    delete p;
    return nullptr;
  }
  return p;
}

void StopProgress(Progress* progress) {
  if (!progress) return;
  SetEvent(progress->Stop);
  // The thread uses this object until it returns, so its end must come before Shown is read, the
  // handles are closed and the object is deleted.
  WaitForSingleObject(progress->Ticker, INFINITE);
  CloseHandle(progress->Ticker);
  CloseHandle(progress->Stop);
  if (progress->Shown > 0) {
    // Blanks exactly the characters last printed and returns to the line's start: "  12 s" has 6
    // characters, so 6 spaces are written.
    std::printf("\r%*s\r", progress->Shown, "");
    (void)std::fflush(stdout);
  }
  delete progress;
}

// --- files ---

std::FILE* OpenFile(const char* path, const char* mode) {
  if (!path || !*path) return nullptr;
  return std::fopen(path, mode);
}

size_t ReadAt(std::FILE* file, uint64_t offset, void* data, size_t size) {
  if (!file) return 0;
  // Reads go to the system handle beneath the stream, so data still waiting in the stream's own
  // buffer is not seen here.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return 0;
  size_t got = 0;
  while (got < size) {
    OVERLAPPED at = {};
    uint64_t position = offset + got;
    // The 64-bit position is split into two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    // It is rebuilt from got on each pass, so a partial read continues where it stopped.
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD chunk = size - got > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - got);
    DWORD n = 0;
    // At or beyond the end a synchronous handle fails with ERROR_HANDLE_EOF.
    if (!ReadFile(handle, static_cast<char*>(data) + got, chunk, &n, &at) || n == 0) break;
    got += n;
  }
  // A count below size means the end of the file or a failed read; the result does not tell which.
  return got;
}

std::string ResolvePath(const char* path) { return path ? path : ""; }

AppendResult AppendToFile(const std::string& resolvedPath, const char* data, size_t size) {
  AppendResult result;
  if (resolvedPath.empty()) {
    result.error = ENOENT;
    return result;
  }
  // FILE_APPEND_DATA alone: every write goes to the end, as with "ab".
  HANDLE file = CreateFileA(resolvedPath.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.error = ErrnoOf(GetLastError());
    return result;
  }
  // From here on, opened stays true even if writing fails, which lets a caller tell a file that
  // could not be opened from one that may have received part of the data. A size of 0 counts as
  // written and still creates a missing file.
  result.opened = true;
  result.written = true;
  while (size > 0) {
    DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) {
      result.written = false;
      result.error = ErrnoOf(GetLastError());
      break;
    }
    if (written != chunk) { // a short write to a file: no room left
      result.written = false;
      result.error = ENOSPC;
      break;
    }
    data += written;
    size -= written;
  }
  // A failure at closing is reported only when the writes succeeded, so the first error is the one
  // kept.
  if (!CloseHandle(file) && result.written) {
    result.written = false;
    result.error = ErrnoOf(GetLastError());
  }
  return result;
}

bool RemoveFile(const char* path) {
  if (!path || !*path) return false;
  return DeleteFileA(path) != 0;
}

// The first match is delivered here together with the search, so a caller must use name before it
// calls FindNext. Null means there is no search to end.
FindState* FindFirst(const char* pattern, std::string& name) {
  if (!pattern || !*pattern) return nullptr;
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(pattern, &data);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  name = data.cFileName;
  return new FindState{handle};
}

bool FindNext(FindState* search, std::string& name) {
  if (!search) return false;
  WIN32_FIND_DATAA data;
  if (!FindNextFileA(search->handle, &data)) return false;
  name = data.cFileName;
  return true;
}

void FindEnd(FindState* search) {
  if (!search) return;
  FindClose(search->handle);
  delete search;
}

bool GetCurrentDir(std::string& path) {
  char buffer[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
  // 0 is a failure; MAX_PATH or more is the size a longer path would need.
  if (length == 0 || length >= MAX_PATH) return false;
  path.assign(buffer, length);
  return true;
}

namespace {
// Counts successful changes made through SetCurrentDir only; a direct system call elsewhere would
// not show. Differing readings tell a caller that a relative path may now mean another place.
unsigned DirGeneration = 0;
}

bool SetCurrentDir(const char* path) {
  if (!path || !*path) return false;
  if (!SetCurrentDirectoryA(path)) return false;
  ++DirGeneration;
  return true;
}

unsigned CurrentDirGeneration() { return DirGeneration; }

// --- registry ---

RegRead ReadRegistryValue(RegRoot root, const char* key, const char* value, size_t maxBytes,
                          std::vector<uint8_t>& data) {
  if (!key || !value) return RegRead::Missing;
  HKEY handle = nullptr;
  LONG rc = RegOpenKeyExW(RootKey(root), Widen(key).c_str(), 0, KEY_READ, &handle);
  if (rc != ERROR_SUCCESS)
    return rc == ERROR_FILE_NOT_FOUND ? RegRead::Missing : RegRead::Unreadable;
  // Never a null buffer: with one, the query would report the size and succeed.
  DWORD limit = maxBytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<DWORD>(maxBytes);
  // With maxBytes 0 the buffer still has one byte while the size passed is 0: an empty value is
  // read as zero bytes, and a longer one gives TooLong. The caller's data changes only on success.
  std::vector<uint8_t> buffer(static_cast<size_t>(limit) + 1);
  DWORD size = limit;
  DWORD type = 0;
  rc = RegQueryValueExW(handle, Widen(value).c_str(), nullptr, &type, buffer.data(), &size);
  RegCloseKey(handle);
  if (rc == ERROR_FILE_NOT_FOUND) return RegRead::Missing;
  if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && size > limit)) return RegRead::TooLong;
  if (rc != ERROR_SUCCESS) return RegRead::Unreadable;
  data.assign(buffer.data(), buffer.data() + size);
  return RegRead::Read;
}

bool RegReadValue(RegRoot root, const char* key, const char* value, size_t maxBytes,
                  std::vector<uint8_t>& data) {
  return ReadRegistryValue(root, key, value, maxBytes, data) == RegRead::Read;
}

bool RegSetDword(RegRoot root, const char* key, const char* value, uint32_t data) {
  if (!key || !value) return false;
  HKEY rootHandle = nullptr;
  if (RegOpenKeyExW(RootKey(root), nullptr, 0, KEY_WRITE, &rootHandle) != ERROR_SUCCESS)
    return false;
  HKEY handle = nullptr;
  LONG rc = RegCreateKeyExW(rootHandle, Widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &handle, nullptr);
  if (rc == ERROR_SUCCESS) {
    DWORD dword = data;
    rc = RegSetValueExW(handle, Widen(value).c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&dword), sizeof dword);
    RegCloseKey(handle);
  }
  RegCloseKey(rootHandle);
  return rc == ERROR_SUCCESS;
}

bool RegWriteValue(RegRoot root, const char* key, const char* value,
                   const std::vector<uint8_t>& data, RegType type) {
  if (!key || !value) return false;
  HKEY handle = nullptr;
  if (RegCreateKeyExW(RootKey(root), Widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return false;
  // The number behind RegType goes to the registry as it is, so its enumerators must equal the
  // system's REG_ constants.
  LONG rc = RegSetValueExW(handle, Widen(value).c_str(), 0, static_cast<DWORD>(type),
                           data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

// --- system ---

bool GetOsVersion(uint32_t& major, uint32_t& minor) {
  major = 0;
  minor = 0;
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  // GetVersionExA recognises the structure by this size and fails if it is not set beforehand.
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return false;
#pragma GCC diagnostic pop
  major = info.dwMajorVersion;
  minor = info.dwMinorVersion;
  return true;
}

bool RunsUnderWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleA("kernel32");
  // A system lacking the function, or a failed query, is answered as not running under WOW64.
  if (!kernel) return false;
  FARPROC found = GetProcAddress(kernel, "IsWow64Process");
  if (!found) return false;
  // Through void(*)(), the one function type that converts without a warning.
  auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(found));
  BOOL wow64 = FALSE;
  if (!isWow64(GetCurrentProcess(), &wow64)) return false;
  return wow64 != FALSE;
}

bool RunHidden(const char* commandLine, uint32_t& exitCode) {
  if (!commandLine) return false;
  // CreateProcessA may write into the command line, so it gets a copy.
  std::vector<char> line(commandLine, commandLine + std::strlen(commandLine) + 1);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  // Sends this program's pending output ahead of anything the child prints.
  std::fflush(stdout);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  // There is no time limit: a child that never ends blocks the caller.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  // The child did run, so an unreadable exit code is reported as 1 with a true result; false is
  // kept for a process that could not be started.
  if (!GetExitCodeProcess(process.hProcess, &code)) code = 1;
  CloseHandle(process.hProcess);
  exitCode = code;
  return true;
}

std::string WideToAnsi(const uint8_t* utf16le, size_t byteCount) {
  size_t units = byteCount / 2;
  if (!utf16le || units == 0 || units > 0x7FFFFFFF) return std::string();
  // The bytes need not be aligned for wchar_t: copy them first.
  std::vector<wchar_t> wide(units);
  std::memcpy(wide.data(), utf16le, units * 2);
  // An explicit count makes the conversion take embedded NULs as ordinary characters and add no
  // terminator. An odd last byte was dropped by the halving: 7 bytes give 3 units.
  int count = static_cast<int>(units);
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), count, out.data(), size, nullptr, nullptr);
  return out;
}

// Windows keeps all 32 bits of an exit code, so a negative status needs no mapping.
int ExitCodeFor(int32_t status) { return status; }

} // namespace platform
