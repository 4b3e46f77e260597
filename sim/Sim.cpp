// Placeholder hub access library until the simulator lands: interface
// version 834, no hubs.
#include <cstring>

#include "hub/QZRHubAPI.h"

extern "C" {
int32_t QZR_CALL QZ_GetAPIVersion(int32_t* APIVersion) {
  *APIVersion = 834;
  return 0;
}
int32_t QZR_CALL QZ_EnumHubInfo(HubInfoList* list, TargetIdTable*, int32_t) {
  list->HubCount = 0;
  return 0;
}
int32_t QZR_CALL QZ_EnumHubFWInfo(HubInfoList* list, TargetIdTable*) {
  list->HubCount = 0;
  return 0;
}
int32_t QZR_CALL QZ_UpdateISP(int32_t, const char*, int32_t, uint8_t) { return 3; }
}
