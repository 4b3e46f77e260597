// Setting.ini: the reader and its grammar, the typed key reader, the run
// switches of [Misc], the loaders of the target table, the hub chain and the
// module definitions, and the matching of attached hubs to a module.
#pragma once

#include <cstdint>

#include "hub/HubContext.h"

constexpr const char* SettingFileName = "Setting.ini";

// Value types of GetIniKeyValue; any other value reads as Word.
enum IniValueType : int { Word = 0, Dec8 = 1, Hex16 = 2 };

// Run mode of a run without arguments ([Misc] FunctionType).
extern int32_t FunctionType;

// Reads one key of one section into dest (uint8_t*, uint16_t* or a char array
// of at least 200 bytes, by type). 0 when found and stored, 1 otherwise.
uint8_t GetIniKeyValue(const char* key, const char* fileName, const char* section, void* dest,
                       int type);

// Loads FunctionType and PrintshowMsg from [Misc].
void LoadMsgSetting();

// Loaders: nonzero on success.
uint8_t LoadIniSetting(HubContext& ctx);
uint8_t LoadHubSetting(HubContext& ctx);
uint8_t LoadModuleTypeIniSetting(HubContext& ctx);

// Module matching: 1 when a module fits the enumerated hubs.
uint8_t CompareIniModule(HubContext& ctx);
uint8_t SetHubSettingFromModule(HubContext& ctx, ModuleEntry module);
