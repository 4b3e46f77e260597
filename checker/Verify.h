// --verify: after an update, each hub's flash against the image the plan
// gives it, the update's result file read back, and a saved plan set
// against both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "checker/Plan.h"
#include "core/StationFiles.h"

namespace checker {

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
  // Its outcome: None when the plan gives none, Other when its word is no
  // outcome's name (kept in OtherWord for the report).
  enum class Said : uint8_t { None, Known, Other };
  Said OutcomeSaid = Said::None;
  checker::Outcome Outcome = Outcome::NoImage; // when Known
  std::string OtherWord;
  std::string FWVer; // as the plan wrote them; empty when null
  std::string FlashVer;
  std::string Sha256; // of its image file; empty when none
};

// The saved plan's word for the hub's outcome, as it stood there; "" for none.
std::string PlannedOutcomeWord(const PlannedHub& planned);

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
  // With the station's list of approved images: whether the list as it is
  // now approves the hub's image (by its name and the SHA-256 of the image
  // the plan gives the hub); none without a list or an image hashed.
  std::optional<bool> ApprovedNow;
  std::string ApprovedNowText;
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
  // Whether the filter driver is registered; none when not asked (hubs from
  // a bench file).
  std::optional<prerequisites::FilterState> FilterDriver;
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
  std::string PlanFile; // a plan saved before the run; empty when none
  std::optional<prerequisites::FilterState> FilterDriver; // as Verification::FilterDriver
};

// Whether the filter driver is registered, asked read-only.
prerequisites::FilterState FilterDriverState();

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

} // namespace checker
