// --verify: after an update, each hub's flash version (QZ_EnumHubFWInfo)
// against the version that the image version report reads from the image
// the plan gives the hub, the running version (QZ_EnumHubInfo) beside it;
// the update's result file read back into the plan's outcome words, and a
// plan saved before the run set against what the hubs hold now.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "checker/Verify.h"
#include "core/Writers.h"
#include "firmware/Approval.h"
#include "firmware/Firmware.h"
#include "firmware/ImageKinds.h"
#include "platform/BenchJson.h"
#include "platform/Platform.h"
#include "prerequisites/Prerequisites.h"

namespace checker {

namespace {

std::string HubName(const HubPlan& h) {
  return FormatMessage("hub %d (%04X:%04X)", h.Index, h.VID, h.PID);
}

// The most that is read of the update's result file (32 hubs of lines of at
// most 499 characters come to some 50 KB) and of a saved plan (a plan of 32
// hubs is some 100 KB).
constexpr size_t MaxResultFileBytes = size_t{1024} * 1024;
constexpr size_t MaxPlanFileBytes = size_t{16} * 1024 * 1024;
// A plan nests six levels; deeper is no plan of HubFWCheck, and is refused
// before it is parsed.
constexpr int MaxPlanNesting = 32;

// A file of the station read whole; false when it is not there, is no disk
// file (a pipe, a device), holds more than maxBytes or cannot be read.
bool ReadStationFile(const char* name, size_t maxBytes, std::string& bytes) {
  // Each outcome but Read becomes false here, so a caller can't tell a missing file from one that
  // is too large. For the result file this ends in a note, for the saved plan in an error.
  return platform::ReadDiskFile(name, maxBytes, bytes) == platform::WholeRead::Read;
}

// --- the result file of the update ---

struct ResultFile {
  // Stays false when the text has no such line, or ends right after "return code=". Verify then
  // notes that the update did not finish.
  bool HasReturnCode = false;
  bool ReturnCodeWritten = false; // its text is one the update writes
  // Set only together with ReturnCodeWritten; a text that ReturnCodeOf refuses leaves it at 0.
  long long ReturnCode = 0;
  std::string ReturnCodeText;
  // Ordered by hub number, so ResultFitsHubs names the hubs in ascending order whatever their
  // order in the file.
  std::map<int, std::string> Hubs; // each hub's text, line ends as LF
  std::vector<int> Repeated;       // hub numbers whose line comes twice
};

// Drops a CR only directly before an LF, since ResultWord compares whole texts with LF line ends.
// A CR elsewhere stays and makes that comparison fail: "a\r\r\n" becomes "a\r\n".
std::string WithoutCr(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t k = 0; k < bytes.size(); ++k)
    if (!(bytes[k] == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n')) text += bytes[k];
  return text;
}

// The hub number of a line "Hub_N ..." (N in 1 to 999), or 0.
int HubLineNumber(const std::string& text, size_t at) {
  if (text.compare(at, 4, "Hub_") != 0) return 0;
  int n = 0;
  size_t k = at + 4;
  // Reads three digits at most. "Hub_12 " gives 12 with k on the blank; "Hub_1234 " stops on the
  // 4, which is no blank, and gives 0.
  for (; k < text.size() && k < at + 7 && text[k] >= '0' && text[k] <= '9'; ++k)
    n = n * 10 + (text[k] - '0');
  // At least one digit and a blank after the number are required. "Hub_0 " also gives 0, the same
  // answer as a line that names no hub, so numbering has to start at 1.
  return k > at + 4 && k < text.size() && text[k] == ' ' ? n : 0;
}

// The status as the update writes it ("%d" of an int32): an optional minus,
// decimal digits without a leading zero (but "0" itself), within int32;
// false for anything else ("-0x10", "+5", "007", "-0", a 64-bit number).
bool ReturnCodeOf(const std::string& text, long long& value) {
  // The index of the first digit: 1 after a minus, else 0. The count below therefore leaves the
  // sign out.
  size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  size_t count = text.size() - digits;
  // The largest int32 has ten digits. The bound also keeps strtoll far from overflow, so the range
  // test below sees the true value.
  if (count == 0 || count > 10) return false;
  for (size_t k = digits; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  // "0" passes with one digit at index 0. "007" fails on its count of 3, and "-0" fails because
  // its digit is at index 1.
  if (text[digits] == '0' && (count > 1 || digits == 1)) return false;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  // Ten digits can still be too large: 2147483648 is refused, 2147483647 is taken. The caller's
  // value is written only after this test.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = v;
  return true;
}

// The update's result file cut into each hub's text; false when it is not
// an update's ("[Result]", "Update FW" first).
bool ReadResultFile(const std::string& bytes, ResultFile& file) {
  std::string text = WithoutCr(bytes);
  const std::string head = "[Result]\nUpdate FW\n";
  if (text.compare(0, head.size(), head) != 0) return false;
  // Where the hub texts stop: the start of the return code line, or the end of the text when there
  // is none. Without this bound the return code line would be joined to the last hub's text and no
  // outcome would match it.
  size_t end = text.size();
  // This pass tests line starts only, so "return code=" in the middle of a hub's line does not end
  // the hub texts.
  for (size_t at = head.size(); at < text.size();) {
    if (text.compare(at, 12, "return code=") == 0) {
      end = at;
      size_t lineEnd = text.find('\n', at);
      std::string code = text.substr(at + 12, lineEnd == std::string::npos ? std::string::npos
                                                                           : lineEnd - at - 12);
      // Cut right after its "=": the update did not finish.
      if (code.empty() && lineEnd == std::string::npos) break;
      // An empty code with a line end after it also gets here. It counts as a return code that the
      // update does not write, and Verify refuses the file for it.
      file.HasReturnCode = true;
      file.ReturnCodeWritten = ReturnCodeOf(code, file.ReturnCode);
      file.ReturnCodeText = code;
      break;
    }
    size_t next = text.find('\n', at);
    at = next == std::string::npos ? text.size() : next + 1;
  }
  // The hub texts run from one "Hub_N " line to the next.
  int current = 0;
  for (size_t at = head.size(); at < end;) {
    size_t next = text.find('\n', at);
    // The LF belongs to the line, because the text that ResultWord compares with is matched whole,
    // line end included.
    size_t lineEnd = next == std::string::npos || next >= end ? end : next + 1;
    int n = HubLineNumber(text, at);
    if (n > 0) {
      current = n;
      // Tested before the entry is made on the next line, otherwise the first line of each hub
      // would look like a repeat. The later text replaces the earlier one, but ResultFitsHubs
      // refuses the file anyway.
      if (file.Hubs.count(n)) file.Repeated.push_back(n);
      file.Hubs[n].clear();
    }
    // A line that does not start a new hub continues the current one, so a hub's text may have
    // several lines. Lines before the first hub line are dropped.
    if (current > 0) file.Hubs[current] += text.substr(at, lineEnd - at);
    at = lineEnd;
  }
  return true;
}

// The plan's outcome word for hub n's text in the result file; empty when
// the text is no line the update writes.
std::string ResultWord(int n, const std::string& text) {
  struct Line {
    std::string Text;
    const char* Word;
  };
  // The texts are built for hub n by the functions that word the result lines, so a change of
  // wording there is followed here. The match is exact: an extra character or a cut line gives the
  // empty word.
  const Line lines[] = {
      {UpdateResultText(BinFileStatus::Found, n, false), "write"},
      {UpdateResultText(BinFileStatus::Found, n, true), "writeFailed"},
      {UpdateResultText(BinFileStatus::SameLevel, n, false), "sameLevel"},
      {UpdateResultText(BinFileStatus::HubNewer, n, false), "newer"},
      {UpdateResultText(BinFileStatus::SkipImage, n, false), "skipImage"},
      {ShareSkipResultText(n), "shareSkip"},
      {UpdateResultText(BinFileStatus::NotFound, n, false), "noImage"},
  };
  for (const Line& line : lines)
    if (text == line.Text) return line.Word;
  return "";
}

// The result file against the hubs found: a line for each, no other.
bool ResultFitsHubs(const Plan& plan, const ResultFile& file, std::string& error) {
  if (!file.Repeated.empty()) {
    error = FormatMessage("%s does not match the hubs found: Hub_%d has two lines in it",
                          UpdateResultFileName, file.Repeated.front());
    return false;
  }
  // The map's keys are distinct, so the right count with each number in 1 to HubCount means
  // exactly one line per hub. With 3 hubs found, lines for 1, 2 and 4 have the right count but
  // fail on the 4.
  bool fits = static_cast<int>(file.Hubs.size()) == plan.HubCount;
  for (const auto& [n, text] : file.Hubs)
    fits = fits && n >= 1 && n <= plan.HubCount;
  if (fits) return true;
  std::string named;
  for (const auto& [n, text] : file.Hubs)
    named += (named.empty() ? "" : ", ") + FormatMessage("Hub_%d", n);
  int lines = static_cast<int>(file.Hubs.size());
  // The text in brackets is a temporary that lives until the whole call ends, so its c_str() is
  // still valid while the message is formatted.
  error = FormatMessage("%s does not match the hubs found: it has lines for %d hub%s%s, and "
                        "%d hub%s found; verify where the update ran, after it",
                        UpdateResultFileName, lines, lines == 1 ? "" : "s",
                        named.empty() ? "" : (" (" + named + ")").c_str(), plan.HubCount,
                        plan.HubCount == 1 ? " is" : "s are");
  return false;
}

// --- the saved plan ---

using Json = nlohmann::json;

// A missing key, a value that is no string and a document that is no object all give "". Callers
// can read a saved plan without type errors being thrown, but can't tell these cases from an empty
// string.
std::string StringOrEmpty(const Json& doc, const char* key) {
  if (!doc.is_object()) return "";
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
}

// A saved plan's outcome word as the outcome it names.
void ReadPlannedOutcome(const std::string& word, PlannedHub& p) {
  // A word counts as Other until the loop finds the outcome it names. No known outcome may be
  // missing from the loop's list, or its word would be kept as unknown.
  p.OutcomeSaid = word.empty() ? PlannedHub::Said::None : PlannedHub::Said::Other;
  for (Outcome outcome : {Outcome::Write, Outcome::SameLevel, Outcome::Newer, Outcome::SkipImage,
                          Outcome::ShareSkip, Outcome::NoImage}) {
    if (word != OutcomeName(outcome)) continue;
    p.OutcomeSaid = PlannedHub::Said::Known;
    p.Outcome = outcome;
    return;
  }
  // The unknown word is kept so that PlannedOutcomeWord can quote it in the reason against the
  // plan.
  if (p.OutcomeSaid == PlannedHub::Said::Other) p.OtherWord = word;
}

// Count is the length of the hubs array, while the two maps are keyed by hub index. They differ in
// size when an index comes twice, which PlanFitsHubs relies on.
struct SavedPlan {
  std::string Time;
  std::string Checker;
  int Count = 0; // hubs in it
  std::map<int, std::string> VidPid;
  std::map<int, PlannedHub> Hubs;
};

// The tests go from the file to its contents: readable, JSON of this program, schema, kind of
// report, hubs. The error thus names the first thing that is wrong. On false, saved may be partly
// filled and must not be used.
bool ReadSavedPlan(const std::string& name, SavedPlan& saved, std::string& error) {
  std::string bytes;
  if (!ReadStationFile(name.c_str(), MaxPlanFileBytes, bytes)) {
    error = "the plan " + name + " cannot be read";
    return false;
  }
  // A text nested too deep becomes a null value, which is no object and so gets the same refusal
  // as bad JSON. The false argument makes parse return a discarded value instead of throwing.
  Json doc = platform::JsonNestedDeeperThan(bytes, MaxPlanNesting)
                 ? Json(nullptr)
                 : Json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || StringOrEmpty(doc, "program") != "HubFWCheck") {
    error = "the plan " + name + " is no JSON document of HubFWCheck";
    return false;
  }
  auto schema = doc.find("schema");
  if (schema == doc.end() || !schema->is_number_integer() || schema->get<int64_t>() != 2) {
    // A document that names no schema is reported as schema 1; otherwise the value is shown as it
    // stands in the document, even when it is no number.
    std::string which = schema == doc.end() ? "1 (it names none)" : schema->dump();
    error = "the plan " + name + " is of schema " + which + ": --plan takes a plan of schema 2";
    return false;
  }
  // The program's other JSON reports pass the tests above, so the kind of report is tested by
  // itself and the message says which file to save instead.
  if (StringOrEmpty(doc, "report") != "plan") {
    error = "the plan " + name + " is a \"" + StringOrEmpty(doc, "report") +
            "\" report, not a plan: save the output of HubFWCheck --json before the update";
    return false;
  }
  saved.Time = StringOrEmpty(doc, "time");
  saved.Checker = StringOrEmpty(doc, "checkerVersion");
  auto hubs = doc.find("hubs");
  if (hubs == doc.end() || !hubs->is_array()) {
    error = "the plan " + name + " has no hubs array";
    return false;
  }
  saved.Count = static_cast<int>(hubs->size());
  for (const Json& hub : *hubs) {
    auto index = hub.is_object() ? hub.find("index") : hub.end();
    if (!hub.is_object() || index == hub.end() || !index->is_number_integer()) {
      error = "the plan " + name + " has a hub without its index";
      return false;
    }
    int n = index->get<int>();
    // A second hub with the same index overwrites the first here; the sizes compared in
    // PlanFitsHubs bring it to light.
    saved.VidPid[n] = StringOrEmpty(hub, "vidPid");
    PlannedHub& p = saved.Hubs[n];
    ReadPlannedOutcome(StringOrEmpty(hub, "outcome"), p);
    p.FWVer = StringOrEmpty(hub, "fwVer");
    p.FlashVer = StringOrEmpty(hub, "flashVer");
    // Without an imageFile or its sha256 the hash stays empty, which AgainstPlan takes as no image
    // hash at that time.
    auto file = hub.find("imageFile");
    if (file != hub.end()) p.Sha256 = StringOrEmpty(*file, "sha256");
  }
  return true;
}

// The saved plan against the hubs found: the same number, each of the same IDs.
bool PlanFitsHubs(const Plan& plan, const SavedPlan& saved, const std::string& name,
                  std::string& error) {
  // The second test finds repeated indexes: hubs 1, 2 and 2 give a Count of 3 but only two entries
  // in VidPid.
  if (saved.Count != plan.HubCount || static_cast<int>(saved.VidPid.size()) != saved.Count) {
    error = FormatMessage("the plan %s is of another station: it has %d hub%s, and %d hub%s found",
                          name.c_str(), saved.Count, saved.Count == 1 ? "" : "s", plan.HubCount,
                          plan.HubCount == 1 ? " is" : "s are");
    return false;
  }
  for (const HubPlan& h : plan.Hubs) {
    auto it = saved.VidPid.find(h.Index);
    // Compared as text, so it has to be spelt as the plan's JSON spells vidPid: two groups of
    // hexadecimal digits with a colon between them.
    std::string now = Hex4(h.VID) + ":" + Hex4(h.PID);
    if (it != saved.VidPid.end() && it->second == now) continue;
    error = FormatMessage("the plan %s is of another station: hub %d is %s there and %s here",
                          name.c_str(), h.Index,
                          it == saved.VidPid.end() ? "missing" : it->second.c_str(), now.c_str());
    return false;
  }
  return true;
}

// Whether the verdict follows from the planned outcome, and the verdicts that would.
bool Follows(const PlannedHub& planned, Verdict verdict, std::string& expected) {
  // The preset serves NoImage, whose case leaves the switch for the last return. InterruptedWrite,
  // NotWritten and FlashUnread are accepted by no case, so they go against whatever was planned.
  expected = "noImage";
  if (planned.OutcomeSaid != PlannedHub::Said::Known) return false;
  switch (planned.Outcome) {
  case Outcome::Write:
    // A hub that was written may run its old firmware until it restarts, so both verdicts are what
    // a successful write leaves behind.
    expected = "atImage or restartNeeded";
    return verdict == Verdict::AtImage || verdict == Verdict::RestartNeeded;
  case Outcome::SameLevel:
  case Outcome::Newer:
    // These hubs were not to be written because their version was already level with the image's
    // or above it, and it should still be so.
    expected = "atImage or newer";
    return verdict == Verdict::AtImage || verdict == Verdict::Newer;
  case Outcome::SkipImage:
  case Outcome::ShareSkip:
    expected = "notChecked";
    return verdict == Verdict::NotChecked;
  case Outcome::NoImage:
    break;
  }
  return verdict == Verdict::NoImage;
}

// --- the verdicts ---

void NotChecked(HubCheck& c, const char* why, const std::string& reason) {
  // The short why is for the summary, which lists each one once; the full reason goes with the
  // hub. Being void, the function can be returned from Judge in one statement.
  c.Result = Verdict::NotChecked;
  c.NotCheckedWhy = why;
  c.Reasons.push_back(reason);
}

// Gives the verdict in three steps: the planned outcome, then the image's version, then the flash
// against that version. A step that can't be done ends in NotChecked. The plan was made after the
// update, so its FlashVer is what the flash holds now, and a hub still planned as Write is judged
// by its versions like the others.
void Judge(const HubPlan& h, ImageCatalogue& catalogue, HubCheck& c) {
  switch (h.Result) {
  case Outcome::ShareSkip:
    return NotChecked(
        c, "share rule",
        "not checked: the share rule leaves the hub to the hub that shares its flash");
  case Outcome::SkipImage:
    return NotChecked(c, "x.bin",
                      "not checked: its chain entry wants x.bin, so the update leaves "
                      "it alone");
  case Outcome::NoImage:
    c.Result = Verdict::NoImage;
    c.Reasons.push_back("no image: " +
                        (h.Reasons.empty() ? std::string("none fits the hub") : h.Reasons.back()));
    return;
  // Write, SameLevel and Newer go on to the comparison; these are the outcomes for which an image
  // was taken.
  default:
    break;
  }
  const std::string& path = h.ImageFile.Path;
  const ImageFields* fields = catalogue.Fields(path.c_str());
  if (!fields)
    return NotChecked(c, "image version not read",
                      "not checked: its image " + path + " cannot be opened now");
  uint16_t version = 0;
  ImageVerdict refused = ImageVerdict::NoKind;
  // The hub's index is passed as the report's entry number, since the kind and the version are
  // read for that entry. Type 0 means the report passes the image over, with the cause in refused.
  int type = ReportKind(*fields, h.Index, version, refused);
  if (type == 0)
    return NotChecked(c, "image version not read",
                      FormatMessage("not checked: the image version report passes %s over as "
                                    "entry %d (%s), so it reads no version from it",
                                    path.c_str(), h.Index, ImageVerdictName(refused)));
  // A version of 0 can't be compared: each flash version other than 0000 would be above it, and
  // the hub would be called newer with no ground for it.
  if (version == 0) {
    // A kind whose report reads no version at all, or this image's version word.
    const imagelayout::ImageKind* kind = imagelayout::KindReportedAs(type);
    if (kind && kind->Report == imagelayout::ReportRead::Zero)
      return NotChecked(c, "image version not read",
                        FormatMessage("not checked: the image version report takes the version "
                                      "of a %s image as 0000 (it reads none from it)",
                                      kind->Name));
    return NotChecked(c, "image version not read",
                      FormatMessage("not checked: the image version report reads 0000 from %s "
                                    "as entry %d",
                                    path.c_str(), h.Index));
  }
  // Set before the remaining exits, so a hub whose flash was not recorded still shows its image's
  // version.
  c.HasImageVersion = true;
  c.ImageVersion = version;
  if (!h.FlashVerRecorded)
    return NotChecked(c, "flash not recorded",
                      "not checked: the bench file holds no flash version for the hub (no run it "
                      "records asked QZ_EnumHubFWInfo); its image holds " +
                          Hex4(version));
  // The hub's versions in the form the update's comparison reads them.
  HubInfo hub{};
  // Only the type is filled in, the rest stays zero. Both versions go through the same conversion,
  // so that flash, running and image versions are compared in one form.
  hub.HUBType = h.HUBType;
  uint16_t flash = ComparedHubVersion(hub, h.FlashVer);
  uint16_t running = ComparedHubVersion(hub, h.FWVer);
  std::string image = Hex4(version);
  std::string flashText = Hex4(h.FlashVer);
  // The converted value is shown only where it differs. If a flash version 1234 were read as 0234
  // on a hub of type 3, the text would be "1234 (0234 as the comparison reads a hub of type 3)".
  if (flash != h.FlashVer)
    flashText +=
        FormatMessage(" (%04X as the comparison reads a hub of type %d)", flash, h.HUBType);
  std::string runningText = Hex4(h.FWVer);
  if (running != h.FWVer) runningText += FormatMessage(" (%04X)", running);
  // This has to come before the comparisons: 0000 is below each image version and would be called
  // not written, although nothing is known of the flash.
  if (h.FlashVer == 0) {
    c.Result = Verdict::FlashUnread;
    c.Reasons.push_back("flash unread: the flash version is 0000, which the library gives when it "
                        "could not read one; the image holds " +
                        image);
  } else if (flash < version) {
    // With an image of 0123, a flash of 0110 ends here, and a flash of 0130 in the next branch.
    c.Result = Verdict::NotWritten;
    c.Reasons.push_back("not written: the flash holds " + flashText + ", older than its image's " +
                        image + ": the update is still to be done");
  } else if (flash > version) {
    c.Result = Verdict::Newer;
    c.Reasons.push_back("newer: the flash holds " + flashText + ", newer than its image's " +
                        image);
  } else if (h.FWVer != 0 && running != version) {
    // The flash equals the image from here on. Image and flash 0123 with 0110 running needs a
    // restart; a running version of 0000 means none was read, so it is no sign of old firmware and
    // the hub counts as at its image.
    c.Result = Verdict::RestartNeeded;
    c.Reasons.push_back("restart needed: the flash holds " + flashText + ", its image's version; " +
                        "the hub still runs " + runningText +
                        ": it runs the new firmware after a restart");
  } else {
    c.Result = Verdict::AtImage;
    c.Reasons.push_back(
        "at its image: the flash holds " + flashText + ", its image's version" +
        (h.FWVer == 0 ? "; no running version was read (0000)" : ", and the hub runs it"));
  }
}

// The update's line for the hub read back; a false success said first.
void ReadBack(const HubPlan& h, const ResultFile& file, HubCheck& c) {
  // Without a result file the map is empty, and the hub's result text and word stay as they were.
  auto it = file.Hubs.find(h.Index);
  if (it == file.Hubs.end()) return;
  c.ResultText = it->second;
  c.ResultWord = ResultWord(h.Index, it->second);
  // Only the first line is quoted in the reasons; ResultText keeps the whole text.
  std::string shown = TextLines(it->second).empty() ? "" : TextLines(it->second).front();
  if (c.ResultWord.empty()) {
    c.Reasons.push_back(FormatMessage("its line in %s, \"%s\", is no line the update writes",
                                      UpdateResultFileName, shown.c_str()));
    return;
  }
  // Needs the verdict, so it runs after Judge. A write reported for a hub whose flash could not be
  // read is no false success, since nothing contradicts the report.
  if (c.ResultWord == "write" && c.Result == Verdict::NotWritten) {
    c.FalseSuccess = true;
    // Put before the reason that Judge gave, so that the contradiction is read first.
    c.Reasons.insert(c.Reasons.begin(), "FALSE SUCCESS: the update reported it written (\"" +
                                            shown + "\"), but its flash holds " + Hex4(h.FlashVer) +
                                            " and its image " + Hex4(c.ImageVersion));
  }
}

// Takes the verdict as it stands, so it must run after each step that can still change c.Result.
void AgainstPlan(const HubPlan& h, const PlannedHub& before, HubCheck& c) {
  c.Planned = true;
  c.Before = before;
  std::string expected;
  c.FollowsPlan = Follows(before, c.Result, expected);
  if (!c.FollowsPlan)
    c.Reasons.push_back("against the plan: it planned " +
                        (before.OutcomeSaid == PlannedHub::Said::None
                             ? std::string("no outcome")
                             : PlannedOutcomeWord(before)) +
                        ", which ends " + expected + "; the verdict is " + VerdictName(c.Result));
  const std::string& now = h.ImageFile.Sha256;
  // A hash on one side only counts as a change too: an image that was hashed then and can't be
  // read now is shown as its old hash then and "none" now.
  if (before.Sha256 != now && !(before.Sha256.empty() && now.empty())) {
    c.ImageChanged = true;
    c.Reasons.push_back("against the plan: the image's SHA-256 changed: " +
                        (before.Sha256.empty() ? std::string("none") : before.Sha256) + " then, " +
                        (now.empty() ? std::string("none") : now) + " now");
  }
}

// Whether the list as it is now approves the image the hub was last
// written with: by the station's record, the image and SHA-256 of its last
// write; without one in the record, the image the plan gives the hub.
void ApprovedNow(const ApprovalList& list, const HubPlan& h, const History& record, HubCheck& c) {
  // Without a loaded list there is nothing to judge by, and ApprovedNow stays unset, which is
  // different from "no".
  if (list.State != ApprovalListState::Loaded) return;
  std::string vidPid = FormatMessage("%04X:%04X", h.VID, h.PID);
  // Looked up by index and IDs together, so a record for the same position with another kind of
  // hub is not taken for this one.
  const HubPosition* p = record.PositionOf(h.Index, vidPid);
  std::string path = h.ImageFile.Path;
  std::string sha256 = h.ImageFile.Read ? h.ImageFile.Sha256 : "";
  std::string by = "the image the plan gives it";
  if (p && p->HasLast) {
    path = p->Last.ImagePath;
    sha256 = p->Last.Sha256;
    by = "its last write, run " + std::to_string(p->Last.Run);
  }
  // Name and hash are both needed for an answer. A last write recorded without its hash leaves the
  // question open instead of falling back on the plan's image.
  if (path.empty() || sha256.empty()) return;
  ImageApproval a = ApproveHash(list, ImageFileName(path), sha256);
  c.ApprovedNow = a.Verdict == ApprovalVerdict::Approved;
  // ApprovedNow is dereferenced here, so it must be assigned first, as the line above does.
  c.ApprovedNowText = *c.ApprovedNow
                          ? FormatMessage("yes: line %d of %s lists %s with its SHA-256 (%s)",
                                          a.Line, ApprovalListName, a.Name.c_str(), by.c_str())
                          : "no: " + a.Name + " (" + ApprovalWords(a) + "; " + by + ")";
}

// --- the line read at a glance ---

std::string Summary(const Plan& plan, const Verification& v) {
  // Verify calls this before it has judged a hub when the run stops early, so the plan's own
  // failure is the whole summary.
  if (plan.Stopped != FailureStage::None) return "NOT VERIFIED: " + plan.Failure;
  // False successes first: the loudest of the problems.
  std::vector<std::string> falseSuccesses, problems;
  // The two lists run in parallel: Verify adds one check per planned hub, in the plan's order. The
  // second bound holds if there are fewer checks.
  for (size_t k = 0; k < plan.Hubs.size() && k < v.Hubs.size(); ++k) {
    const HubPlan& h = plan.Hubs[k];
    const HubCheck& c = v.Hubs[k];
    std::string versions =
        "its flash holds " + Hex4(h.FlashVer) + ", its image " + Hex4(c.ImageVersion);
    // Tested first because such a hub is also NotWritten; the chain then names it once, under the
    // louder heading.
    if (c.FalseSuccess)
      falseSuccesses.push_back(HubName(h) + " was reported updated; " + versions);
    else if (c.Result == Verdict::NotWritten)
      problems.push_back(HubName(h) + " is not written; " + versions);
    else if (c.Result == Verdict::FlashUnread)
      problems.push_back(HubName(h) + ": its flash version could not be read");
    else if (c.Result == Verdict::NoImage)
      problems.push_back(HubName(h) + " has no image");
    else if (c.Result == Verdict::InterruptedWrite)
      problems.push_back(HubName(h) + ": its last write was interrupted; its flash holds " +
                         Hex4(h.FlashVer));
  }
  problems.insert(problems.begin(), falseSuccesses.begin(), falseSuccesses.end());
  int at = 0, restart = 0, newer = 0, unchecked = 0;
  std::vector<std::string> why;
  for (const HubCheck& c : v.Hubs) {
    // The comparison adds 1 or 0. Verdicts that are problems are not counted here, since they are
    // named hub by hub above.
    at += c.Result == Verdict::AtImage;
    restart += c.Result == Verdict::RestartNeeded;
    newer += c.Result == Verdict::Newer;
    if (c.Result != Verdict::NotChecked) continue;
    ++unchecked;
    if (std::find(why.begin(), why.end(), c.NotCheckedWhy) == why.end())
      why.push_back(c.NotCheckedWhy);
  }
  std::vector<std::string> counts;
  // Skips counts of zero and puts the noun into the first phrase kept. With two hubs at their
  // image and one waiting for a restart the text is "2 hubs hold their images, 1 needs a restart".
  auto add = [&counts](int n, const char* one, const char* many) {
    if (n == 0) return;
    std::string phrase = Plural(n, one, many);
    // The first count names what it counts.
    if (counts.empty()) phrase.insert(phrase.find(' '), n == 1 ? " hub" : " hubs");
    counts.push_back(phrase);
  };
  add(at, "holds its image", "hold their images");
  add(restart, "needs a restart", "need a restart");
  add(newer, "holds a newer version", "hold newer versions");
  std::string whyText;
  for (const std::string& w : why)
    whyText += (whyText.empty() ? "" : ", ") + w;
  // Kept in a named string because add takes pointers into it; the wording is the same for one hub
  // and for many.
  std::string notCheckedPhrase = "not checked (" + whyText + ")";
  add(unchecked, notCheckedPhrase.c_str(), notCheckedPhrase.c_str());
  std::string countText;
  for (const std::string& c : counts)
    countText += (countText.empty() ? "" : ", ") + c;
  // With a problem the counts are left out, so a line that begins NOT VERIFIED does not go on to
  // say what went well.
  if (!problems.empty()) {
    std::string text = "NOT VERIFIED: ";
    for (size_t k = 0; k < problems.size(); ++k)
      text += (k ? "; " : "") + problems[k];
    return text;
  }
  // Each verdict that fails the run has put a problem in the list, so this is reached only when no
  // hub's versions could be compared: each was NotChecked, or there were none.
  if (!v.Verified)
    return "NOT VERIFIED: no hub was checked" + (countText.empty() ? "" : ": " + countText);
  return "verified: " + countText;
}

} // namespace

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
  case Verdict::AtImage:
    return "atImage";
  case Verdict::RestartNeeded:
    return "restartNeeded";
  case Verdict::NotWritten:
    return "notWritten";
  case Verdict::Newer:
    return "newer";
  case Verdict::FlashUnread:
    return "flashUnread";
  case Verdict::NotChecked:
    return "notChecked";
  case Verdict::NoImage:
    return "noImage";
  case Verdict::InterruptedWrite:
    return "interruptedWrite";
  }
  // Reached only by a value that is no enumerator. With no default in the switch, a compiler can
  // warn when a new verdict has no name.
  return "notChecked";
}

prerequisites::FilterState FilterDriverState() {
  // The prerequisites' own query: one registry value read, nothing written.
  return prerequisites::QueryFilterState();
}

// Gives back the word that ReadPlannedOutcome took in, known or not; a plan that named no outcome
// gives "".
std::string PlannedOutcomeWord(const PlannedHub& planned) {
  switch (planned.OutcomeSaid) {
  case PlannedHub::Said::Known:
    return OutcomeName(planned.Outcome);
  case PlannedHub::Said::Other:
    return planned.OtherWord;
  case PlannedHub::Said::None:
    break;
  }
  return "";
}

// False means that the input can't be used: a result file or saved plan that is malformed or of
// other hubs. Hubs that fail their check still return true, with Verified false. The inputs are
// tested before a hub is judged, so on an error no hub has been added to v.
bool Verify(const Plan& plan, const VerifyInput& input, Verification& v, std::string& error) {
  v.FilterDriver = input.FilterDriver;
  v.PlanFile = input.PlanFile;
  if (v.FilterDriver == prerequisites::FilterState::CannotTell)
    v.Notes.push_back("whether the filter driver is registered cannot be told (its registry "
                      "value cannot be read): the running versions (QZ_EnumHubInfo) may be "
                      "missing; --verify never installs it");
  if (v.FilterDriver == prerequisites::FilterState::NotRegistered)
    v.Notes.push_back("the filter driver is not registered: the running versions "
                      "(QZ_EnumHubInfo) may be missing; --verify never installs it, and the "
                      "flash versions need it not");
  if (plan.UpdateRunning)
    v.Notes.push_back("an update is running on this machine" +
                      (plan.UpdateHolder.empty() ? "" : " (" + plan.UpdateHolder + ")") +
                      ": the hubs may still change; verify after it ends");
  // No hub was planned, so there is nothing to judge, and the result file and saved plan are not
  // even opened. VerifyExitStatus then answers with the plan's own status.
  if (plan.Stopped != FailureStage::None) {
    v.Summary = Summary(plan, v);
    return true;
  }

  ResultFile file;
  std::string bytes;
  v.ResultFileRead = ReadStationFile(UpdateResultFileName, MaxResultFileBytes, bytes);
  // --- the station's record: the last update's writes, when the result
  // file in the station is not that run's ---
  const RunSummary& last = plan.Record.LastUpdate;
  // The record is used when it knows a last update and the result file is absent or belongs to
  // another run. A result file of that same run goes first, and with no update in the record the
  // file is used as it is.
  bool fromRecord =
      plan.Record.HasLastUpdate && !(v.ResultFileRead && ResultFileOfRun(bytes, last));
  if (fromRecord) {
    v.Notes.push_back(FormatMessage(
        "%s %s: what the last update (run %lld) did is read from the station's record",
        UpdateResultFileName,
        v.ResultFileRead ? "is not the result file of the last update" : "is not in the station",
        last.Run));
    // Cleared so that the block below does not parse a file of another run, whose hubs or return
    // code could stop the verification with an error.
    v.ResultFileRead = false;
    v.Source = "record";
    v.RecordRun = last.Run;
  } else if (v.ResultFileRead) {
    v.Source = "result file";
  }
  // ---
  if (v.ResultFileRead) {
    // From here a bad file is an error and not a note: a file that is there but can't be trusted
    // to describe these hubs must not be read back in part.
    if (!ReadResultFile(bytes, file)) {
      error = FormatMessage("%s is not the result of an update: it does not begin with the lines "
                            "\"[Result]\" and \"Update FW\"",
                            UpdateResultFileName);
      return false;
    }
    if (file.HasReturnCode && !file.ReturnCodeWritten) {
      error = FormatMessage("%s has a return code the update does not write: \"return code=%s\"",
                            UpdateResultFileName, file.ReturnCodeText.c_str());
      return false;
    }
    if (!ResultFitsHubs(plan, file, error)) return false;
    v.HasReturnCode = file.HasReturnCode;
    v.ReturnCode = file.ReturnCode;
    if (!file.HasReturnCode)
      v.Notes.push_back(FormatMessage("%s has no return code line: the update did not finish",
                                      UpdateResultFileName));
  } else if (!fromRecord) {
    v.Notes.push_back(FormatMessage("%s is not in the station: what the update reported is not "
                                    "read back",
                                    UpdateResultFileName));
  }

  SavedPlan saved;
  if (!input.PlanFile.empty()) {
    if (!ReadSavedPlan(input.PlanFile, saved, error)) return false;
    // Once this passes, saved.Hubs has an entry for each hub of the plan, so the lookup by index
    // in the loop below finds one and does not add an empty one.
    if (!PlanFitsHubs(plan, saved, input.PlanFile, error)) return false;
    v.PlanTime = saved.Time;
    v.PlanChecker = saved.Checker;
  }

  // One catalogue serves the whole loop, since several hubs may take the same image.
  ImageCatalogue catalogue;
  int checked = 0;
  bool failed = false;
  for (const HubPlan& h : plan.Hubs) {
    HubCheck c;
    // The order matters: Judge sets the verdict, JudgeInterrupted sees it with the record, and the
    // read-back and the saved plan are then set against what came out.
    Judge(h, catalogue, c);
    JudgeInterrupted(h, plan.Record, c);
    ApprovedNow(plan.Approvals.List, h, plan.Record, c);
    if (fromRecord)
      ReadBackRecord(h, last, c);
    else
      ReadBack(h, file, c);
    if (!input.PlanFile.empty()) AgainstPlan(h, saved.Hubs[h.Index], c);
    // One hub that goes against the plan, or whose image changed, makes this false for the whole
    // run. It does not enter into Verified.
    v.PlanFollowed = v.PlanFollowed && c.FollowsPlan && !c.ImageChanged;
    // Counts the verdicts that rest on a comparison of versions. NotChecked is neither counted nor
    // a failure, so it can't verify a run by itself.
    checked += c.Result == Verdict::AtImage || c.Result == Verdict::RestartNeeded ||
               c.Result == Verdict::NotWritten || c.Result == Verdict::Newer;
    failed = failed || c.Result == Verdict::NotWritten || c.Result == Verdict::FlashUnread ||
             c.Result == Verdict::NoImage || c.Result == Verdict::InterruptedWrite;
    v.Hubs.push_back(c);
  }
  // AtImage, Newer and NotChecked give two checked and no failure, which is verified. Three times
  // NotChecked gives none checked, which is not.
  v.Verified = checked > 0 && !failed;
  // Comes last because the summary reads both v.Hubs and v.Verified.
  v.Summary = Summary(plan, v);
  return true;
}

int VerifyExitStatus(const Plan& plan, const Verification& v) {
  // A run that stopped before its hubs keeps the status the plain plan would return, so a wrong
  // library version is not reported as hubs that failed.
  if (plan.Stopped != FailureStage::None) return ExitStatusFor(plan);
  return v.Verified ? ExitAllFine : ExitSomeFail;
}

} // namespace checker
