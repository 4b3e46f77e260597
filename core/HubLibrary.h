// Loading the hub access library at run time from a folder (by default the
// program's own), never through a search path, and filling the table of its
// four operations.
#pragma once

#include <string>

#include "core/QZRHubAPI.h"

// The library's interface version that this program is built for.
constexpr int32_t ToolVersion = 834;

// The library's file name on this platform.
#if defined(_WIN32)
constexpr const char* HubLibraryFile = "QZRHubAPI.dll";
#else
constexpr const char* HubLibraryFile = "libQZRHubAPI.so";
#endif

// Loads HubLibraryFile from folder and fills api with its four operations;
// the library stays loaded for the rest of the process. On failure api is
// left empty and message is the console line (without its line end):
// "QZRHubAPI.dll cannot be loaded from C:\station: <the system's reason>".
bool LoadHubApiFrom(const std::string& folder, HubApi& api, std::string& message);

// The same from the program's own folder.
bool LoadHubApi(HubApi& api, std::string& message);

// The operations of the library linked into this program at build time (the
// unit tests); only a program that calls this needs the library to link.
inline HubApi LinkedHubApi() {
  return HubApi{QZ_GetAPIVersion, QZ_EnumHubInfo, QZ_EnumHubFWInfo, QZ_UpdateISP};
}
