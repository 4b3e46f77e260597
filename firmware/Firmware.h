// Firmware images: field reads and classification, the choice of a hub's
// image (GetBinFile), the update (DoUpdateFW) and the image version report.
#pragma once

#include <cstdint>

#include "hub/HubContext.h"

enum BinFileStatus : int { NotFound = 0, Found = 1, SameLevel = 2, HubNewer = 3, SkipImage = 4 };

constexpr int ImagePathSize = 260;

int GetBinFile(const HubContext& ctx, const HubInfo& hub, char* path /* ImagePathSize */);
bool GetWantedBinFile(const HubContext& ctx, const HubInfo& hub, char* name /* >= 262 */);
int32_t DoUpdateFW(HubContext& ctx);

int32_t DoGetBinFileFWVersion(HubContext& ctx);
uint8_t CheckFWVersion(HubContext& ctx, int HubIdx, uint16_t* version);
