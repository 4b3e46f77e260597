// --verify and the station's record: the last update's outcomes read from
// the record when the result file in the station is not that run's (every
// run deletes the last one's), and the verdict for a hub whose last write
// was cut.
#include <cstdint>
#include <string>

#include "checker/History.h"
#include "checker/Plan.h"
#include "checker/Verify.h"
#include "core/Writers.h"
#include "platform/Sha256.h"

namespace checker {

namespace {

// Gives the IDs in the form the record is compared against: VID 0x1A2B and PID 0x3C becomes
// "1A2B:003C". The comparison below is of plain strings, so padding and letter case have to stay
// as Hex4 makes them.
std::string VidPidOf(const HubPlan& h) { return Hex4(h.VID) + ":" + Hex4(h.PID); }

std::string Sha256Text(const std::string& sha) { return sha.empty() ? "not recorded" : sha; }

} // namespace

// Ties the file to the run by content: the bytes must hash to the SHA-256 the record keeps. A run
// that has not ended, one with no hash, another file name or a failed hash all answer false.
bool ResultFileOfRun(const std::string& bytes, const RunSummary& run) {
  if (!run.Ended || run.ResultSha256.empty() || run.ResultFile != UpdateResultFileName)
    return false;
  std::string sha;
  return platform::Sha256Hex(bytes, sha) && sha == run.ResultSha256;
}

void ReadBackRecord(const HubPlan& h, const RunSummary& run, HubCheck& c) {
  const HubSeen* seen = nullptr;
  // The loop does not stop at a match, so the last entry for the index wins.
  for (const HubSeen& s : run.HubsSeen)
    if (s.Hub == h.Index) seen = &s;
  std::string runName = "run " + std::to_string(run.Run);
  if (!seen) {
    c.Reasons.push_back("the record's " + runName + " says nothing of the hub");
    return;
  }
  // An index only names a position in the listing, so another hub may hold it now. The IDs must
  // match too before the outcome is taken for this hub.
  if (seen->VidPid != VidPidOf(h)) {
    c.Reasons.push_back("the record's " + runName + " had " + seen->VidPid + " as hub " +
                        std::to_string(h.Index) + ", not this hub: its outcome is not read back");
    return;
  }
  const WriteAttempt* write = nullptr;
  for (const WriteAttempt& a : run.Attempts)
    if (a.Hub == h.Index) write = &a;
  std::string shown;
  if (write && write->Completed) {
    c.ResultWord = write->Success ? "write" : "writeFailed";
    shown = FormatMessage("%s wrote %s: library result %lld, %s", runName.c_str(),
                          write->ImagePath.c_str(), write->Result,
                          write->Success ? "a success" : "a failure");
  } else if (write) {
    // No outcome was recorded, so ResultWord is left as it was and only the text tells of the cut.
    shown =
        runName + " began writing " + write->ImagePath + " and was cut off before the write's end";
  } else {
    c.ResultWord = seen->Decision;
    shown = runName + " decided " + (seen->Decision.empty() ? "nothing" : seen->Decision) +
            " (no write)";
  }
  c.ResultText = shown + "\n";
  // Reads the verdict, so c.Result must be set before this call. A recorded "write" with flash
  // 0102 against image 0103, judged NotWritten, is a false success, and its reason goes first.
  if (c.ResultWord == "write" && c.Result == Verdict::NotWritten) {
    c.FalseSuccess = true;
    c.Reasons.insert(c.Reasons.begin(), "FALSE SUCCESS: the update reported it written (the "
                                        "record: " +
                                            shown + "), but its flash holds " + Hex4(h.FlashVer) +
                                            " and its image " + Hex4(c.ImageVersion));
  }
}

// Runs after the flash has been judged, and after ReadBackRecord: once the verdict is
// InterruptedWrite, the NotWritten test there can no longer match.
void JudgeInterrupted(const HubPlan& h, const History& record, HubCheck& c) {
  const HubPosition* p = record.PositionOf(h.Index, VidPidOf(h));
  if (!p || !p->HasLast || p->Last.Completed) return;
  if (c.Result == Verdict::AtImage || c.Result == Verdict::RestartNeeded) {
    c.Reasons.push_back("its last write (run " + std::to_string(p->Last.Run) +
                        ") was interrupted, and the flash holds its image now");
    return;
  }
  const WriteAttempt& a = p->Last;
  c.Result = Verdict::InterruptedWrite;
  // The hub has a verdict now, so an earlier reason for not checking it would contradict the
  // report.
  c.NotCheckedWhy.clear();
  c.Reasons.insert(c.Reasons.begin(),
                   "INTERRUPTED WRITE: run " + std::to_string(a.Run) + " at " + a.Time +
                       " began writing " + a.ImagePath + " (SHA-256 " + Sha256Text(a.Sha256) +
                       ") and was cut off; the flash holds " + Hex4(h.FlashVer) +
                       (c.HasImageVersion ? ", not its image's " + Hex4(c.ImageVersion)
                                          : ", not known to be its image") +
                       ": write it again");
}

} // namespace checker
