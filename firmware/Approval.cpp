// Binfile\SHA256SUMS read and judged: the list's grammar, the look-up of an
// image's name, the image's bytes hashed.
#include "firmware/Approval.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"
#include "platform/Sha256.h"

namespace {

// The most bytes of an image that are read whole for its hash.
constexpr size_t MaxApprovedImageSize = platform::MaxHashedFileSize;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

ApprovalList Failed(int line, std::string reason) {
  ApprovalList list;
  list.State = ApprovalListState::Failed;
  list.FailedLine = line;
  list.Failure = std::move(reason);
  return list;
}

// One line without its line end: empty when it is blank or a comment, else
// the entry, or the reason it is malformed.
bool ParseLine(std::string_view text, int number, ApprovalEntry& entry, bool& names,
               std::string& reason) {
  names = false;
  bool blank = true;
  for (char c : text)
    if (c != ' ' && c != '\t') blank = false;
  if (blank || text.front() == '#') return true;
  if (text.front() == '\\') {
    reason = "a name with escaped characters is not taken";
    return false;
  }
  size_t digits = 0;
  while (digits < text.size() && IsHexDigit(text[digits]))
    ++digits;
  if (digits != 64 || text.size() < 66) {
    reason = digits < 64 ? "the hash has " + std::to_string(digits) + " hexadecimal digits, not 64"
             : digits > 64 ? "the hash has more than 64 hexadecimal digits"
                           : "no name follows the hash";
    return false;
  }
  if (text[64] != ' ' || (text[65] != ' ' && text[65] != '*')) {
    reason = "the hash is not followed by two blanks or a blank and '*'";
    return false;
  }
  std::string_view name = text.substr(66);
  if (name.empty()) {
    reason = "no name follows the hash";
    return false;
  }
  entry.Sha256.assign(text.substr(0, 64));
  for (char& c : entry.Sha256)
    c = LowerAscii(c);
  entry.Name.assign(name);
  entry.Line = number;
  names = true;
  return true;
}

// Whether a read through the platform's one rule (a disk file within its
// bound) took the whole file; false with the reason.
bool ReadWhole(platform::WholeRead read, size_t bound, std::string& problem) {
  switch (read) {
  case platform::WholeRead::Read:
    return true;
  case platform::WholeRead::NotOpened:
    problem = "it cannot be opened";
    return false;
  case platform::WholeRead::TooLarge:
    problem = "it is larger than " + std::to_string(bound) + " bytes";
    return false;
  case platform::WholeRead::Failed:
  default:
    problem = "it could not be read whole";
    return false;
  }
}

// The image choice asked without a trace: no console message.
class SilentChoice final : public ImageChoiceObserver {
public:
  bool ConsoleMessages() const override { return false; }
};

// The debug log off while the choice is asked ahead of the loop.
struct DebugLogPaused {
  bool was = PrintshowMsg;
  DebugLogPaused() { PrintshowMsg = false; }
  ~DebugLogPaused() { PrintshowMsg = was; }
  DebugLogPaused(const DebugLogPaused&) = delete;
  DebugLogPaused& operator=(const DebugLogPaused&) = delete;
};

// The verdict of an image whose SHA-256 was had: the line that names it
// (null: none does) holds that hash or another.
void JudgeHash(const ApprovalEntry* entry, ImageApproval& approval) {
  approval.HashMatches = entry && entry->Sha256 == approval.Sha256;
  approval.Verdict = !entry                 ? ApprovalVerdict::NotListed
                     : approval.HashMatches ? ApprovalVerdict::Approved
                                            : ApprovalVerdict::HashDiffers;
}

} // namespace

ApprovalList ParseApprovalList(std::string_view text) {
  ApprovalList list;
  list.State = ApprovalListState::Loaded;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.find('\0') != std::string_view::npos)
      return Failed(number, "the line holds a NUL byte");
    ApprovalEntry entry;
    bool names = false;
    std::string reason;
    if (!ParseLine(line, number, entry, names, reason)) return Failed(number, reason);
    if (!names) continue;
    const ApprovalEntry* earlier = FindApprovalEntry(list, entry.Name);
    if (earlier) {
      if (earlier->Sha256 != entry.Sha256)
        return Failed(number, entry.Name + " is listed with another hash on line " +
                                  std::to_string(earlier->Line));
      continue;
    }
    list.Entries.push_back(std::move(entry));
  }
  return list;
}

ApprovalList LoadApprovalList() {
  {
    platform::FolderSearch search(ApprovalListPath);
    if (!search.Started()) return ApprovalList{};
  }
  std::string text;
  platform::WholeRead read = platform::ReadDiskFile(ApprovalListPath, MaxApprovalListSize, text);
  if (read == platform::WholeRead::NotOpened)
    return Failed(0, "the list is no file that can be read");
  std::string problem;
  if (!ReadWhole(read, MaxApprovalListSize, problem))
    return Failed(0, "the list cannot be read: " + problem);
  return ParseApprovalList(text);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool LessAsciiCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

std::string ApprovalFailureText(const ApprovalList& list) {
  return std::string(ApprovalListName) + ":" + std::to_string(list.FailedLine) + ": " +
         list.Failure;
}

std::string ImageFileName(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

const ApprovalEntry* FindApprovalEntry(const ApprovalList& list, std::string_view name) {
  for (const ApprovalEntry& entry : list.Entries)
    if (EqualAsciiCase(entry.Name, name)) return &entry;
  return nullptr;
}

ImageApproval ApproveImage(const ApprovalList& list, const char* path) {
  ImageApproval approval;
  approval.Name = ImageFileName(path);
  const ApprovalEntry* entry = FindApprovalEntry(list, approval.Name);
  if (entry) {
    approval.Listed = true;
    approval.Line = entry->Line;
  }
  std::string bytes;
  static_cast<void>(ReadWhole(platform::ReadDiskFile(path, MaxApprovedImageSize, bytes),
                              MaxApprovedImageSize, approval.Problem));
  if (approval.Problem.empty() && !platform::Sha256Hex(bytes, approval.Sha256))
    approval.Problem = "the system's SHA-256 provider failed";
  if (!approval.Problem.empty()) {
    approval.Verdict = ApprovalVerdict::CannotHash;
    return approval;
  }
  JudgeHash(entry, approval);
  return approval;
}

ImageApproval ApproveHash(const ApprovalList& list, std::string_view name,
                          std::string_view sha256) {
  ImageApproval approval;
  approval.Name.assign(name);
  approval.Sha256.assign(sha256);
  const ApprovalEntry* entry = FindApprovalEntry(list, name);
  if (entry) {
    approval.Listed = true;
    approval.Line = entry->Line;
  }
  if (approval.Sha256.empty()) {
    approval.Problem = "no SHA-256 of it could be had";
    approval.Verdict = ApprovalVerdict::CannotHash;
    return approval;
  }
  JudgeHash(entry, approval);
  return approval;
}

const char* ApprovalVerdictName(ApprovalVerdict verdict) {
  switch (verdict) {
  case ApprovalVerdict::Approved:
    return "approved";
  case ApprovalVerdict::NotListed:
    return "notListed";
  case ApprovalVerdict::HashDiffers:
    return "hashDiffers";
  case ApprovalVerdict::CannotHash:
    break;
  }
  return "cannotHash";
}

std::string ApprovalWords(const ImageApproval& approval) {
  switch (approval.Verdict) {
  case ApprovalVerdict::Approved:
    return "approved";
  case ApprovalVerdict::NotListed:
    return "not listed";
  case ApprovalVerdict::HashDiffers:
    return "hash differs";
  case ApprovalVerdict::CannotHash:
  default:
    return "its hash cannot be taken: " + approval.Problem;
  }
}

std::string NotApprovedText(const ImageApproval& approval) {
  return "Image not approved: " + approval.Name + " (" + ApprovalWords(approval) + ")\n";
}

std::vector<ImageApproval> ImagesNotApproved(const HubContext& ctx, int count,
                                             ImageCatalogue& catalogue, const ApprovalList& list) {
  std::vector<ImageApproval> refused;
  std::vector<std::string> judged;
  DebugLogPaused paused;
  SilentChoice silent;
  ImagePath path = {};
  for (int i = count - 1; i >= 0; --i) {
    HubUpdate d = DecideHubUpdate(ctx, i, count, path, catalogue, silent);
    if (d.Step != UpdateStep::Write) continue;
    bool seen = false;
    for (const std::string& earlier : judged)
      seen = seen || earlier == path;
    if (seen) continue;
    judged.emplace_back(path);
    ImageApproval approval = ApproveImage(list, path);
    if (approval.Verdict != ApprovalVerdict::Approved) refused.push_back(std::move(approval));
  }
  return refused;
}
