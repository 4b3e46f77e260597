// Run control: the entry, the help forms, the machine lock, the two flows,
// the start-up step, and the filter-driver bracket around the hub stages (its
// queries and steps are prerequisites/).
#pragma once

#include <cstdint>
#include <memory>

#include "core/Context.h"
#include "core/RunStatus.h"
#include "platform/Platform.h"

// main's body: returns the run's status.
int32_t RunMain(int argc, char** argv);
// The run modes, by the numbers of [Misc] FunctionType and the debug log's
// "ToDoFunction: %d": the options /i, /u, /fwb and /fwc. A FunctionType of
// any other number is a mode too: its run only starts up (no operation).
enum class RunMode : int32_t {
  None = 0,
  CheckVersion = 1,   // /i, the version check
  Update = 2,         // /u, the update
  BinFileVersion = 3, // /fwb, the image version report
  FlashVersion = 4,   // /fwc, the flash version report
};

// The mode a command-line option names (/i, /u, /fwb, /fwc, in lower or
// upper case); None for any other word.
RunMode OptionMode(const char* option);

// The flows keep the run's settings file (read by LoadMsgSetting) in their context.
int32_t ToDoFunction(RunMode mode, std::shared_ptr<SettingsFile> settings);
// The interactive flow lets go of the run's machine lock (and nulls it)
// before its pause.
int32_t ToDoUpdate(std::shared_ptr<SettingsFile> settings, platform::MachineLock*& lock);

// The help forms, compared whole and case-sensitively: "/?", "-h" and
// "--help" print the usage page, "--version" the program's version and the
// hub library interface version it requires. True, with the text printed,
// for one of them; false (nothing printed) for any other argument.
bool ShowHelpForm(const char* argument);

// The start of both flows: settings, screen and banner, enumeration and, in
// module mode, the matching; its result becomes the run's status through
// StartUpStatus (core/RunStatus.h).
StartUp Initialization(HubContext& ctx);
// The start-up of a run that writes hubs: the station's list of approved
// images (Binfile\SHA256SUMS) is read after the settings and before any hub
// is enumerated; a list that cannot be read or is malformed is said on one
// console line and fails the settings.
struct ApprovalList;
StartUp Initialization(HubContext& ctx, ApprovalList& approvals);
