// A hub access library that writes over the target table it is given, as a
// library may use the caller's table for its own work: it speaks the
// program's interface version and reports one 5A3C:0601 hub, and both
// enumerations leave each byte of the table 0xA5. A recording of it must
// still hold the table as the program passed it. The stations copy it beside
// a copy of the program as the library that the recorder forwards to.
#define QZR_BUILDING_LIBRARY
#include <cstring>

#include "core/QZRHubAPI.h"

namespace {

constexpr uint8_t Scribble = 0xA5;

int32_t Enumerate(HubInfoList* list, TargetIdTable* targets) {
  if (list) {
    std::memset(list, 0, sizeof *list);
    list->HubCount = 1;
    list->Hubs[0].VID = 0x5A3C;
    list->Hubs[0].PID = 0x0601;
    list->Hubs[0].FWVer = 0x0100;
    list->Hubs[0].HUBType = 10;
  }
  if (targets) std::memset(targets, Scribble, sizeof *targets);
  return 0;
}

} // namespace

extern "C" {

QZR_API int32_t QZR_CALL QZ_GetAPIVersion(int32_t* APIVersion) {
  if (APIVersion) *APIVersion = 834;
  return 0;
}

QZR_API int32_t QZR_CALL QZ_EnumHubInfo(HubInfoList* list, TargetIdTable* targets, int32_t) {
  return Enumerate(list, targets);
}

QZR_API int32_t QZR_CALL QZ_EnumHubFWInfo(HubInfoList* list, TargetIdTable* targets) {
  return Enumerate(list, targets);
}

QZR_API int32_t QZR_CALL QZ_UpdateISP(int32_t, const char*, int32_t, uint8_t) { return 0; }
}
