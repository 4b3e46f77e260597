// The debug log and result file writers, and the run switches they obey.
// Each call formats one message (at most MaxMessage characters, longer ones
// are cut), opens its file, appends the message with every LF written as
// CR LF, and closes the file again, so another program may read the file
// during the run. The file's path is looked up on the first message and
// again only when its name or the current directory changes. Nothing is
// printed on the console; a file that cannot be made is said once on
// standard error.
#pragma once

#include <cstddef>
#include <string>

#include "core/StationFiles.h"

constexpr size_t MaxMessage = 499;
constexpr const char* DebugLogName = DebugLogFileName;

// Run switches, set once before the flow starts.
extern bool PrintshowMsg;      // debug log on ([Misc] ReturnLog)
extern bool ResultFileEnabled; // result lines are written
extern std::string ResultFileName;

#if defined(__GNUC__)
#define HUBFW_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define HUBFW_PRINTF(f, a)
#endif

void WriteDebugLog(const char* format, ...) HUBFW_PRINTF(1, 2);
void WriteResult(const char* format, ...) HUBFW_PRINTF(1, 2);

// Formats into at most MaxMessage characters (the rest is cut).
std::string FormatMessage(const char* format, ...) HUBFW_PRINTF(1, 2);

// Both writers off for the rest of the process, and neither file touched:
// left alone, the first message would delete a debug log or result file of
// an earlier run (HubFWCheck writes and deletes nothing). They stay off when
// a switch is set afterwards (LoadMsgSetting's ReturnLog, for a run that
// only asks Setting.ini for FunctionType).
void WritersOff();

// Back to the process-start state (for tests that run several flows).
void ResetWriters();
