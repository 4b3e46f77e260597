// Start-up with the enumeration and listing of the hubs, and the two hub
// version reports (/i and /fwc).
#pragma once

#include <cstdint>

#include "hub/HubContext.h"

// 0 success, 1 a settings stage failed, 2 no hub found.
int Initialization(HubContext& ctx);
// True when at least one hub was found (QZ_EnumHubInfo).
bool EnumDevices(HubContext& ctx);
// The version check: 1 when some hub is at or above its expected version.
int32_t DoCheckFWVersion(HubContext& ctx);
// As EnumDevices, with the flash versions (QZ_EnumHubFWInfo).
bool GetEnumDevices(HubContext& ctx);
// The flash version report: the failure mask.
int32_t DoGetSPIFWVersion(HubContext& ctx);
