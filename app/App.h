// Run control: the entry, the help forms, the machine lock, the two flows,
// and the Windows prerequisites (operating-system flags, the filter-driver
// bracket, the compatibility policy).
#pragma once

#include <cstdint>
#include <memory>

#include "core/Context.h"
#include "platform/Platform.h"

// The status of a run that found another update running on the machine and
// did nothing (exit code 0xFFFFFFFC on Windows, 252 on POSIX).
constexpr int32_t StatusUpdateRunning = -4;

// main's body: returns the run's status.
int32_t RunMain(int argc, char** argv);
// The flows keep the run's settings file (read by LoadMsgSetting) in their context.
int32_t ToDoFunction(int32_t mode, std::shared_ptr<SettingsFile> settings);
// The interactive flow lets go of the run's machine lock (and nulls it)
// before its pause.
int32_t ToDoUpdate(std::shared_ptr<SettingsFile> settings, platform::MachineLock*& lock);

// The help forms, compared whole and case-sensitively: "/?", "-h" and
// "--help" print the usage page, "--version" the program's version and the
// hub library interface version it requires. True, with the text printed,
// for one of them; false (nothing printed) for any other argument.
bool ShowHelpForm(const char* argument);

// The start of both flows: settings, screen and banner, enumeration and, in
// module mode, the matching. 0 success, 1 a settings stage failed, 2 no hub found.
int Initialization(HubContext& ctx);

// Operating-system flags, set by CheckOsVersion.
extern bool Win7OrLater;
extern bool Win8OrLater;
extern bool Win10;

void CheckOsVersion();
// True when the filter driver IS registered.
bool IsDriverInstallNeeded(bool quiet);
uint32_t SetupFilterDriver(const char* startDirectory, bool install);
void SetDisablePcaPolicy();
