// Placeholder stages until the settings module lands.
#include "settings/Settings.h"

int32_t FunctionType = 0;

uint8_t GetIniKeyValue(const char*, const char*, const char*, void*, int) { return 1; }
void LoadMsgSetting() { FunctionType = 0; }
// The loaders answer 0, their failure value, and leave the context untouched.
uint8_t LoadIniSetting(HubContext&) { return 0; }
uint8_t LoadHubSetting(HubContext&) { return 0; }
uint8_t LoadModuleTypeIniSetting(HubContext&) { return 0; }
// Zero reports that no module fits, so no hub chain is built here.
uint8_t CompareIniModule(HubContext&) { return 0; }
uint8_t SetHubSettingFromModule(HubContext&, ModuleEntry) { return 1; }
