// Our own declarations of the four operations imported from the hub access
// library (QZRHubAPI.dll on Windows, libQZRHubAPI.so on POSIX).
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
