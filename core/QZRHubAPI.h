// Our own declarations of the four operations of the hub access library
// (QZRHubAPI.dll on Windows, libQZRHubAPI.so on POSIX), and the table of
// them that the program calls through. The program loads the library at run
// time (core/HubLibrary.h); the library itself and the unit tests use the
// declarations directly.
#pragma once

#include <cstdint>

#include "core/Records.h"

#if defined(_WIN32)
#define QZR_CALL __cdecl
#if defined(QZR_BUILDING_LIBRARY)
#define QZR_API __declspec(dllexport)
#else
#define QZR_API __declspec(dllimport)
#endif
#else
#define QZR_CALL
#define QZR_API __attribute__((visibility("default")))
#endif

extern "C" {
// Writes the library's interface version into *APIVersion.
QZR_API int32_t QZR_CALL QZ_GetAPIVersion(int32_t* APIVersion);
// Fills HubCount and the hub records with the versions the hubs report.
QZR_API int32_t QZR_CALL QZ_EnumHubInfo(HubInfoList* list, TargetIdTable* targets, int32_t mode);
// As QZ_EnumHubInfo, with FWVer read back from each hub's flash (0 = none).
QZR_API int32_t QZR_CALL QZ_EnumHubFWInfo(HubInfoList* list, TargetIdTable* targets);
// Writes the image at path into the flash of hub index (of the last
// enumeration). 0 = success, otherwise the low byte is the error code.
QZR_API int32_t QZR_CALL QZ_UpdateISP(int32_t index, const char* path, int32_t mode,
                                      uint8_t shareSPIType);
}

// The four operations as pointers, the way the program calls them.
using QZ_GetAPIVersionFn = int32_t(QZR_CALL*)(int32_t* APIVersion);
using QZ_EnumHubInfoFn = int32_t(QZR_CALL*)(HubInfoList* list, TargetIdTable* targets,
                                            int32_t mode);
using QZ_EnumHubFWInfoFn = int32_t(QZR_CALL*)(HubInfoList* list, TargetIdTable* targets);
using QZ_UpdateISPFn = int32_t(QZR_CALL*)(int32_t index, const char* path, int32_t mode,
                                          uint8_t shareSPIType);

// The loaded library: all four operations, or none (a library that lacks one
// is not used at all).
struct HubApi {
  QZ_GetAPIVersionFn GetAPIVersion = nullptr;
  QZ_EnumHubInfoFn EnumHubInfo = nullptr;
  QZ_EnumHubFWInfoFn EnumHubFWInfo = nullptr;
  QZ_UpdateISPFn UpdateISP = nullptr;
};
