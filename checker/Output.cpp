// The plan as text for the station engineer, and as one JSON document.
#include <nlohmann/json.hpp>
#include <string>

#include "checker/Findings.h"
#include "checker/Plan.h"
#include "checker/Verify.h"
#include "core/HubLibrary.h"
#include "core/Writers.h"

namespace checker {

namespace {

using Json = nlohmann::ordered_json;

// The document's shape: 2 since its target, chain entry, module and
// comparison are objects and the verify report shares it.
constexpr int DocumentSchema = 2;
// HUBFW_VERSION has to be usable as a constant string at compile time. It goes into both reports
// and the error document.
constexpr const char* CheckerVersion = HUBFW_VERSION;

// The switch has no default, so a compiler can warn when an Outcome is added without its text
// here. A value outside the cases falls through to the empty string.
std::string OutcomeText(const HubPlan& h) {
  switch (h.Result) {
  case Outcome::Write:
    return "write " + h.Image + (h.Share ? " (ShareSPIType 1)" : " (ShareSPIType 0)");
  case Outcome::SameLevel:
    return "same level: no write (\"firmware version is at the same level\")";
  case Outcome::Newer:
    return "newer: no write (\"firmware version is newer\")";
  case Outcome::SkipImage:
    return "skip x.bin: no write";
  case Outcome::ShareSkip:
    return "share skip: no write (\"Skip to Update FW\")";
  case Outcome::NoImage:
    return h.FailureBit ? "no image: fails, its bit is set in the status"
                        : "no image: fails (\"Tool do not find match bin file\")";
  }
  return "";
}

// What the list of approved images says of the image a hub would be written with.
std::string ApprovalText(const ImageApproval& a) {
  // Three verdicts have their own sentence. CannotHash leaves the switch and takes its words from
  // ApprovalWords, after the same "not approved: " opening.
  const std::string list = ApprovalListName;
  switch (a.Verdict) {
  case ApprovalVerdict::Approved:
    return FormatMessage("approved: line %d of ", a.Line) + list + " lists " + a.Name +
           " with its SHA-256";
  case ApprovalVerdict::NotListed:
    return "not approved: not listed: no line of " + list + " names " + a.Name;
  case ApprovalVerdict::HashDiffers:
    return FormatMessage("not approved: hash differs: line %d of ", a.Line) + list + " lists " +
           a.Name + " with another SHA-256";
  case ApprovalVerdict::CannotHash:
    break;
  }
  return "not approved: " + ApprovalWords(a);
}

// The list as the update reads it, in one sentence; empty without a list.
std::string ApprovalListText(const ApprovalUse& a) {
  const ApprovalList& list = a.List;
  if (list.State == ApprovalListState::Absent) return "";
  // Failed is handled before the entries are counted, so a list that could not be loaded is not
  // reported with a number of images.
  if (list.State == ApprovalListState::Failed)
    return "cannot be used: " + ApprovalFailureText(list) + ": /u fails its start-up";
  size_t n = list.Entries.size();
  std::string text = std::string(ApprovalListName) + ", " + std::to_string(n) +
                     (n == 1 ? " image listed: " : " images listed: ");
  // An empty Refusal means that nothing stands against the run. With three entries the text then
  // reads "3 images listed: every image the run writes is approved"; otherwise the refusal takes
  // the place of the last part.
  return text + (a.Refusal.empty() ? "every image the run writes is approved" : a.Refusal);
}

// HashImage sets Read only after both the read and the hash succeed, so Size and Sha256 are shown
// only then. In the other case Problem says what went wrong.
std::string ImageFileText(const ImageFileUse& f) {
  if (!f.Read) return f.Path + ": not hashed: " + f.Problem;
  return f.Path + ": " + std::to_string(f.Size) + " bytes, SHA-256 " + f.Sha256;
}

// Appends one hub's block to out. Lines for the image file, the comparison and the approval appear
// only when the plan got that far with the hub, so a missing line means that the step has nothing
// to show.
void HubText(const HubPlan& h, std::string& out) {
  out += "Hub " + std::to_string(h.Index) + ": " + h.Listing + "\n";
  out += "  flash version: " + (h.FlashVerRecorded ? Hex4(h.FlashVer) : "not recorded") + "\n";
  out += "  module:        " + h.Module.Text + "\n";
  out += "  target:        " + h.Target.Text + "\n";
  out += "  chain entry:   " + h.ChainEntry.Text + "\n";
  for (const ImageSeen& look : h.Images) {
    // The pass and folder entry are added only when the entry differs from the image's name, since
    // otherwise they would repeat it.
    std::string where = look.Entry == look.Name ? ""
                                                : FormatMessage(" (pass %d, folder entry %s)",
                                                                look.Pass, look.Entry.c_str());
    out += "  image " + look.Name + where + ": " + look.Reason + "\n";
  }
  if (!h.ImageFile.Path.empty()) out += "  image file:    " + ImageFileText(h.ImageFile) + "\n";
  if (h.Comparison.Made) out += "  comparison:    " + h.Comparison.Text + "\n";
  if (h.Judged) out += "  approval:      " + ApprovalText(h.Approval) + "\n";
  for (const std::string& reason : h.Reasons)
    out += "  why:           " + reason + "\n";
  out += "  outcome:       " + OutcomeText(h) + (h.Refused ? ": refused, not written" : "") + "\n";
  // Result texts can end in blank lines. "a\nb\n\n" splits into "a", "b" and "", and the last is
  // dropped here, while a blank line between two others stays. If nothing is left, the loop below
  // prints no result line at all.
  std::vector<std::string> lines = TextLines(h.ResultLine);
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  for (size_t k = 0; k < lines.size(); ++k)
    out += (k == 0 ? "  result line:   " : "                 ") + lines[k] + "\n";
}

void ReportText(const char* option, int32_t status, const std::vector<std::string>& lines,
                std::string& out) {
  // With no lines the sentence must not end in "writing:", which would announce a list that never
  // comes.
  if (lines.empty()) {
    out += FormatMessage("%s would return %d, writing no result line\n", option, status);
    return;
  }
  out += FormatMessage("%s would return %d, writing:\n", option, status);
  for (const std::string& line : lines)
    out += "  " + line + "\n";
}

// Makes a missing value a JSON null instead of a misleading 0 or "". The value is an ordinary
// argument, so it is built even when has is false: what callers pass must be valid to evaluate in
// both cases.
Json OrNull(bool has, const Json& value) { return has ? value : Json(); }

// The Windows version as the program sees it, and the driver's outlook.
std::string WindowsText(const prerequisites::DriverOutlook& o) {
  return FormatMessage("%u.%u, %s", o.Version.Major, o.Version.Minor,
                       o.Wow64 ? "64-bit (the program runs under WOW64)" : "32-bit");
}

// The whole member is null when the driver was not looked at. Once the filter is registered, the
// paths, toolsStart and installCommand members are null, and files is null unless the driver's
// files were examined.
Json DriverJson(const DriverUse& d) {
  namespace pq = prerequisites;
  if (!d.Looked) return Json();
  const pq::DriverOutlook& o = d.Outlook;
  bool registered = o.Filter == pq::FilterState::Registered;
  bool examined = o.Files != pq::DriverFiles::NotExamined;
  return {{"windows", {{"major", o.Version.Major}, {"minor", o.Version.Minor}, {"wow64", o.Wow64}}},
          {"state", pq::FilterStateName(o.Filter)},
          {"outcome", pq::DriverOutcomeName(o.Outcome)},
          {"paths", OrNull(!registered, pq::PathsFitName(o.Fit))},
          {"files", OrNull(examined, pq::DriverFilesName(o.Files))},
          {"toolsStart", OrNull(!registered, o.ToolsStart)},
          {"installCommand", OrNull(!registered, o.Paths.InstallCommand)},
          {"text", d.Text}};
}

Json TargetJson(const TargetUse& t) {
  // Entries count from 1, so 0 stands for no target. The text member is still given and can say
  // why.
  bool has = t.Entry > 0;
  // TargetId packs two IDs in one number, with the VID in the high 16 bits. For 0x12345678 the
  // shift gives "1234", and Hex4 masks the unshifted value to "5678".
  return {{"entry", OrNull(has, t.Entry)},
          {"section", OrNull(has, FormatMessage("[TargetID_U%d]", t.Section))},
          {"vidPid", OrNull(has, Hex4(t.TargetId >> 16) + ":" + Hex4(t.TargetId))},
          {"header", OrNull(has, Hex4(t.Header))},
          {"text", t.Text}};
}

// Two separate conditions apply: an entry can have a number without a node behind it. Then number
// and wantedName are filled while depth and port are null.
Json ChainJson(const ChainUse& c) {
  bool has = c.Number > 0;
  return {{"number", OrNull(has, c.Number)},
          {"depth", OrNull(c.HasNode, c.Depth)},
          {"port", OrNull(c.HasNode, c.Port)},
          {"wantedName", OrNull(has, c.WantedName)},
          {"text", c.Text}};
}

Json ModuleJson(const ModuleUse& m) {
  return {{"number", OrNull(m.Number > 0, m.Number)}, {"reason", m.Reason}, {"text", m.Text}};
}

// Versions are written as four-digit hex strings, as in the text report, so 0x0102 is "0102" in
// both and not the number 258.
Json ComparisonJson(const ComparisonUse& c) {
  if (!c.Made) return Json();
  return {{"rule", c.Rule},
          {"hubVersion", Hex4(c.HubVersion)},
          {"imageVersion", Hex4(c.ImageVersion)},
          {"result", c.Result},
          {"text", c.Text}};
}

// No path means no image file to speak of, so the member is null. A path that could not be read or
// hashed keeps its object, with null size and sha256 and the problem in text.
Json ImageFileJson(const ImageFileUse& f) {
  if (f.Path.empty()) return Json();
  return {{"path", f.Path},
          {"size", OrNull(f.Read, f.Size)},
          {"sha256", OrNull(f.Read, f.Sha256)},
          {"text", ImageFileText(f)}};
}

Json ApprovalJson(const HubPlan& h) {
  // A hub that was not judged gets null, which a reader can tell from a judged hub whose image is
  // not approved.
  if (!h.Judged) return Json();
  const ImageApproval& a = h.Approval;
  return {{"listed", a.Listed},
          {"hashMatches", a.HashMatches},
          {"line", OrNull(a.Line > 0, a.Line)},
          {"verdict", ApprovalVerdictName(a.Verdict)},
          {"sha256", OrNull(!a.Sha256.empty(), a.Sha256)},
          {"refused", h.Refused},
          {"text", ApprovalText(a)}};
}

Json ApprovalListJson(const ApprovalUse& a) {
  const ApprovalList& list = a.List;
  if (list.State == ApprovalListState::Absent) return Json();
  bool failed = list.State == ApprovalListState::Failed;
  // Starts as an array so that a list with nothing refused is written as [] and not as null.
  Json notApproved = Json::array();
  // The console member takes just the first line of NotApprovedText. This relies on that text
  // having at least one line, because front() needs a non-empty vector.
  for (const ImageApproval& i : a.NotApproved)
    notApproved.push_back({{"name", i.Name},
                           {"verdict", ApprovalVerdictName(i.Verdict)},
                           {"line", OrNull(i.Line > 0, i.Line)},
                           {"console", TextLines(NotApprovedText(i)).front()}});
  // writesNoHub covers two cases: a failed list ends the start-up of /u, and a loaded one can
  // still refuse the run. The problem and failedLine members belong to the first case only.
  return {{"file", ApprovalListName},
          {"state", failed ? "failed" : "loaded"},
          {"entries", list.Entries.size()},
          {"failedLine", OrNull(failed, list.FailedLine)},
          {"problem", OrNull(failed, list.Failure)},
          {"notApproved", notApproved},
          {"writesNoHub", failed || !a.Refusal.empty()},
          {"text", ApprovalListText(a)}};
}

// Builds the hub object that both reports share, so a change to a key here reaches the verify
// document as well. VerifyJson adds its "verify" member to this object afterwards.
Json HubJson(const HubPlan& h) {
  Json images = Json::array();
  for (const ImageSeen& look : h.Images)
    images.push_back({{"pass", look.Pass},
                      {"entry", look.Entry},
                      {"name", look.Name},
                      {"verdict", look.Verdict},
                      {"taken", look.Taken},
                      {"reason", look.Reason}});
  // A flash version that was not recorded is null, which keeps it apart from a recorded 0000. Both
  // arms of such a choice are wrapped in Json because the conditional operator needs a common
  // type.
  return {{"index", h.Index},
          {"vidPid", Hex4(h.VID) + ":" + Hex4(h.PID)},
          {"hubType", h.HUBType},
          {"label", h.Label},
          {"listing", h.Listing},
          {"depth", h.Depth},
          {"port", h.Port},
          {"fwVer", Hex4(h.FWVer)},
          {"flashVer", h.FlashVerRecorded ? Json(Hex4(h.FlashVer)) : Json()},
          {"module", ModuleJson(h.Module)},
          {"target", TargetJson(h.Target)},
          {"chainEntry", ChainJson(h.ChainEntry)},
          {"images", images},
          {"comparison", ComparisonJson(h.Comparison)},
          {"outcome", OutcomeName(h.Result)},
          {"image", h.Image.empty() ? Json() : Json(h.Image)},
          {"imageFile", ImageFileJson(h.ImageFile)},
          {"share", h.Share},
          {"approval", ApprovalJson(h)},
          {"failureBit", h.FailureBit},
          {"resultLine", h.ResultLine},
          {"reasons", h.Reasons}};
}

std::string Dump(const Json& doc) {
  // Indents by two and leaves non-ASCII text as UTF-8. The replace handler puts U+FFFD in place of
  // bytes that are not valid UTF-8; with the default handler, one such byte in a path or label
  // would make dump throw and lose the document.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace

// Keeps only the low 16 bits, so the result is four digits for any input: 0x2A gives "002A" and
// 0x12345678 gives "5678". TargetJson depends on the mask to get the PID.
std::string Hex4(unsigned value) { return FormatMessage("%04X", value & 0xFFFFu); }

std::string Plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A result-file text ("a\nb\n\n") as its lines, the empty ones kept.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  // A last line without its newline still counts: "a\nb" and "a\nb\n" both give two lines. An
  // empty text gives no line at all, so front() on the result needs a check or a text known to
  // have content.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Where the hubs came from, and from a recording which run's answers.
std::string HubsFrom(const Plan& plan) {
  if (!plan.FromBench) return "the hub library";
  // Run 0 means that there is no run to name; the JSON writes null for it as benchRun.
  if (plan.BenchRun == 0) return "the bench file";
  return "the bench file, as run " + std::to_string(plan.BenchRun) +
         " found them (the recording's last run that read the running versions)";
}

// Puts what can make the plan doubtful first: a running update, then writes that were cut off.
// Next come the settings, the hubs or the failure, and what each option would return.
std::string PlanText(const Plan& plan) {
  std::string out = "HubFWCheck: the plan of an update run (/u); nothing is written\n";
  out += "hubs from: " + HubsFrom(plan) + "\n";
  out += FormatMessage("interface version: %d\n", plan.APIVersion);
  if (plan.UpdateRunning)
    out += "update running: an update is running on this machine" +
           (plan.UpdateHolder.empty() ? "" : " (" + plan.UpdateHolder + ")") +
           ": this plan may be out of date\n";
  // --- the station's record ---
  for (const WriteAttempt& a : plan.Record.PendingInterrupted())
    out += "INTERRUPTED WRITE: " + AttemptText(a) + "; not written successfully since\n";
  // ---
  if (plan.Driver.Looked) {
    out += "windows: " + WindowsText(plan.Driver.Outlook) + "\n";
    // A driver that ends the run is said as the plan's failure.
    if (plan.Stopped != FailureStage::FilterDriver) out += "driver: " + plan.Driver.Text + "\n";
  }
  // When the run stops at the interface version, the settings line is left out so that its numbers
  // are not taken for settings in use.
  if (plan.Stopped != FailureStage::ApiVersion)
    out += FormatMessage("settings: FWCompare %d, SPIShareType %d, ModuleType %d, "
                         "ModuleTotalNumber %d, HUBNumber %d\n",
                         plan.FWCompare, plan.SPIShareType, plan.ModuleType, plan.ModuleTotalNumber,
                         plan.HUBNumber);
  // A list that fails the start-up is said as the plan's failure.
  if (plan.Approvals.List.State == ApprovalListState::Loaded)
    out += "approved images: " + ApprovalListText(plan.Approvals) + "\n";
  // A failure replaces only the hub part. The statuses of /u, /i and /fwb and the findings below
  // are printed either way.
  if (!plan.Failure.empty()) {
    out += "no plan: " + plan.Failure + "\n";
  } else {
    out += FormatMessage("%d hub%s found; the update takes them last first:\n", plan.HubCount,
                         plan.HubCount == 1 ? "" : "s");
    for (const HubPlan& h : plan.Hubs) {
      out += "\n";
      HubText(h, out);
    }
    out += "\n";
  }
  // Status is worked out without writing, so the line names its condition: a write that fails on
  // the day can change what /u returns.
  out += FormatMessage("/u would return %d if every write succeeds (a write's own result is "
                       "known only when it runs)\n",
                       plan.Status);
  ReportText("/i", plan.CheckFw.Status, plan.CheckFw.Lines, out);
  ReportText("/fwb", plan.BinFile.Status, plan.BinFile.Lines, out);
  for (const Finding& f : plan.Findings)
    out += FindingLine(f) + "\n";
  return out;
}

namespace {

// The members of both documents up to the hubs' own; report is "plan" or "verify".
Json Document(const Plan& plan, const char* report) {
  // Stays null when nothing stopped the plan. A stop goes before a refusal by the list, and the
  // refusal counts only in the "plan" report. The report name is made a std::string because
  // comparing two char pointers would compare addresses, not text.
  Json failure;
  if (plan.Stopped != FailureStage::None)
    failure = {{"stage", FailureStageName(plan.Stopped)}, {"message", plan.Failure}};
  // The plan's hubs are planned, and none is written: the list refuses.
  else if (!plan.Approvals.Refusal.empty() && std::string(report) == "plan")
    failure = {{"stage", "approval"}, {"message", plan.Approvals.Refusal}};
  // Json keeps members in the order they are inserted, so this order is the one in the document.
  // PlanJson and VerifyJson add the hubs after it, and Reports adds the rest.
  return {{"program", "HubFWCheck"},
          {"schema", DocumentSchema},
          {"report", report},
          {"checkerVersion", CheckerVersion},
          {"time", plan.Time},
          {"station", plan.Station.empty() ? Json() : Json(plan.Station)},
          {"source", plan.FromBench ? "bench" : "library"},
          {"benchRun", plan.BenchRun == 0 ? Json() : Json(plan.BenchRun)},
          {"updateRunning", plan.UpdateRunning},
          {"requiredInterface", ToolVersion},
          {"libraryInterface", plan.APIVersion},
          {"settings",
           {{"FWCompare", plan.FWCompare},
            {"SPIShareType", plan.SPIShareType},
            {"ModuleType", plan.ModuleType},
            {"ModuleTotalNumber", plan.ModuleTotalNumber},
            {"HUBNumber", plan.HUBNumber}}},
          {"failure", failure},
          {"filterDriver", DriverJson(plan.Driver)},
          {"approvalList", ApprovalListJson(plan.Approvals)},
          {"hubCount", plan.HubCount}};
}

// The members after the hubs.
void Reports(const Plan& plan, Json& doc) {
  // Called after the hubs are set, which keeps these members behind them. A finding that has no
  // line carries 0, written here as null.
  Json findings = Json::array();
  for (const Finding& f : plan.Findings)
    findings.push_back({{"file", f.File},
                        {"line", f.Line > 0 ? Json(f.Line) : Json()},
                        {"kind", f.Kind},
                        {"message", f.Message},
                        {"more", f.More},
                        {"lastLine", f.LastLine > 0 ? Json(f.LastLine) : Json()},
                        {"text", FindingLine(f)}});
  doc["status"] = plan.Status;
  doc["checkFw"] = {{"status", plan.CheckFw.Status}, {"lines", plan.CheckFw.Lines}};
  doc["binFile"] = {{"status", plan.BinFile.Status}, {"lines", plan.BinFile.Lines}};
  doc["findings"] = findings;
}

} // namespace

std::string PlanJson(const Plan& plan) {
  Json doc = Document(plan, "plan");
  // --- the station's record ---
  Json interrupted = Json::array();
  // The array exists before the loop, so a record with no interrupted write gives [] and the
  // member is present in every plan.
  for (const WriteAttempt& a : plan.Record.PendingInterrupted())
    interrupted.push_back(AttemptJson(a));
  doc["interruptedWrites"] = interrupted;
  // ---
  Json hubs = Json::array();
  for (const HubPlan& h : plan.Hubs)
    hubs.push_back(HubJson(h));
  doc["hubs"] = hubs;
  Reports(plan, doc);
  // The exit status of the checker, computed from the plan, is kept apart from "status", which is
  // what /u would return.
  doc["exitStatus"] = ExitStatusFor(plan);
  return Dump(doc);
}

namespace {

// Keeps a result text of several lines from breaking a report line. The check for no lines is
// needed because front() on an empty vector is undefined.
std::string OneLine(const std::string& text) {
  std::vector<std::string> lines = TextLines(text);
  return lines.empty() ? "" : lines.front();
}

// h and c must describe the same hub; nothing here checks it, and VerifyText pairs them by
// position in their lists.
void HubCheckText(const HubPlan& h, const HubCheck& c, std::string& out) {
  out += "Hub " + std::to_string(h.Index) + ": " + h.Listing + "\n";
  if (!h.ImageFile.Path.empty()) out += "  image file:    " + ImageFileText(h.ImageFile) + "\n";
  if (c.HasImageVersion)
    out += "  image version: " + Hex4(c.ImageVersion) +
           FormatMessage(" (as /fwb reads it for entry %d)\n", h.Index);
  out += "  flash version: " + (h.FlashVerRecorded ? Hex4(h.FlashVer) : "not recorded") + "\n";
  // A running version of 0 is taken as none read, so it is worded that way instead of being shown
  // as a real version.
  out +=
      "  running:       " + (h.FWVer != 0 ? Hex4(h.FWVer) : std::string("none read (0000)")) + "\n";
  // A text can come without a word. For a write that was cut off, ReadBackRecord sets the text but
  // no word, so the line reads "unknown (run 7 began writing ...)" if no word was set earlier.
  if (!c.ResultText.empty())
    out += "  result line:   " + (c.ResultWord.empty() ? std::string("unknown") : c.ResultWord) +
           " (" + OneLine(c.ResultText) + ")\n";
  // Shows the saved plan's view of the hub from before the update, next to the present versions
  // above. Each part that the plan did not give is printed as "none".
  if (c.Planned)
    out +=
        "  planned:       " +
        (c.Before.OutcomeSaid == PlannedHub::Said::None ? "none" : PlannedOutcomeWord(c.Before)) +
        ", flash " + (c.Before.FlashVer.empty() ? "none" : c.Before.FlashVer) + ", running " +
        (c.Before.FWVer.empty() ? "none" : c.Before.FWVer) + " before the update\n";
  // Tests whether there is an answer, not whether the answer is yes. HubCheckJson dereferences
  // ApprovedNow to get the answer itself.
  if (c.ApprovedNow) out += "  approved now:  " + c.ApprovedNowText + "\n";
  out += std::string("  verdict:       ") + VerdictName(c.Result) + "\n";
  for (const std::string& reason : c.Reasons)
    out += "  why:           " + reason + "\n";
}

// Takes the flag separately because 0000 could be a version that was really read, so the number
// alone cannot say that it is missing.
Json Version(bool has, uint16_t version) { return has ? Json(Hex4(version)) : Json(); }
Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json HubCheckJson(const HubCheck& c) {
  Json check = {{"verdict", VerdictName(c.Result)},
                {"imageVersion", Version(c.HasImageVersion, c.ImageVersion)},
                {"result", TextOrNull(c.ResultWord)},
                {"falseSuccess", c.FalseSuccess},
                {"notChecked", TextOrNull(c.NotCheckedWhy)},
                {"approvedNow", c.ApprovedNow ? Json(*c.ApprovedNow) : Json()},
                {"approvedNowText", TextOrNull(c.ApprovedNowText)},
                {"reasons", c.Reasons}};
  // Without a saved plan the same four keys are written as null, so a reader finds one shape in
  // both cases. A key added to one branch belongs in the other too.
  if (c.Planned) {
    check["planned"] = TextOrNull(PlannedOutcomeWord(c.Before));
    check["before"] = {{"fwVer", TextOrNull(c.Before.FWVer)},
                       {"flashVer", TextOrNull(c.Before.FlashVer)},
                       {"sha256", TextOrNull(c.Before.Sha256)}};
    check["followsPlan"] = c.FollowsPlan;
    check["imageChanged"] = c.ImageChanged;
  } else {
    for (const char* key : {"planned", "before", "followsPlan", "imageChanged"})
      check[key] = nullptr;
  }
  return check;
}

} // namespace

std::string VerifyText(const Plan& plan, const Verification& v) {
  std::string out = "HubFWCheck --verify: each hub's flash against the image the plan gives it; "
                    "nothing is written\n";
  out += "hubs from: " + HubsFrom(plan) + "\n";
  out += FormatMessage("interface version: %d\n", plan.APIVersion);
  // The return code is added only if the file held one, since a result file can be read and still
  // lack it.
  if (v.ResultFileRead)
    out += std::string("result file: ") + UpdateResultFileName +
           (v.HasReturnCode ? ", return code=" + std::to_string(v.ReturnCode) : "") + "\n";
  // --- the station's record ---
  if (v.Source == "record")
    out += "outcomes from: the station's record, run " + std::to_string(v.RecordRun) + "\n";
  // ---
  if (!v.PlanFile.empty())
    out += "plan: " + v.PlanFile + " (HubFWCheck " + v.PlanChecker + ", " + v.PlanTime + ")\n";
  // Notes are printed before the failure test, so they appear even when there is no plan to
  // verify.
  for (const std::string& note : v.Notes)
    out += "note: " + note + "\n";
  if (!plan.Failure.empty()) {
    out += "no plan: " + plan.Failure + "\n";
  } else {
    // A false success is said first, before any hub.
    for (size_t k = 0; k < plan.Hubs.size() && k < v.Hubs.size(); ++k)
      if (v.Hubs[k].FalseSuccess)
        out += FormatMessage("FALSE SUCCESS: hub %d (%04X:%04X) was reported updated (\"%s\"), "
                             "but its flash holds %04X and its image %04X\n",
                             plan.Hubs[k].Index, plan.Hubs[k].VID, plan.Hubs[k].PID,
                             OneLine(v.Hubs[k].ResultText).c_str(), plan.Hubs[k].FlashVer,
                             v.Hubs[k].ImageVersion);
    out += FormatMessage("%d hub%s found, last listed first:\n", plan.HubCount,
                         plan.HubCount == 1 ? "" : "s");
    // The hubs and their checks are paired by position, and the loop ends with the shorter list so
    // that neither is read past its end.
    for (size_t k = 0; k < plan.Hubs.size() && k < v.Hubs.size(); ++k) {
      out += "\n";
      HubCheckText(plan.Hubs[k], v.Hubs[k], out);
    }
    out += "\n";
    if (!v.PlanFile.empty()) {
      for (size_t k = 0; k < plan.Hubs.size() && k < v.Hubs.size(); ++k) {
        const HubCheck& c = v.Hubs[k];
        // Only hubs that differ are listed. One that differs in both ways gets a single line, with
        // the verdict first, then ";" and the changed SHA-256.
        if (c.FollowsPlan && !c.ImageChanged) continue;
        out += FormatMessage("against the plan: hub %d (%04X:%04X):", plan.Hubs[k].Index,
                             plan.Hubs[k].VID, plan.Hubs[k].PID);
        if (!c.FollowsPlan)
          out += " planned " + PlannedOutcomeWord(c.Before) + ", now " + VerdictName(c.Result) +
                 (c.ImageChanged ? ";" : "");
        if (c.ImageChanged) out += " its image's SHA-256 changed";
        out += "\n";
      }
      // Depends on PlanFollowed and not on the loop above having printed nothing, so the two must
      // agree when the Verification is filled.
      if (v.PlanFollowed) out += "against the plan: every hub as planned\n";
    }
  }
  // Ends the report in every case, after a failure as well.
  out += v.Summary + "\n";
  return out;
}

std::string VerifyJson(const Plan& plan, const Verification& v) {
  Json doc = Document(plan, "verify");
  doc["verified"] = v.Verified;
  Json hubs = Json::array();
  // Unlike the text, this goes through every hub of the plan. One that has no check is still
  // written, just without the "verify" member.
  for (size_t k = 0; k < plan.Hubs.size(); ++k) {
    Json hub = HubJson(plan.Hubs[k]);
    if (k < v.Hubs.size()) hub["verify"] = HubCheckJson(v.Hubs[k]);
    hubs.push_back(hub);
  }
  doc["hubs"] = hubs;
  // Left null when no result file was read. An object with a null returnCode means that the file
  // was read but had no code.
  Json result;
  if (v.ResultFileRead)
    result = {{"file", UpdateResultFileName},
              {"returnCode", v.HasReturnCode ? Json(v.ReturnCode) : Json()}};
  Json saved;
  if (!v.PlanFile.empty())
    saved = {{"file", v.PlanFile},
             {"time", TextOrNull(v.PlanTime)},
             {"checkerVersion", TextOrNull(v.PlanChecker)},
             {"followed", v.PlanFollowed}};
  // recordRun is filled only when the outcomes came from the record, so a run number is not shown
  // beside outcomes from another source. The plan member is null when no saved plan was compared.
  doc["verification"] = {
      {"source", TextOrNull(v.Source)},
      {"recordRun", v.Source == "record" ? Json(v.RecordRun) : Json()},
      {"resultFile", result},
      {"filterDriver",
       v.FilterDriver ? Json(prerequisites::FilterStateName(*v.FilterDriver)) : Json()},
      {"plan", saved},
      {"notes", v.Notes},
      {"summary", v.Summary}};
  Reports(plan, doc);
  doc["exitStatus"] = VerifyExitStatus(plan, v);
  return Dump(doc);
}

// Used when there is no plan to report, so it has no "report" member and is recognised by "error".
// It goes through Dump as well, so a message with invalid UTF-8 still gives a document.
std::string ErrorJson(const std::string& message) {
  return Dump({{"program", "HubFWCheck"},
               {"schema", DocumentSchema},
               {"checkerVersion", CheckerVersion},
               {"error", message},
               {"exitStatus", ExitCannotRun}});
}

} // namespace checker
