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

#include "checker/History.h"
#include "core/Records.h"
#include "prerequisites/Prerequisites.h"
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

// The target entry that the image choice takes for the hub.
struct TargetUse {
  int Entry = 0;   // 1-based in the target table; 0 when none
  int Section = 0; // 2 for [TargetID_U2], 3 for [TargetID_U3]; 0 when none
  uint32_t TargetId = 0;
  uint16_t Header = 0;
  std::string Text;
};

// The hub chain entry whose image name the choice wants.
struct ChainUse {
  int Number = 0;       // 1-based in the chain; 0 when none
  bool HasNode = false; // depth and port were read from the entry
  uint8_t Depth = 0;
  uint8_t Port = 0;
  bool Wanted = false; // a name was asked for (a target entry was found)
  std::string WantedName;
  std::string Text;
};

// The module that matched in module mode.
struct ModuleUse {
  int Number = 0;     // 1-based [Module_n]; 0 when none
  std::string Reason; // "off", "matched", "noMatch"
  std::string Text;
};

// The version comparison of a taken image, when FWCompare is on.
struct ComparisonUse {
  bool Made = false;
  std::string Rule; // CompareRuleName
  uint16_t HubVersion = 0;
  uint16_t ImageVersion = 0;
  std::string Result; // "sameLevel", "hubNewer", "imageNewer"
  std::string Text;
};

// The image the choice took for the hub, read whole by the checker itself.
struct ImageFileUse {
  std::string Path; // as the choice built it; empty when no image was taken
  bool Read = false;
  uint64_t Size = 0;
  std::string Sha256;  // 64 lower-case hexadecimal digits
  std::string Problem; // why it was not read and hashed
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
  ModuleUse Module;    // the module that matched, or why none
  TargetUse Target;    // the target entry used, or why none
  ChainUse ChainEntry; // the chain entry whose name the choice wants
  std::vector<ImageSeen> Images;
  ComparisonUse Comparison; // hub version, image version, rule and result
  Outcome Result = Outcome::NoImage;
  std::string Image;      // the path the update passes to the library; empty when none
  ImageFileUse ImageFile; // the image the choice took, written or not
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
  // The plan looks at the filter driver as /u's bracket will (with the
  // hubs from the library); --verify does not, since the driver stops no
  // read of the flash.
  bool LookAtDriver = true;
};

// The filter driver as /u's bracket would find it, from the prerequisites'
// read-only outlook (nothing installed, no policy written).
struct DriverUse {
  bool Looked = false; // false: hubs from a bench file, --verify, or a run the interface
                       // version stops first
  prerequisites::DriverOutlook Outlook;
  std::string Text;
};

struct Plan {
  std::string Time;    // when it was made: UTC, ISO 8601
  std::string Station; // the current folder as the program sees it; empty when unknown
  bool FromBench = false;
  // An update held the machine lock while the plan was made: the plan may
  // be out of date. UpdateHolder: "process 4242, since ..." where told.
  bool UpdateRunning = false;
  std::string UpdateHolder;
  int32_t APIVersion = 0;
  std::string Failure;      // why no hub is planned (version, driver, settings, no hub); or empty
  std::string FailureStage; // "apiVersion", "filterDriver", "settings", "noHub"
  int32_t Status = 0;       // what /u returns, every write succeeding
  DriverUse Driver;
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
  // The station's record as MakePlan read it (not with a bench file): its
  // interrupted writes, and the last update's writes for --verify.
  History Record;
};

// Exit statuses of HubFWCheck.
constexpr int ExitAllFine = 0;    // every hub would be updated or is up to date
constexpr int ExitSomeFail = 1;   // some hub would fail
constexpr int ExitNoPlan = 2;     // a settings failure, no hub, or the filter driver (-3)
constexpr int ExitBadVersion = 3; // the library's interface version is wrong
constexpr int ExitCannotRun = 4;  // a bad command line or an unreadable bench file

// The largest image the checker reads whole to hash it (64 MiB).
constexpr long MaxHashedImageSize = 64L * 1024 * 1024;
// The image at path (as the choice built it), read whole in one read of the
// checker's own and hashed.
ImageFileUse HashImage(const std::string& path);

// --- --verify: each hub's flash against the image the plan gives it ---

// One verdict per hub.
enum class Verdict : uint8_t {
  AtImage, // the flash holds the image's version, and so does the running version (or none was
           // read)
  RestartNeeded, // the flash holds the image's version, the hub still runs another
  NotWritten,    // the flash holds an older version than the image
  Newer,         // the flash holds a newer version than the image
  FlashUnread,   // the flash version is 0: the library could not read one
  NotChecked,    // nothing to compare (x.bin, the share rule, an image version the report does not
                 // read)
  NoImage,       // no image for this hub
  // The station's record: the hub's last write was interrupted, and its
  // flash does not hold its image.
  InterruptedWrite,
};

// The name of a verdict in the JSON document ("atImage", ...).
const char* VerdictName(Verdict verdict);

// What a saved plan said of one hub.
struct PlannedHub {
  std::string Outcome; // "write", "sameLevel", ...
  std::string FWVer;   // as the plan wrote them; empty when null
  std::string FlashVer;
  std::string Sha256; // of its image file; empty when none
};

struct HubCheck {
  Verdict Result = Verdict::NotChecked;
  bool HasImageVersion = false;
  uint16_t ImageVersion = 0; // as /fwb reads the hub's image for its chain entry
  std::string
      NotCheckedWhy;      // "x.bin", "share rule", "image version not read", "flash not recorded"
  std::string ResultWord; // the outcome word of its Hub_N line; empty when none was read
  std::string ResultText; // that line as read, line ends as LF
  bool FalseSuccess = false; // its line says written, its flash is older than its image
  std::vector<std::string> Reasons;
  // With a saved plan:
  bool Planned = false;
  PlannedHub Before;
  bool FollowsPlan = true;   // the verdict follows from the planned outcome
  bool ImageChanged = false; // the image's SHA-256 is not the plan's
};

struct Verification {
  std::vector<HubCheck> Hubs; // one per hub of the plan, in its order
  bool Verified = false;
  bool ResultFileRead = false; // UpdateFWResult.txt was in the station
  bool HasReturnCode = false;
  long long ReturnCode = 0;
  // The filter driver: "registered", "notRegistered", "cannotTell"; empty when
  // not asked (hubs from a bench file).
  std::string FilterDriver;
  std::string PlanFile; // the saved plan; empty when none was given
  std::string PlanTime;
  std::string PlanChecker;
  bool PlanFollowed = true; // every hub follows from the plan, every image hash the same
  std::vector<std::string> Notes;
  std::string Summary; // the line read at a glance
  // --- the station's record ---
  // Where the update's outcomes were read: "result file", "record", or empty
  // (neither); with "record", the run read.
  std::string Source;
  long long RecordRun = 0;
  // ---
};

struct VerifyInput {
  std::string PlanFile;     // a plan saved before the run; empty when none
  std::string FilterDriver; // as Verification::FilterDriver
};

// The result file of an update run, as --verify reads it back.
constexpr const char* UpdateResultFileName = "UpdateFWResult.txt";

// Whether the filter driver is registered, asked read-only: "registered",
// "notRegistered" or "cannotTell".
std::string FilterDriverState();

// Joins the plan (made after the update) with the result file of the update
// and, when given, the saved plan. False, with error set, when the result
// file or the saved plan does not belong to the hubs found, or the saved
// plan cannot be read: verify refuses (ExitCannotRun).
bool Verify(const Plan& plan, const VerifyInput& input, Verification& verification,
            std::string& error);
// The exit status of --verify: 0 verified, 1 not; 2 and 3 as for the plan.
int VerifyExitStatus(const Plan& plan, const Verification& verification);
// The verify report as text, and as one JSON document.
std::string VerifyText(const Plan& plan, const Verification& verification);
std::string VerifyJson(const Plan& plan, const Verification& verification);

// --- --bundle FOLDER: what support needs of the station, in one folder ---

struct BundleOptions {
  std::string Folder;    // as given: outside the station, new or empty
  bool NoImages = false; // the images listed with their SHA-256, not copied
};

// Writes the bundle of the station in the current directory and says what it
// holds: ExitAllFine when it is whole, ExitSomeFail when a station file could
// not be read whole (the manifest names it), ExitCannotRun when no bundle
// was made (the folder inside the station or the recording, not empty, not
// to be made) or a write into it failed.
int RunBundle(const BundleOptions& options);

// Whether path is folder or lies inside it: both full paths, separators '/'
// and '\\' alike, letters without regard to case, as on Windows.
bool PathWithin(const std::string& path, const std::string& folder);

// Builds the plan in the current directory (a station folder). The stages'
// console output must already be quiet and the writers off. False, with
// error set, when the bench file cannot be read.
bool BuildPlan(const Source& source, Plan& plan, std::string& error);

// Whether another process holds the updater's machine lock now (only
// tested, never taken); holder: "process 4242, since ..." where the system
// tells it, else empty.
bool UpdateRunningNow(std::string& holder);
// BuildPlan with the stages' console quiet, the machine lock tested before
// and after it (UpdateRunning, UpdateHolder). The writers must be off.
bool MakePlan(const Source& source, Plan& plan, std::string& error);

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
