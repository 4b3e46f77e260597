// HubFWCheck's plan: what /u would do to each hub of the station, from the
// updater's own stages, with its text and JSON (checker/Checker.h says how).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checker/Checker.h"
#include "checker/History.h"
#include "firmware/Approval.h"
#include "platform/Sha256.h"
#include "prerequisites/Prerequisites.h"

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
  // With the station's list of approved images (Binfile\SHA256SUMS), what
  // it says of the image the hub would be written with (Judged: a list is
  // loaded and the outcome is write); Refused: the run writes no hub, since
  // an image it would write is not approved.
  bool Judged = false;
  ImageApproval Approval;
  bool Refused = false;
  bool FailureBit = false; // the hub's bit is set in the status, every write succeeding
  std::string ResultLine;  // the hub's line(s) in UpdateFWResult.txt
  std::vector<std::string> Reasons;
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

// Where a run stops before any hub is planned.
enum class FailureStage : uint8_t {
  None,         // the run gets to its hubs
  ApiVersion,   // the library's interface version (-2)
  FilterDriver, // the filter driver is missing (-3)
  Settings,     // a settings stage (255)
  NoHub,        // the enumeration found no hub (-1)
};
// Its name in the JSON document ("apiVersion", "filterDriver", "settings",
// "noHub"); "" for None.
const char* FailureStageName(FailureStage stage);

// The station's list of approved images as the update reads it, after the
// settings and before any hub is enumerated (/i and /fwb never read it).
struct ApprovalUse {
  ApprovalList List; // Absent, Loaded, or Failed: the update's start-up fails
  // Loaded: the images the update would write that are not approved, in the
  // update's order (ImagesNotApproved); one is enough for no hub to be written.
  std::vector<ImageApproval> NotApproved;
  std::string Refusal; // why no hub is written; empty when the list refuses nothing
};

struct Plan {
  std::string Time;    // when it was made: UTC, ISO 8601
  std::string Station; // the current folder as the program sees it; empty when unknown
  bool FromBench = false;
  int BenchRun = 0; // a recording's bench: the run whose hubs were taken; 0 when none
  // An update held the machine lock while the plan was made: the plan may
  // be out of date. UpdateHolder: "process 4242, since ..." where told.
  bool UpdateRunning = false;
  std::string UpdateHolder;
  int32_t APIVersion = 0;
  std::string Failure; // why no hub is planned (version, driver, settings, no hub); or empty
  FailureStage Stopped = FailureStage::None; // where the run stops before its hubs
  int32_t Status = 0;                        // what /u returns, every write succeeding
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
  ApprovalUse Approvals;
};

// The largest image the checker reads whole to hash it (64 MiB).
constexpr long MaxHashedImageSize = static_cast<long>(platform::MaxHashedFileSize);
// The image at path (as the choice built it), read whole in one read of the
// checker's own and hashed.
ImageFileUse HashImage(const std::string& path);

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

// The image names Setting.ini wants (each hub chain entry's, and in module
// mode each module's), each once, ASCII case aside, as the settings spell
// them: the image choice reads each from Binfile, *.BIN or not. Empty when
// the settings cannot be loaded. The stages' console is quiet meanwhile.
std::vector<std::string> WantedImageNames();

// The exit status for the plan.
int ExitStatusFor(const Plan& plan);

// --approve: the lines of Binfile\SHA256SUMS, in sha256sum's format, for
// the images the plan would write (each once, by name, spelt as the folder
// listing spells it) on standard output. ExitAllFine when every image was
// read; ExitSomeFail when one could not be (left out, said on standard
// error); the plan's own status when it plans no hub.
int RunApprove(const Plan& plan);

// The plan as text, and as one JSON document.
std::string PlanText(const Plan& plan);
std::string PlanJson(const Plan& plan);

} // namespace checker
