// The plan as text for the station engineer, and as one JSON document.
#include <nlohmann/json.hpp>
#include <string>

#include "checker/Checker.h"
#include "core/Writers.h"

namespace checker {

namespace {

using Json = nlohmann::ordered_json;

std::string Hex4(unsigned value) { return FormatMessage("%04X", value & 0xFFFFu); }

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

void HubText(const HubPlan& h, std::string& out) {
  out += "Hub " + std::to_string(h.Index) + ": " + h.Listing + "\n";
  out += "  flash version: " + (h.FlashVerRecorded ? Hex4(h.FlashVer) : "not recorded") + "\n";
  out += "  module:        " + h.Module + "\n";
  out += "  target:        " + h.Target + "\n";
  out += "  chain entry:   " + h.ChainEntry + "\n";
  for (const ImageSeen& look : h.Images) {
    std::string where = look.Entry == look.Name ? ""
                                                : FormatMessage(" (pass %d, folder entry %s)",
                                                                look.Pass, look.Entry.c_str());
    out += "  image " + look.Name + where + ": " + look.Reason + "\n";
  }
  if (!h.Comparison.empty()) out += "  comparison:    " + h.Comparison + "\n";
  for (const std::string& reason : h.Reasons)
    out += "  why:           " + reason + "\n";
  out += "  outcome:       " + OutcomeText(h) + "\n";
  std::vector<std::string> lines = TextLines(h.ResultLine);
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  for (size_t k = 0; k < lines.size(); ++k)
    out += (k == 0 ? "  result line:   " : "                 ") + lines[k] + "\n";
}

void ReportText(const char* option, int32_t status, const std::vector<std::string>& lines,
                std::string& out) {
  out += FormatMessage("%s would return %d, writing:\n", option, status);
  for (const std::string& line : lines)
    out += "  " + line + "\n";
}

Json HubJson(const HubPlan& h) {
  Json images = Json::array();
  for (const ImageSeen& look : h.Images)
    images.push_back({{"pass", look.Pass},
                      {"entry", look.Entry},
                      {"name", look.Name},
                      {"verdict", look.Verdict},
                      {"taken", look.Taken},
                      {"reason", look.Reason}});
  return {{"index", h.Index},
          {"vidPid", Hex4(h.VID) + ":" + Hex4(h.PID)},
          {"hubType", h.HUBType},
          {"label", h.Label},
          {"listing", h.Listing},
          {"depth", h.Depth},
          {"port", h.Port},
          {"fwVer", Hex4(h.FWVer)},
          {"flashVer", h.FlashVerRecorded ? Json(Hex4(h.FlashVer)) : Json()},
          {"module", h.Module},
          {"target", h.Target},
          {"chainEntry", h.ChainEntry},
          {"images", images},
          {"comparison", h.Comparison.empty() ? Json() : Json(h.Comparison)},
          {"outcome", OutcomeName(h.Result)},
          {"image", h.Image.empty() ? Json() : Json(h.Image)},
          {"share", h.Share},
          {"failureBit", h.FailureBit},
          {"resultLine", h.ResultLine},
          {"reasons", h.Reasons}};
}

std::string Dump(const Json& doc) {
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace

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
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string PlanText(const Plan& plan) {
  std::string out = "HubFWCheck: the plan of an update run (/u); nothing is written\n";
  out += FormatMessage("hubs from: %s\n", plan.FromBench ? "the bench file" : "the hub library");
  out += FormatMessage("interface version: %d\n", plan.APIVersion);
  if (plan.UpdateRunning)
    out += "update running: an update is running on this machine" +
           (plan.UpdateHolder.empty() ? "" : " (" + plan.UpdateHolder + ")") +
           ": this plan may be out of date\n";
  if (plan.FailureStage != "apiVersion")
    out += FormatMessage("settings: FWCompare %d, SPIShareType %d, ModuleType %d, "
                         "ModuleTotalNumber %d, HUBNumber %d\n",
                         plan.FWCompare, plan.SPIShareType, plan.ModuleType, plan.ModuleTotalNumber,
                         plan.HUBNumber);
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
  out += FormatMessage("/u would return %d if every write succeeds (a write's own result is "
                       "known only when it runs)\n",
                       plan.Status);
  ReportText("/i", plan.CheckFw.Status, plan.CheckFw.Lines, out);
  ReportText("/fwb", plan.BinFile.Status, plan.BinFile.Lines, out);
  for (const Finding& f : plan.Findings)
    out += FindingLine(f) + "\n";
  return out;
}

std::string PlanJson(const Plan& plan) {
  Json hubs = Json::array();
  for (const HubPlan& h : plan.Hubs)
    hubs.push_back(HubJson(h));
  Json findings = Json::array();
  for (const Finding& f : plan.Findings)
    findings.push_back({{"file", f.File},
                        {"line", f.Line > 0 ? Json(f.Line) : Json()},
                        {"kind", f.Kind},
                        {"message", f.Message},
                        {"more", f.More},
                        {"lastLine", f.LastLine > 0 ? Json(f.LastLine) : Json()},
                        {"text", FindingLine(f)}});
  Json failure;
  if (!plan.FailureStage.empty())
    failure = {{"stage", plan.FailureStage}, {"message", plan.Failure}};
  Json doc = {{"program", "HubFWCheck"},
              {"source", plan.FromBench ? "bench" : "library"},
              {"apiVersion", plan.APIVersion},
              {"updateRunning", plan.UpdateRunning},
              {"settings",
               {{"FWCompare", plan.FWCompare},
                {"SPIShareType", plan.SPIShareType},
                {"ModuleType", plan.ModuleType},
                {"ModuleTotalNumber", plan.ModuleTotalNumber},
                {"HUBNumber", plan.HUBNumber}}},
              {"failure", failure},
              {"hubCount", plan.HubCount},
              {"hubs", hubs},
              {"status", plan.Status},
              {"checkFw", {{"status", plan.CheckFw.Status}, {"lines", plan.CheckFw.Lines}}},
              {"binFile", {{"status", plan.BinFile.Status}, {"lines", plan.BinFile.Lines}}},
              {"findings", findings},
              {"exitStatus", ExitStatusFor(plan)}};
  return Dump(doc);
}

std::string ErrorJson(const std::string& message) {
  return Dump({{"program", "HubFWCheck"}, {"error", message}, {"exitStatus", ExitCannotRun}});
}

} // namespace checker
