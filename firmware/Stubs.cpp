// Placeholder stages until the firmware module lands.
#include "firmware/Firmware.h"

// Returns NotFound without touching the path buffer, so the caller's buffer keeps whatever it held
// before the call.
int GetBinFile(const HubContext&, const HubInfo&, char*) { return NotFound; }
bool GetWantedBinFile(const HubContext&, const HubInfo&, char*) { return false; }
int32_t DoUpdateFW(HubContext&) { return 0; }
int32_t DoGetBinFileFWVersion(HubContext&) { return 0; }
uint8_t CheckFWVersion(HubContext&, int, uint16_t*) { return 1; }
