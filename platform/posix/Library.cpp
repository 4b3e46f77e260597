// Run-time loading of shared libraries on POSIX: dlopen of a full path, so a
// library is taken from the named folder and never through LD_LIBRARY_PATH or
// the system's search list.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/Platform.h"

namespace platform {

namespace {

std::string FolderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

// dlerror() names the file first ("/x/libA.so: cannot open shared object
// file: ..."); the caller names the file itself, so only the reason is kept.
std::string DlReason(const std::string& path) {
  const char* text = dlerror();
  std::string reason = text ? text : "unknown error";
  std::string prefix = path + ": ";
  if (!path.empty() && reason.compare(0, prefix.size(), prefix) == 0)
    reason.erase(0, prefix.size());
  return reason;
}

} // namespace

std::string ProgramFile() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramFolder() { return FolderOf(ProgramFile()); }

std::string ModuleFolder(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return ProgramFolder();
  // The main program's entry is named as it was started (possibly relative).
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return std::string();
  return FolderOf(resolved);
}

void* LoadLibraryFrom(const std::string& folder, const char* fileName, std::string& reason) {
  if (folder.empty() || !fileName || !*fileName) {
    reason = "no folder to load from";
    return nullptr;
  }
  std::string path = folder == "/" ? folder + fileName : folder + "/" + fileName;
  dlerror();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) reason = DlReason(path);
  return library;
}

void* LibrarySymbol(void* library, const char* name, std::string& reason) {
  if (!library || !name) {
    reason = "no library";
    return nullptr;
  }
  dlerror();
  void* found = dlsym(library, name);
  if (!found) {
    // "/x/libA.so: undefined symbol: NAME": the part after the file.
    reason = DlReason(std::string());
    size_t cut = reason.find(": ");
    if (!reason.empty() && reason[0] == '/' && cut != std::string::npos) reason.erase(0, cut + 2);
  }
  return found;
}

void UnloadLibrary(void* library) {
  if (library) dlclose(library);
}

} // namespace platform
