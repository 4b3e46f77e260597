// Placeholder stages until the hub module lands.
#include "hub/Hub.h"

int Initialization(HubContext&) { return 1; }
bool EnumDevices(HubContext&) { return false; }
int32_t DoCheckFWVersion(HubContext&) { return 0; }
bool GetEnumDevices(HubContext&) { return false; }
int32_t DoGetSPIFWVersion(HubContext&) { return 0; }
