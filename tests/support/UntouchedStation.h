// A station on which every run that goes ahead changes something, for the
// runs that must touch nothing (a run locked out by another update, the help
// forms): the outputs of an earlier run lie there to be deleted, the filter
// driver is not registered so the start-up would run the driver tools and
// write DisablePCA, and a hub has its image, so an update would write it.
// The snapshot holds everything such a run could change.
#pragma once

#include <map>
#include <string>

#include "tests/support/Station.h"

namespace untouched {

// Under Wine the filter and the policy are the prefix's: hold a
// station::RegistryLease first. False when the registry could not be set.
[[nodiscard]] bool Prepare(const station::Station& s, const std::string& misc);

// Every file of the station with its bytes (folders as "<dir>"), the
// simulator's journal and the driver tools' log among them, keyed
// "file:<path>"; and the USB class's UpperFilters and both DisablePCA values
// as the program sees them, keyed "registry:<root>\<value>".
std::map<std::string, std::string> Snapshot(const station::Station& s);

// The name of the first entry that differs between two snapshots, or empty.
std::string FirstDifference(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after);

} // namespace untouched
