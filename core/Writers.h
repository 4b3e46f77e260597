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
#include <cstdint>
#include <string>

constexpr size_t MaxMessage = 499;
constexpr const char* DebugLogName = "debug_UI.log";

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

// --- result-file text, handed over by the stages ---
//
// The stages that write a result file (the version check, the update, the
// two version reports) and the start-up failures hand each piece of its text
// to the ResultSink their caller gives them: the updater's writes each piece
// to the result file the moment it comes, as one append; HubFWCheck's plan
// collects the pieces, so that its result lines are the stages' own text.
class ResultSink {
public:
  virtual ~ResultSink() = default;
  // One piece of the file, one or more whole lines; hub: the 1-based hub
  // whose lines the piece holds, 0 for the head lines and the return code.
  virtual void Add(int hub, const std::string& text) = 0;
};

// The run's result file (ResultFileName, under the run switches): each piece
// appended as one message, as it is (never cut), with LF written as CR LF.
class ResultFileSink final : public ResultSink {
public:
  void Add(int hub, const std::string& text) override;
};

// The last line of every result file: "return code=%d".
std::string ReturnCodeText(int32_t status);
// The result file of a run whose hub library speaks another interface
// version: one piece, before any stage runs.
void ApiVersionMismatch(ResultSink& out);

// Both writers off for the rest of the process, and neither file touched:
// left alone, the first message would delete a debug log or result file of
// an earlier run (HubFWCheck writes and deletes nothing). They stay off when
// a switch is set afterwards (LoadMsgSetting's ReturnLog, for a run that
// only asks Setting.ini for FunctionType).
void WritersOff();

// Back to the process-start state (for tests that run several flows).
void ResetWriters();
