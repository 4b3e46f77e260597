// The settings records and the run's central record. Data only: nothing
// here calls anything.
#pragma once

#include <cstdint>
#include <memory>

#include "core/QZRHubAPI.h"
#include "core/Records.h"

// One node of the hub chain: where a hub sits and which image it wants.
struct HubModuleEntry {
  uint8_t HUBDepth = 0;
  uint8_t HUBConnectionPortIndex = 0;
  char HUBWantUpdateBinFile[262] = {};
  std::unique_ptr<HubModuleEntry> Next;
};

// One [Module_n] definition.
struct ModuleEntry {
  uint8_t HubNum;
  uint16_t VID;
  uint16_t PID;
  char Hub_FW[261];
  uint16_t FW_Ver;
  uint8_t Hub2_PortIndex;
  char Hub2_FW[261];
  uint16_t FW2_Ver;
};

struct AppSettings {
  uint8_t HUBNumber = 0;
  std::unique_ptr<HubModuleEntry> HubChain; // first node, or null
  ModuleEntry ModuleList[MaxModules] = {};
  char TargetHUBName[260] = {};
  uint8_t FWCompare = 0;
  uint8_t SPIShareType = 0;
  uint8_t ModuleType = 0;
  uint8_t ModuleTotalNumber = 0;
  uint16_t ModuleFWVer1 = 0;
  uint16_t ModuleFWVer2 = 0;
};

// Setting.ini as the run reads it (settings/Settings.h).
struct SettingsFile;

// The run's one context, owned by the running flow. Value-initialise it
// (HubContext ctx{};) to get the all-zero start, then set ConsoleHandle and
// fill Api (the hub stages call the library only through it).
struct HubContext {
  void* ConsoleHandle = nullptr;
  HubApi Api;
  ::TargetIdTable TargetIdTable = {};
  ::HubInfoList HubInfoList = {};
  ::AppSettings AppSettings;
  std::shared_ptr<SettingsFile> Settings; // the run's settings file; made at the first read if none
};
