// A hub access library that lacks QZ_UpdateISP: it speaks the program's
// interface version and finds no hub, so a program that used it anyway would
// go on past the version test. The stations copy it beside a copy of the
// program under the library's name.
#define QZR_BUILDING_LIBRARY
#include "core/QZRHubAPI.h"

extern "C" {

QZR_API int32_t QZR_CALL QZ_GetAPIVersion(int32_t* APIVersion) {
  if (APIVersion) *APIVersion = 834;
  return 0;
}

QZR_API int32_t QZR_CALL QZ_EnumHubInfo(HubInfoList* list, TargetIdTable*, int32_t) {
  if (list) list->HubCount = 0;
  return 0;
}

QZR_API int32_t QZR_CALL QZ_EnumHubFWInfo(HubInfoList* list, TargetIdTable*) {
  if (list) list->HubCount = 0;
  return 0;
}
}
