/*
 * Resolves the hub operations by name at run time, all or nothing. Lookups fill a local table that
 * is copied to the caller only after the last one succeeds, so no caller sees a partly filled one.
 */
#include "core/HubLibrary.h"

#include "platform/Platform.h"

namespace {

std::string CannotLoad(const std::string& folder, const std::string& reason) {
  return std::string(HubLibraryFile) + " cannot be loaded from " + folder + ": " + reason;
}

// Looks up one operation; the pointer type is the table's.
template <typename Fn>
bool Find(void* library, const char* name, Fn& operation, std::string& reason) {
  void* found = platform::LibrarySymbol(library, name, reason);
  if (!found) {
    // Windows' reason does not name the operation ("The specified procedure
    // could not be found."); POSIX's does.
    if (reason.find(name) == std::string::npos) reason = std::string(name) + ": " + reason;
    return false;
  }
  // The cast is unchecked: the exported function must match Fn in signature and calling
  // convention.
  operation = reinterpret_cast<Fn>(found);
  return true;
}

} // namespace

bool LoadHubApiFrom(const std::string& folder, HubApi& api, std::string& message) {
  api = HubApi{};
  std::string reason;
  void* library = platform::LoadLibraryFrom(folder, HubLibraryFile, reason);
  if (!library) {
    message = CannotLoad(folder, reason);
    return false;
  }
  HubApi found;
  // The chain stops at the first failed lookup, so reason describes that operation.
  if (!Find(library, "QZ_GetAPIVersion", found.GetAPIVersion, reason) ||
      !Find(library, "QZ_EnumHubInfo", found.EnumHubInfo, reason) ||
      !Find(library, "QZ_EnumHubFWInfo", found.EnumHubFWInfo, reason) ||
      !Find(library, "QZ_UpdateISP", found.UpdateISP, reason)) {
    // Unloading can invalidate pointers already stored in found, which is why api has not received
    // them.
    platform::UnloadLibrary(library);
    message = CannotLoad(folder, reason);
    return false;
  }
  api = found;
  return true;
}

bool LoadHubApi(HubApi& api, std::string& message) {
  return LoadHubApiFrom(platform::ProgramFolder(), api, message);
}
