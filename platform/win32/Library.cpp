// Run-time loading of DLLs on Windows: always by full path from a named
// folder, so a library is never taken from the standard search order (the
// current directory, PATH) while the program runs as administrator.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/SystemReason.h"

namespace platform {

namespace {

std::string FolderOf(const std::string& file) {
  size_t slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// The full file name of a module; GetModuleFileNameA cuts a long name
// silently, so the buffer grows until the name fits.
std::string ModuleFileName(HMODULE module) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD length = GetModuleFileNameA(module, buffer.data(), size);
    if (length == 0) return std::string();
    if (length < size) return std::string(buffer.data(), length);
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace

std::string ProgramFile() { return ModuleFileName(nullptr); }

std::string ProgramFolder() { return FolderOf(ModuleFileName(nullptr)); }

std::string ModuleFolder(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return std::string();
  return FolderOf(ModuleFileName(module));
}

void* LoadLibraryFrom(const std::string& folder, const char* fileName, std::string& reason) {
  if (folder.empty() || !fileName || !*fileName) {
    reason = SystemReason(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string path = folder + "\\" + fileName;
  // No critical-error or missing-file dialog may wait on an unattended station.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetErrorMode(previous | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The library's own imports from its folder and System32 only; a system
  // without the search flags (before KB2533623) refuses them as an invalid
  // parameter and falls back to the library's folder first.
  HMODULE library = LoadLibraryExA(path.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  DWORD error = library ? ERROR_SUCCESS : GetLastError();
  if (!library && error == ERROR_INVALID_PARAMETER) {
    library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    error = library ? ERROR_SUCCESS : GetLastError();
  }
  SetErrorMode(previous);
  if (!library) reason = SystemReason(error);
  return library;
}

void* LibrarySymbol(void* library, const char* name, std::string& reason) {
  if (!library || !name) {
    reason = SystemReason(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  FARPROC found = GetProcAddress(static_cast<HMODULE>(library), name);
  if (!found) {
    reason = SystemReason(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<void*>(found);
}

void UnloadLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

} // namespace platform
