// Findings on Setting.ini and on the images of Binfile: what the program
// never reads as it is written, and images that no hub can take. Built on
// the pieces the settings reader read and on what it told its observer,
// never on a grammar of our own.
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "checker/Checker.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "firmware/ImageLayout.h"
#include "platform/Platform.h"

namespace checker {

void SettingsTrace::Answered(const IniAnswer& answer) {
  Answers.push_back({answer.Section ? answer.Section : "", answer.Key ? answer.Key : "",
                     answer.Line, answer.Cut});
}

void SettingsTrace::NumberRead(const IniNumberRead& number) {
  Numbers.push_back({number.Section ? number.Section : "", number.Key ? number.Key : "",
                     number.Line, number.Bits, number.Read, number.Fits, number.Stored,
                     number.Text ? std::string(number.Text, number.Length) : std::string()});
}

namespace {

// Images of Binfile whose header word is of no kind: no hub can take them,
// except a 5A3C:0457/0458 hub whose target header is that very word.
void ImagesOfNoKind(Plan& plan) {
  for (platform::FolderSearch search(BinFilePattern); search.HasEntry(); search.Next()) {
    ImagePath path;
    if (!MakeImagePath(search.Name().c_str(), path)) continue;
    ImageFile image;
    if (!image.Open(path)) continue;
    ImageFields fields;
    ReadImageFields(image, fields);
    uint16_t fwHeader = fields.FWHeader();
    if (imagelayout::IsImageKind(fwHeader)) continue;
    plan.Findings.push_back({std::string("Binfile\\") + search.Name(), 0,
                             FormatMessage("header word %04X is of no image kind: only a "
                                           "5A3C:0457 or 5A3C:0458 hub whose target header is "
                                           "%04X takes it",
                                           fwHeader, fwHeader)});
  }
}

constexpr const char* TargetSections[] = {"[TargetID_U2]", "[TargetID_U3]"};

bool IsTargetSection(const std::string& header) {
  return header == TargetSections[0] || header == TargetSections[1];
}

std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

// A line that looks like a section header: '[' first (after blanks), ']' later, no '='.
bool LooksLikeHeader(const char* text) {
  std::string t = Trim(text);
  return !t.empty() && t[0] == '[' && t.find(']') != std::string::npos &&
         t.find('=') == std::string::npos;
}

struct Collector {
  std::vector<Finding>& Out;
  std::set<std::pair<int, std::string>> Seen;
  void Add(uint32_t line, const std::string& message) {
    if (Seen.insert({static_cast<int>(line), message}).second)
      Out.push_back({SettingFileName, static_cast<int>(line), message});
  }
};

// Where a piece lies, as the readers see the file.
enum class Region { BeforeFirst, Known, AfterEarlyEnd, Duplicate, Unknown };

struct Walk {
  Region Where = Region::BeforeFirst;
  std::string Section;   // the known section (Known, AfterEarlyEnd, Duplicate)
  uint32_t Since = 0;    // the line that began the region
  std::string SinceText; // its text
  int Targets = 0;       // target lines met so far
  bool SurplusSaid = false;
};

// The line that answered key in section first, 0 when none did.
uint32_t AnsweredAt(const SettingsTrace& trace, const std::string& section,
                    const std::string& key) {
  for (const SettingsTrace::Answer& a : trace.Answers)
    if (a.Section == section && a.Key == key) return a.Line;
  return 0;
}

bool LineAnswered(const SettingsTrace& trace, const std::string& section, uint32_t line) {
  for (const SettingsTrace::Answer& a : trace.Answers)
    if (a.Section == section && a.Line == line) return true;
  return false;
}

// main reads [Misc]'s ReturnLog and FunctionType before any flow runs
// (LoadMsgSetting); the checker does not, since ReturnLog would switch the
// debug log on.
bool ReadByMain(const std::string& section, const char* text) {
  return section == "[Misc]" &&
         (std::strstr(text, "ReturnLog") || std::strstr(text, "FunctionType"));
}

// A key line of a known section that no lookup applied.
std::string UnreadKey(const SettingsTrace& trace, const std::string& section, const char* text) {
  const char* equal = std::strchr(text, '=');
  std::string key = Trim(std::string(text, static_cast<size_t>(equal - text)));
  if (!key.empty()) {
    uint32_t first = AnsweredAt(trace, section, key);
    if (first != 0)
      return FormatMessage("%s is never read: line %u holds the name %s first and answers it",
                           key.c_str(), first, key.c_str());
  }
  return FormatMessage("%s is never read: no loader asks for it in %s here",
                       key.empty() ? "this line" : key.c_str(), section.c_str());
}

const std::string* KnownHeaderOf(const SettingsFile& file, size_t piece) {
  for (const auto& [header, section] : file.Sections)
    if (section.Header == piece) return &header;
  return nullptr;
}

// A later line holding a known section's header text again.
const std::string* RepeatedHeader(const SettingsFile& file, const char* text, size_t piece) {
  for (const auto& [header, section] : file.Sections)
    if (section.Header != NoPiece && section.Header < piece && std::strstr(text, header.c_str()))
      return &header;
  return nullptr;
}

void WalkPieces(const SettingsFile& file, const SettingsTrace& trace, Collector& out) {
  Walk w;
  for (size_t p = 0; p < file.Pieces.size(); ++p) {
    const char* text = IniPieceText(file, p);
    uint32_t line = LineOf(file, p);
    if (const std::string* header = KnownHeaderOf(file, p)) {
      w = Walk{Region::Known, *header, line, text, w.Targets, w.SurplusSaid};
      continue;
    }
    if (std::strchr(text, '[')) {
      if (const std::string* again = RepeatedHeader(file, text, p)) {
        out.Add(line, FormatMessage("a second %s section: only the first, at line %u, is read",
                                    again->c_str(), LineOf(file, file.Sections.at(*again).Header)));
        w = Walk{Region::Duplicate, *again, line, text, w.Targets, w.SurplusSaid};
      } else if (w.Where == Region::Known && !LooksLikeHeader(text)) {
        out.Add(line, FormatMessage("this line holds '[' and so ends %s (line %u) early: it is "
                                    "not applied, nor is any key line below it in the section",
                                    w.Section.c_str(), w.Since));
        w = Walk{Region::AfterEarlyEnd, w.Section, line, text, w.Targets, w.SurplusSaid};
      } else if (w.Where != Region::AfterEarlyEnd || LooksLikeHeader(text)) {
        w = Walk{Region::Unknown, "", line, Trim(text), w.Targets, w.SurplusSaid};
      }
      continue;
    }
    bool keyLine = std::strchr(text, '=') != nullptr;
    switch (w.Where) {
    case Region::BeforeFirst:
      if (!Trim(text).empty()) out.Add(line, "text before the first section is never read");
      break;
    case Region::Known:
      if (!keyLine) break;
      if (IsTargetSection(w.Section)) {
        if (++w.Targets > MaxTargetIds && !w.SurplusSaid) {
          w.SurplusSaid = true;
          out.Add(line, FormatMessage("more than %d target lines: this one and every later one "
                                      "are not used",
                                      MaxTargetIds));
        }
      } else if (!LineAnswered(trace, w.Section, line) && !ReadByMain(w.Section, text)) {
        out.Add(line, UnreadKey(trace, w.Section, text));
      }
      break;
    case Region::AfterEarlyEnd:
      if (keyLine)
        out.Add(line,
                FormatMessage("never read: line %u ended %s early", w.Since, w.Section.c_str()));
      break;
    case Region::Duplicate:
      if (keyLine)
        out.Add(line, FormatMessage("never read: it is in the second %s section (line %u)",
                                    w.Section.c_str(), w.Since));
      break;
    case Region::Unknown:
      if (keyLine)
        out.Add(line, FormatMessage("never read: \"%s\" (line %u) is no section the program "
                                    "reads",
                                    w.SinceText.c_str(), w.Since));
      break;
    }
  }
}

// A known section whose header no single piece holds, because a line's cut
// at 199 characters splits it.
void SplitHeaders(const SettingsFile& file, Collector& out) {
  std::map<uint32_t, std::string> lines;
  for (size_t p = 0; p < file.Pieces.size(); ++p)
    lines[LineOf(file, p)] += IniPieceText(file, p);
  for (const auto& [header, section] : file.Sections) {
    if (section.Header != NoPiece) continue;
    for (const auto& [line, text] : lines) {
      if (text.find(header) == std::string::npos) continue;
      out.Add(line, FormatMessage("%s lies across the cut of this line at 199 characters: the "
                                  "header is never found",
                                  header.c_str()));
      break;
    }
  }
}

void ValuesAndNumbers(const SettingsTrace& trace, Collector& out) {
  for (const SettingsTrace::Answer& a : trace.Answers)
    if (a.Cut)
      out.Add(a.Line, FormatMessage("the value %sis cut at 199 characters: the rest of the line "
                                    "is read as a line of its own",
                                    a.Key.empty() ? "" : ("of " + a.Key + " ").c_str()));
  for (const SettingsTrace::Number& n : trace.Numbers) {
    if (n.Read && !n.Fits)
      out.Add(n.Line, FormatMessage("%s %s is beyond its %d-bit field and reads as %s",
                                    n.Key.c_str(), n.Text.c_str(), n.Bits,
                                    n.Bits == 16 ? FormatMessage("0x%X", n.Stored).c_str()
                                                 : FormatMessage("%u", n.Stored).c_str()));
    if (n.Key == "ModuleTotalNumber" && n.Read && n.Stored > MaxModules)
      out.Add(n.Line, FormatMessage("ModuleTotalNumber %u is above %d: only [Module_1] to "
                                    "[Module_%d] are read",
                                    n.Stored, MaxModules, MaxModules));
    if (n.Key == "HubNum" && n.Read && n.Stored == 0)
      out.Add(n.Line,
              FormatMessage("%s has HubNum 0: it can never match a hub", n.Section.c_str()));
  }
}

} // namespace

void AddFindings(const SettingsFile& file, const SettingsTrace& trace, Plan& plan) {
  Collector out{plan.Findings, {}};
  if (file.Opened) {
    WalkPieces(file, trace, out);
    SplitHeaders(file, out);
    ValuesAndNumbers(trace, out);
  }
  ImagesOfNoKind(plan);
}

} // namespace checker
