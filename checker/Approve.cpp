// HubFWCheck --approve: the lines of Binfile\SHA256SUMS for the images the
// plan would write, in sha256sum's format, so that a station without
// sha256sum can make its list. Printed only: a person redirects them into
// the file; the station is left as it is.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "checker/Plan.h"
#include "firmware/Approval.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

namespace checker {

namespace {

// The name as the folder listing of Binfile spells it; the name itself when
// no entry has it (the image was found through another spelling).
std::string ListedSpelling(const std::string& name) {
  std::string pattern = std::string(BinFileFolder) + "*";
  for (platform::FolderSearch search(pattern.c_str()); search.HasEntry(); search.Next())
    if (EqualAsciiCase(search.Name(), name)) return search.Name();
  return name;
}

} // namespace

int RunApprove(const Plan& plan) {
  if (plan.Stopped != FailureStage::None) {
    static_cast<void>(
        std::fprintf(stderr, "HubFWCheck: no image to approve: %s\n", plan.Failure.c_str()));
    return ExitStatusFor(plan);
  }
  // Each image once, whatever hubs take it.
  std::vector<std::string> paths;
  for (const HubPlan& hub : plan.Hubs)
    if (hub.Result == Outcome::Write &&
        std::find(paths.begin(), paths.end(), hub.Image) == paths.end())
      paths.push_back(hub.Image);
  std::vector<std::pair<std::string, std::string>> lines; // name, hash
  int status = ExitAllFine;
  for (const std::string& path : paths) {
    ImageFileUse use = HashImage(path);
    std::string name = ListedSpelling(ImageFileName(path));
    if (!use.Read) {
      static_cast<void>(std::fprintf(stderr, "HubFWCheck: %s is left out: %s\n", name.c_str(),
                                     use.Problem.c_str()));
      status = ExitSomeFail;
      continue;
    }
    lines.emplace_back(name, use.Sha256);
  }
  // By name, ASCII case aside, as a person reads a folder.
  std::sort(lines.begin(), lines.end(),
            [](const auto& a, const auto& b) { return LessAsciiCase(a.first, b.first); });
  std::string text;
  for (const auto& [name, hash] : lines)
    text.append(hash).append("  ").append(name).append("\n");
  bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0 || !whole) return ExitCannotRun;
  if (paths.empty())
    static_cast<void>(std::fprintf(stderr, "HubFWCheck: the plan writes no image\n"));
  return status;
}

} // namespace checker
