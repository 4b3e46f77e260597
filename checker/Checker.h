// HubFWCheck: the plan of an update run, explained before a hub is touched.
// It runs the updater's own stages (settings loaders, enumeration, module
// matching, image choice) with both writers off and the console quiet, and
// never writes an image: the plan says what /u would do to each hub, what its
// result file would say, the status it would return, what /i and /fwb would
// report, and what in Setting.ini the program never reads as written.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Records.h"
#include "settings/Settings.h"

class ImageCatalogue; // firmware/Firmware.h

namespace checker {

// What the update does to one hub, as its console line and the library call show.
enum class Outcome { Write, SameLevel, Newer, SkipImage, ShareSkip, NoImage };

// The name of an outcome in the JSON document ("write", "sameLevel", ...).
const char* OutcomeName(Outcome outcome);

// One pass of the image choice's scan of Binfile.
struct ImageSeen {
  int Pass = 0;
  std::string Entry;   // the folder entry of the pass
  std::string Name;    // the name examined: the entry, or the wanted name
  std::string Verdict; // "taken", "noKind", "notForTarget", ...
  bool Taken = false;
  std::string Reason; // why it was passed over, or what it was taken as
};

struct HubPlan {
  int Index = 0; // 1-based, as the program shows hubs
  uint16_t VID = 0;
  uint16_t PID = 0;
  uint16_t FWVer = 0;
  uint16_t FlashVer = 0; // from QZ_EnumHubFWInfo (or the bench's flashVer)
  // False for a bench whose flashVer is null: no recorded run read the
  // flash, so the version above is the simulator's default, not the hub's.
  bool FlashVerRecorded = true;
  uint8_t HUBType = 0;
  uint8_t Depth = 0;
  uint8_t Port = 0;
  std::string Listing; // the hub's line of the listing
  std::string Label;   // "(Q7), ", "(B3)", ... as the listing shows it; may be empty
  std::string Module;  // the module that matched, or why none
  std::string Target;  // the target entry used, or why none
  std::string ChainEntry;
  std::vector<ImageSeen> Images;
  std::string Comparison; // hub version, image version, rule and result; empty when none
  Outcome Result = Outcome::NoImage;
  std::string Image; // the path the update passes to the library; empty when none
  bool Share = false;
  bool FailureBit = false; // the hub's bit is set in the status, every write succeeding
  std::string ResultLine;  // the hub's line(s) in UpdateFWResult.txt
  std::vector<std::string> Reasons;
};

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

// What a report mode would write and return.
struct ReportPlan {
  std::vector<std::string> Lines; // the result file's lines, "[Result]" to "return code"
  int32_t Status = 0;
};

// Where the hubs come from.
struct Source {
  std::string BenchFile; // empty: the library
};

struct Plan {
  bool FromBench = false;
  // An update held the machine lock while the plan was made: the plan may
  // be out of date. UpdateHolder: "process 4242, since ..." where told.
  bool UpdateRunning = false;
  std::string UpdateHolder;
  int32_t APIVersion = 0;
  std::string Failure;      // why no hub is planned (settings, no hub, version); empty otherwise
  std::string FailureStage; // "apiVersion", "settings", "noHub"
  int32_t Status = 0;       // what /u returns, every write succeeding
  uint8_t FWCompare = 0;
  uint8_t SPIShareType = 0;
  uint8_t ModuleType = 0;
  uint8_t ModuleTotalNumber = 0;
  uint8_t HUBNumber = 0;
  int HubCount = 0;
  std::vector<HubPlan> Hubs; // in the update's order: last hub first
  ReportPlan CheckFw;        // /i, the version check
  ReportPlan BinFile;        // /fwb, the image version report
  std::vector<Finding> Findings;
};

// Exit statuses of HubFWCheck.
constexpr int ExitAllFine = 0;    // every hub would be updated or is up to date
constexpr int ExitSomeFail = 1;   // some hub would fail
constexpr int ExitNoPlan = 2;     // a settings failure or no hub
constexpr int ExitBadVersion = 3; // the library's interface version is wrong
constexpr int ExitCannotRun = 4;  // a bad command line or an unreadable bench file

// Builds the plan in the current directory (a station folder). The stages'
// console output must already be quiet and the writers off. False, with
// error set, when the bench file cannot be read.
bool BuildPlan(const Source& source, Plan& plan, std::string& error);

// The exit status for the plan.
int ExitStatusFor(const Plan& plan);

// A result-file text ("a\nb\n\n") as its lines, the empty ones kept.
std::vector<std::string> TextLines(const std::string& text);

// The plan as text, and as one JSON document.
std::string PlanText(const Plan& plan);
std::string PlanJson(const Plan& plan);
// An error as a JSON object.
std::string ErrorJson(const std::string& message);

// What the settings reader did, as its observer was told: every key line
// applied and every number read (copies: the reader's texts live only
// during its calls). Each is kept once, as first told: the loads of every
// run mode, and a [HUBModule] that repeats its HUBNumber line, read the
// same lines again and add nothing.
class SettingsTrace : public IniObserver {
public:
  struct Answer {
    std::string Section;
    std::string Key; // empty for a target line
    uint32_t Line = 0;
    bool Cut = false;
  };
  struct Number {
    std::string Section;
    std::string Key; // "TargetId" or "TarHeader" for a target line
    uint32_t Line = 0;
    int Bits = 0;
    bool Read = false;
    bool Fits = true;
    uint32_t Stored = 0;
    std::string Text;
  };
  void Answered(const IniAnswer& answer) override;
  void NumberRead(const IniNumberRead& number) override;

  // Whether a key line of section at line was applied to some key.
  bool LineAnswered(const std::string& section, uint32_t line) const;
  // The keys that line of section was applied to, in the order first told.
  std::vector<std::string> KeysAt(const std::string& section, uint32_t line) const;
  // The number read for key from line of section; null when none was.
  const Number* NumberAt(const std::string& section, const char* key, uint32_t line) const;

  std::vector<Answer> Answers; // in the order first told
  std::vector<Number> Numbers; // in the order first told

private:
  std::unordered_map<uint32_t, std::vector<size_t>> answersAt_; // by line
  std::unordered_map<uint32_t, std::vector<size_t>> numbersAt_; // by line
};

// The findings on Setting.ini from the pieces the reader read and what it
// told the trace, and the images of Binfile that a run reads (images: the
// plan's catalogue, after every run mode's choices) and no hub can take.
void AddFindings(const SettingsFile& file, const SettingsTrace& trace, ImageCatalogue& images,
                 Plan& plan);

// The findings in file and line order, the repeats of one kind grouped.
void GroupFindings(std::vector<Finding>& findings);

// A finding as one compiler-style line, its group said.
std::string FindingLine(const Finding& finding);

// The program: options, quiet console, writers off, plan, output.
int RunChecker(int argc, char** argv);

} // namespace checker
