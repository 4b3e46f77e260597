// Run control: the entry, the two flows, the start-up step, and the
// filter-driver bracket around the hub stages (its queries and steps are
// prerequisites/).
#pragma once

#include <cstdint>
#include <memory>

#include "core/Context.h"
#include "core/RunStatus.h"

// main's body: returns the run's status.
int32_t RunMain(int argc, char** argv);
// The flows keep the run's settings file (read by LoadMsgSetting) in their context.
int32_t ToDoFunction(int32_t mode, std::shared_ptr<SettingsFile> settings);
int32_t ToDoUpdate(std::shared_ptr<SettingsFile> settings);

// The start of both flows: settings, screen and banner, enumeration and, in
// module mode, the matching; its result becomes the run's status through
// StartUpStatus (core/RunStatus.h).
StartUp Initialization(HubContext& ctx);
