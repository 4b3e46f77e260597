// HubFWCheck: the plan of an update run, explained before a hub is touched.
// It runs the updater's own stages (settings loaders, enumeration, module
// matching, image choice) with both writers off and the console quiet, and
// never writes an image: the plan says what /u would do to each hub, what its
// result file would say, the status it would return, what /i and /fwb would
// report, and what in Setting.ini the program never reads as written.
//
// One header per command over this one: checker/Plan.h (the plan, its text
// and JSON), checker/Verify.h (--verify), checker/Bundle.h (--bundle) and
// checker/Findings.h (the findings on Setting.ini and Binfile). This one
// holds what they share: the exit statuses, a finding, the program.
#pragma once

#include <string>
#include <vector>

namespace checker {

// Exit statuses of HubFWCheck.
constexpr int ExitAllFine = 0;    // every hub would be updated or is up to date
constexpr int ExitSomeFail = 1;   // some hub would fail
constexpr int ExitNoPlan = 2;     // a settings failure, no hub, or the filter driver (-3)
constexpr int ExitBadVersion = 3; // the library's interface version is wrong
constexpr int ExitCannotRun = 4;  // a bad command line or an unreadable bench file

// A line of Setting.ini (or an image of Binfile) that is not read as written.
// Repeats of one kind are grouped: the finding stands for itself and More
// further lines (or images) like it.
struct Finding {
  std::string File = "Setting.ini"; // or "Binfile\\NAME"
  int Line = 0;                     // 1-based; 0 when the finding has no line
  std::string Message;
  std::string Kind; // "unreadKey", "textBeforeFirstSection", ... (docs/checker.md)
  int More = 0;     // further lines or images of the same kind grouped into this one
  int LastLine = 0; // the last line of the group in Setting.ini; 0 when none
};

// A 16-bit value as four upper-case hexadecimal digits ("0120").
std::string Hex4(unsigned value);
// "1 hub", "2 hubs": n, then one or many.
std::string Plural(long long n, const char* one, const char* many);

// A result-file text ("a\nb\n\n") as its lines, the empty ones kept.
std::vector<std::string> TextLines(const std::string& text);
// An error as a JSON object.
std::string ErrorJson(const std::string& message);

// The program: options, quiet console, writers off, plan, output.
int RunChecker(int argc, char** argv);

} // namespace checker
