// Start-up with the enumeration and listing of the hubs, and the two hub
// version reports (/i and /fwc).
#pragma once

#include <cstdint>
#include <string>

#include "core/Context.h"
#include "core/Writers.h"

// True when at least one hub was found (QZ_EnumHubInfo).
bool EnumDevices(HubContext& ctx);
// The version check: 1 when some hub is at or above its expected version.
// Its result file's text goes to out, piece by piece.
int32_t DoCheckFWVersion(HubContext& ctx, ResultSink& out);
// The version check's result file when the start-up failed with status.
void CheckFwStartUpFailed(int32_t status, ResultSink& out);
// Hub i's lines in the version check's result file: its IDs and version,
// and a line when that version is newer than or the same as the expected.
std::string CheckFwHubText(const HubContext& ctx, int i);
// As EnumDevices, with the flash versions (QZ_EnumHubFWInfo).
bool GetEnumDevices(HubContext& ctx);
// The flash version report: the failure mask; its result file's text to out.
int32_t DoGetSPIFWVersion(HubContext& ctx, ResultSink& out);
// The flash version report's result file when its settings loads failed.
void SPIReportFailed(int32_t status, ResultSink& out);

// --- helpers of the two enumerations and the reports ---

// Before an enumeration: Depth and TailFlag of all MaxHubs records become 0,
// every other byte of the list stays as it was.
void PrepareHubList(HubInfoList& list);
// After an enumeration: a HubCount above MaxHubs is reported on the console
// and in the debug log and stored as MaxHubs, so that no stage reads past the
// list. Returns the count.
int LimitHubCount(HubContext& ctx);
// Hub index's line of the listing, without its line end: position, depth,
// port (not for the first hub), V/PID, label and version. versionForm as below.
std::string HubListingLine(const HubInfo& hub, int index, bool versionForm);
// The label of that line ("(Q7_PD)", "(B3)"; empty when it has none).
std::string HubListingLabel(const HubInfo& hub, bool versionForm);
// The count line and one line per hub. versionForm: hubs with product ID
// 0x0457 or 0x0458 show their version as V%X.%X%X (QZ_EnumHubInfo only).
void ListHubs(const HubInfoList& list, bool versionForm);
