// The bench model for programs that work with the simulated hubs: the hubs of
// a bench.json (read by platform/BenchJson.h) written into the library's
// records as the simulator writes them, and a bench saved back after an
// update. Built as the static library hubfw_bench, apart from the simulator
// DLL, so that other programs can read and replay benches too.
#pragma once

#include <cstddef>
#include <string>

#include "core/Records.h"
#include "platform/BenchJson.h"

namespace hubsim {

using platform::Bench;
using platform::BenchHub;
using platform::BenchState;

// One listed hub into its record. Without raw: the named fields, 0xA5 in the
// bytes that belong to the library, TailFlag left as it is. With raw: raw's
// 778 bytes with the named members the bench gives written over them.
// flashVersion selects flashVer (QZ_EnumHubFWInfo) over fwVer for FWVer.
void WriteRecord(HubInfo& record, const BenchHub& hub, bool flashVersion);

// An enumeration's answer: HubCount, and the records of the listed hubs (at
// most MaxHubs); the records beyond them are left as they are.
void WriteRecords(HubInfoList& list, const Bench& bench, bool flashVersion);

// Copies the afterUpdate versions of listed hub index into its fwVer and
// flashVer (in the run's hubs when the bench's hubs came from one of its
// runs); false when there is nothing to apply.
bool ApplyAfterUpdate(Bench& bench, size_t index);

// Writes the document back, indented; false when the file cannot be written.
bool SaveBench(const Bench& bench, const std::string& path);

} // namespace hubsim
