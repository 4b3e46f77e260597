// Findings on Setting.ini and on the images of Binfile: what the program
// never reads as it is written, and images that no hub can take. Built on
// the pieces the settings reader read and on what it told its observer,
// never on a grammar of our own. The repeats of one kind are grouped, so
// that a hostile file still gives a findings list one can read.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "checker/Findings.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "firmware/ImageLayout.h"
#include "platform/Platform.h"

namespace checker {

namespace {

// Whether kept already holds an entry of section and key among those of one
// line (at: their indexes in kept); when not, at gains the index that the
// entry the caller adds next takes.
template <class Entry>
bool KeptBefore(std::vector<size_t>& at, const std::vector<Entry>& kept, const char* section,
                const char* key) {
  for (size_t k : at)
    if (kept[k].Key == key && kept[k].Section == section) return true;
  at.push_back(kept.size());
  return false;
}

} // namespace

void SettingsTrace::Answered(const IniAnswer& answer) {
  const char* section = answer.Section ? answer.Section : "";
  const char* key = answer.Key ? answer.Key : "";
  if (KeptBefore(answersAt_[answer.Line], Answers, section, key)) return;
  Answers.push_back({section, key, answer.Line, answer.Cut});
}

void SettingsTrace::NumberRead(const IniNumberRead& number) {
  const char* section = number.Section ? number.Section : "";
  const char* key = number.Key ? number.Key : "";
  if (KeptBefore(numbersAt_[number.Line], Numbers, section, key)) return;
  Numbers.push_back({section, key, number.Line, number.Bits, number.Read, number.Fits,
                     number.Stored,
                     number.Text ? std::string(number.Text, number.Length) : std::string()});
}

bool SettingsTrace::LineAnswered(const std::string& section, uint32_t line) const {
  auto at = answersAt_.find(line);
  if (at == answersAt_.end()) return false;
  return std::any_of(at->second.begin(), at->second.end(),
                     [&](size_t k) { return Answers[k].Section == section; });
}

std::vector<std::string> SettingsTrace::KeysAt(const std::string& section, uint32_t line) const {
  std::vector<std::string> keys;
  auto at = answersAt_.find(line);
  if (at == answersAt_.end()) return keys;
  for (size_t k : at->second)
    if (Answers[k].Section == section && !Answers[k].Key.empty()) keys.push_back(Answers[k].Key);
  return keys;
}

const SettingsTrace::Number* SettingsTrace::NumberAt(const std::string& section, const char* key,
                                                     uint32_t line) const {
  auto at = numbersAt_.find(line);
  if (at == numbersAt_.end()) return nullptr;
  for (size_t k : at->second)
    if (Numbers[k].Section == section && Numbers[k].Key == key) return &Numbers[k];
  return nullptr;
}

namespace {

// The images that a run of this station reads (the plan's catalogue holds
// each image that the update's and the image version report's choices
// looked at) whose header word is of no kind: no hub can take them, except
// a 5A3C:0457/0458 hub whose target header is that very word. An image that
// no run reads is not opened: Binfile may hold any number of them.
void ImagesOfNoKind(ImageCatalogue& images, Plan& plan) {
  const size_t folder = std::strlen(BinFileFolder);
  std::unordered_map<uint16_t, size_t> byHeader; // the first image of each header word
  for (const auto& [path, fields] : images.LookedUp()) {
    if (!fields || path.compare(0, folder, BinFileFolder) != 0) continue;
    uint16_t fwHeader = fields->FWHeader();
    if (imagelayout::IsImageKind(fwHeader)) continue;
    auto [first, added] = byHeader.try_emplace(fwHeader, plan.Findings.size());
    if (!added) {
      ++plan.Findings[first->second].More; // the images of one header word are grouped
      continue;
    }
    // MakeImagePath puts a separator of its own after the folder.
    size_t name = std::min(path.find_first_not_of('\\', folder), path.size());
    plan.Findings.push_back({std::string("Binfile\\") + path.substr(name), 0,
                             FormatMessage("header word %04X is of no image kind: only a "
                                           "5A3C:0457 or 5A3C:0458 hub whose target header is "
                                           "%04X takes it",
                                           fwHeader, fwHeader),
                             "imageOfNoKind"});
  }
}

constexpr const char* TargetSections[] = {"[TargetID_U2]", "[TargetID_U3]"};
constexpr const char* MiscSection = "[Misc]";

bool IsTargetSection(const std::string& header) {
  return header == TargetSections[0] || header == TargetSections[1];
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

bool OnlyBlanks(const char* text) {
  while (IsBlank(*text))
    ++text;
  return *text == '\0';
}

// A line that looks like a section header: '[' first (after blanks), ']' later, no '='.
bool LooksLikeHeader(const char* text) {
  std::string t = Trim(text);
  return !t.empty() && t[0] == '[' && t.find(']') != std::string::npos &&
         t.find('=') == std::string::npos;
}

// A line that other files would take as a comment: ';', '#' or "//" first
// (after blanks). Setting.ini has no comments.
bool LooksLikeComment(const char* text) {
  while (IsBlank(*text))
    ++text;
  return *text == ';' || *text == '#' || (text[0] == '/' && text[1] == '/');
}

// A count as the text gives it: 282000 as "282,000".
std::string Count(long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0 && digits[k - 1] != '-') out += ',';
    out += digits[k];
  }
  return out;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t k = 0; k < names.size(); ++k)
    out += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return out;
}

// The findings on Setting.ini as they are made, each message's lines
// grouped as they come: 300,000 lines before the first section make one
// finding, not 300,000.
class Collector {
public:
  void Add(const char* kind, uint32_t line, const std::string& message) {
    std::string key = std::string(kind) + '\n' + message;
    auto [at, added] = byMessage_.try_emplace(std::move(key), groups_.size());
    if (added) groups_.push_back({kind, message, line, line, 0});
    const size_t g = at->second;
    if (!seen_.insert((static_cast<uint64_t>(g) << 32) | line).second) return;
    Group& group = groups_[g];
    ++group.Count;
    group.First = std::min(group.First, line);
    group.Last = std::max(group.Last, line);
  }

  void Into(std::vector<Finding>& out) const {
    for (const Group& g : groups_)
      out.push_back({SettingFileName, static_cast<int>(g.First), g.Message, g.Kind, g.Count - 1,
                     g.Count > 1 ? static_cast<int>(g.Last) : 0});
  }

private:
  struct Group {
    std::string Kind;
    std::string Message;
    uint32_t First = 0;
    uint32_t Last = 0;
    int Count = 0;
  };
  std::vector<Group> groups_;
  std::unordered_map<std::string, size_t> byMessage_; // kind '\n' message -> group
  std::unordered_set<uint64_t> seen_;                 // group << 32 | line
};

// A [Misc] line that main reads itself (LoadMsgSetting) before any flow
// runs: its key and the number it reads.
struct MainLine {
  uint32_t Line = 0;
  IniNumberScan Number;
};

// What the findings look up, gathered once from the trace and the walk.
struct Facts {
  const SettingsFile& File;
  const SettingsTrace& Trace;
  std::unordered_map<std::string, uint32_t> FirstAnswer;  // section '\n' key -> first line
  std::vector<uint32_t> TargetLines;                      // in the order the table is loaded
  std::unordered_map<uint32_t, size_t> TargetIndex;       // line -> place in TargetLines
  std::map<std::string, std::vector<MainLine>> MainLines; // "ReturnLog", "FunctionType"

  Facts(const SettingsFile& file, const SettingsTrace& trace) : File(file), Trace(trace) {
    for (const SettingsTrace::Answer& a : trace.Answers) {
      auto [at, added] = FirstAnswer.try_emplace(a.Section + '\n' + a.Key, a.Line);
      if (!added) at->second = std::min(at->second, a.Line);
    }
    for (const SettingsTrace::Number& n : trace.Numbers)
      if (n.Key == "TargetId" && IsTargetSection(n.Section) &&
          TargetIndex.try_emplace(n.Line, TargetLines.size()).second)
        TargetLines.push_back(n.Line);
  }

  // The line that first answered key in section, 0 when none did.
  uint32_t AnsweredAt(const std::string& section, const std::string& key) const {
    auto at = FirstAnswer.find(section + '\n' + key);
    return at == FirstAnswer.end() ? 0 : at->second;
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

constexpr const char* MainKeys[] = {"ReturnLog", "FunctionType"};

// A key line of a known section that no lookup applied.
void UnreadKey(const Facts& facts, const std::string& section, const char* text, uint32_t line,
               Collector& out) {
  const char* equal = std::strchr(text, '=');
  std::string key = Trim(std::string(text, static_cast<size_t>(equal - text)));
  if (!key.empty()) {
    uint32_t first = facts.AnsweredAt(section, key);
    if (first != 0) {
      out.Add("shadowedKey", line,
              FormatMessage("%s is never read: line %u holds the name %s first and answers it",
                            key.c_str(), first, key.c_str()));
      return;
    }
  }
  out.Add("unreadKey", line,
          FormatMessage("%s is never read: no loader asks for it in %s here",
                        key.empty() ? "this line" : key.c_str(), section.c_str()));
}

// A target line whose numbers are not both read: the numbers are kept from
// line to line, so it takes what the target line before it holds.
void TargetNumbersKept(const Facts& facts, const std::string& section, const char* text,
                       uint32_t line, Collector& out) {
  const SettingsTrace::Number* id = facts.Trace.NumberAt(section, "TargetId", line);
  const SettingsTrace::Number* header = facts.Trace.NumberAt(section, "TarHeader", line);
  if (!id || !header || (id->Read && header->Read)) return;
  auto place = facts.TargetIndex.find(line);
  uint32_t before = place == facts.TargetIndex.end() || place->second == 0
                        ? 0
                        : facts.TargetLines[place->second - 1];
  std::string reads = FormatMessage("%08X=%04X", static_cast<unsigned>(id->Stored),
                                    static_cast<unsigned>(header->Stored & 0xFFFFu));
  if (!id->Read) {
    out.Add("targetNumbersKept", line,
            before != 0
                ? FormatMessage("no hexadecimal ID starts this target line, so neither number is "
                                "read: the numbers are kept from line to line, and it reads as %s, "
                                "the entry of the target line before it (line %u)",
                                reads.c_str(), before)
                : FormatMessage("no hexadecimal ID starts this target line, so neither number is "
                                "read: it reads as %s, since it is the first target line",
                                reads.c_str()));
    return;
  }
  // The reader's own scan says where it stopped.
  uint32_t targetId = 0;
  uint32_t targetHeader = 0;
  IniNumberScan idScan;
  IniNumberScan headerScan;
  ScanTargetNumbers(text, targetId, targetHeader, idScan, headerScan);
  std::string why;
  if (idScan.Read && *idScan.End != '=')
    why = IsBlank(*idScan.End) ? "a blank stands between the ID and '='"
                               : FormatMessage("'%c' follows the ID where '=' must", *idScan.End);
  else
    why = "no hexadecimal header follows '='";
  std::string from =
      before != 0 ? FormatMessage("the header of the target line before it (line %u)", before)
                  : std::string("the header 0000, since it is the first target line");
  out.Add("targetNumbersKept", line,
          FormatMessage("%s, so the header is not read: the numbers are kept from line to line, "
                        "and this line reads as %s, with %s",
                        why.c_str(), reads.c_str(), from.c_str()));
}

// A key line meant as a comment that a loader (or main) applies.
void CommentRead(const Facts& facts, const std::string& section, const char* text, uint32_t line,
                 Collector& out) {
  if (IsTargetSection(section)) {
    const SettingsTrace::Number* id = facts.Trace.NumberAt(section, "TargetId", line);
    const SettingsTrace::Number* header = facts.Trace.NumberAt(section, "TarHeader", line);
    if (!id || !header) return;
    out.Add("commentRead", line,
            FormatMessage("this line is read: Setting.ini has no comments, and it adds the entry "
                          "%08X=%04X to the target table",
                          static_cast<unsigned>(id->Stored),
                          static_cast<unsigned>(header->Stored & 0xFFFFu)));
    return;
  }
  std::vector<std::string> keys = facts.Trace.KeysAt(section, line);
  if (section == MiscSection)
    for (const char* key : MainKeys)
      if (std::strstr(text, key)) keys.emplace_back(key);
  if (keys.empty()) return; // read by no one: the unread-key finding says so
  out.Add("commentRead", line,
          FormatMessage("this line is read: Setting.ini has no comments, and it sets %s",
                        JoinNames(keys).c_str()));
}

// A later piece holding a known section's header text again.
const std::string* RepeatedHeader(const SettingsFile& file, const char* text, size_t piece) {
  for (const auto& [header, section] : file.Sections)
    if (section.Header != NoPiece && section.Header < piece && std::strstr(text, header.c_str()))
      return &header;
  return nullptr;
}

const std::string* KnownHeaderOf(const SettingsFile& file, size_t piece) {
  for (const auto& [header, section] : file.Sections)
    if (section.Header == piece) return &header;
  return nullptr;
}

// A key line of a known section.
void KnownKeyLine(Facts& facts, Walk& w, const char* text, uint32_t line, Collector& out) {
  if (IsTargetSection(w.Section)) {
    if (++w.Targets > MaxTargetIds) {
      if (!w.SurplusSaid) {
        w.SurplusSaid = true;
        out.Add("moreThan100Targets", line,
                FormatMessage("more than %d target lines: this one and every later one are not "
                              "used",
                              MaxTargetIds));
      }
      return;
    }
    if (LooksLikeComment(text)) CommentRead(facts, w.Section, text, line, out);
    TargetNumbersKept(facts, w.Section, text, line, out);
    return;
  }
  bool byMain = false;
  if (w.Section == MiscSection) {
    // main reads ReturnLog and FunctionType before any flow runs
    // (LoadMsgSetting); the checker does not, since ReturnLog would switch
    // the debug log on.
    for (const char* key : MainKeys) {
      if (!std::strstr(text, key)) continue;
      byMain = true;
      facts.MainLines[key].push_back({line, ScanIniDecimal(IniValueText(text))});
    }
  }
  if (LooksLikeComment(text)) CommentRead(facts, w.Section, text, line, out);
  if (!byMain && !facts.Trace.LineAnswered(w.Section, line))
    UnreadKey(facts, w.Section, text, line, out);
}

void WalkPieces(Facts& facts, Collector& out) {
  const SettingsFile& file = facts.File;
  Walk w;
  for (size_t p = 0; p < file.Pieces.size(); ++p) {
    const char* text = IniPieceText(file, p);
    uint32_t line = LineOf(file, p);
    if (const std::string* header = KnownHeaderOf(file, p)) {
      if (LooksLikeComment(text))
        out.Add("commentRead", line,
                FormatMessage("this line is read: Setting.ini has no comments, and it holds %s, "
                              "so the section starts here",
                              header->c_str()));
      w = Walk{Region::Known, *header, line, text, w.Targets, w.SurplusSaid};
      continue;
    }
    if (std::strchr(text, '[')) {
      if (const std::string* again = RepeatedHeader(file, text, p)) {
        out.Add("secondSection", line,
                FormatMessage("a second %s section: only the first, at line %u, is read",
                              again->c_str(), LineOf(file, file.Sections.at(*again).Header)));
        w = Walk{Region::Duplicate, *again, line, text, w.Targets, w.SurplusSaid};
      } else if (w.Where == Region::Known && !LooksLikeHeader(text)) {
        out.Add("earlyEnd", line,
                FormatMessage("this line holds '[' and so ends %s (line %u) early: it is not "
                              "applied, nor is any key line below it in the section",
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
      if (!OnlyBlanks(text))
        out.Add("textBeforeFirstSection", line, "text before the first section is never read");
      break;
    case Region::Known:
      if (keyLine) KnownKeyLine(facts, w, text, line, out);
      break;
    case Region::AfterEarlyEnd:
      if (keyLine)
        out.Add("afterEarlyEnd", line,
                FormatMessage("never read: line %u ended %s early", w.Since, w.Section.c_str()));
      break;
    case Region::Duplicate:
      if (keyLine)
        out.Add("inSecondSection", line,
                FormatMessage("never read: it is in the second %s section (line %u)",
                              w.Section.c_str(), w.Since));
      break;
    case Region::Unknown:
      if (keyLine)
        out.Add("unknownSection", line,
                FormatMessage("never read: \"%s\" (line %u) is no section the program reads",
                              w.SinceText.c_str(), w.Since));
      break;
    }
  }
}

// One line of [Misc] that sets a key, as the lines are applied in order.
struct MiscSetter {
  uint32_t Line = 0;
  bool Read = true;    // the line gives the key a value (false: no digit, the key keeps its own)
  uint32_t Value = 0;  // that value, for a number
  bool Resets = false; // a ModuleType line, which sets ModuleTotalNumber to 1
};

// The settings of one [Misc] key given on more than one line: [Misc] is
// applied line by line, so the last line that gives it a value decides.
void MiscKeyLines(const std::string& key, const std::vector<MiscSetter>& setters, bool number,
                  Collector& out) {
  const MiscSetter* decides = nullptr;
  for (const MiscSetter& s : setters)
    if (s.Read) decides = &s;
  for (const MiscSetter& s : setters) {
    if (&s == decides || s.Resets) continue;
    std::string value = number && decides
                            ? FormatMessage(", as %d", static_cast<int>(decides->Value))
                            : std::string();
    if (!decides) {
      out.Add("miscKeyLines", s.Line,
              FormatMessage("%s is given on more than one line of [Misc], and none of them holds "
                            "a number: %s keeps its default",
                            key.c_str(), key.c_str()));
    } else if (decides->Resets) {
      out.Add("miscKeyLines", s.Line,
              FormatMessage("%s is set back to 1 at line %u: [Misc] is applied line by line, and "
                            "each ModuleType line sets ModuleTotalNumber to 1",
                            key.c_str(), decides->Line));
    } else if (decides->Line > s.Line) {
      out.Add("miscKeyLines", s.Line,
              FormatMessage("%s is set again at line %u: [Misc] is applied line by line, so the "
                            "program reads %s from line %u%s",
                            key.c_str(), decides->Line, key.c_str(), decides->Line, value.c_str()));
    } else {
      out.Add("miscKeyLines", s.Line,
              FormatMessage(
                  "%s is given again here without a number: [Misc] is applied line "
                  "by line, so %s keeps the value line %u gave it%s",
                  key.c_str(), key.c_str(), decides->Line,
                  number ? FormatMessage(" (%d)", static_cast<int>(decides->Value)).c_str() : ""));
    }
  }
}

// ReturnLog given on more than one line: every line is applied, and any
// that reads nonzero switches the debug log on; none switches it off.
void ReturnLogLines(const std::vector<MainLine>& lines, Collector& out) {
  const MainLine* on = nullptr;
  for (const MainLine& l : lines)
    if (!on && l.Number.Read && l.Number.Value != 0) on = &l;
  const MainLine& decides = on ? *on : lines.back();
  for (const MainLine& l : lines) {
    if (&l == &decides) continue;
    out.Add("miscKeyLines", l.Line,
            on ? FormatMessage("ReturnLog is given on more than one line of [Misc]: each is "
                               "applied, and line %u switches the debug log on; no ReturnLog "
                               "line switches it off",
                               on->Line)
               : FormatMessage("ReturnLog is given on more than one line of [Misc]: each is "
                               "applied, none reads nonzero, and the debug log stays off (line "
                               "%u is the last)",
                               decides.Line));
  }
}

// Every [Misc] key given on more than one line, and the line the program
// reads it from. (Elsewhere the first line that holds a key's name answers
// it, which the unread-key findings say.)
void MiscLaterLines(const Facts& facts, Collector& out) {
  std::map<std::string, std::vector<MiscSetter>> setters;
  for (const SettingsTrace::Answer& a : facts.Trace.Answers) {
    if (a.Section != MiscSection || a.Key.empty()) continue;
    MiscSetter s{a.Line};
    if (const SettingsTrace::Number* n = facts.Trace.NumberAt(a.Section, a.Key.c_str(), a.Line)) {
      s.Read = n->Read;
      s.Value = n->Stored;
    }
    setters[a.Key].push_back(s);
    if (a.Key == "ModuleType") setters["ModuleTotalNumber"].push_back({a.Line, true, 1, true});
  }
  auto byLine = [](const MiscSetter& x, const MiscSetter& y) {
    return x.Line != y.Line ? x.Line < y.Line : x.Resets && !y.Resets;
  };
  for (auto& [key, lines] : setters) {
    std::stable_sort(lines.begin(), lines.end(), byLine);
    size_t own = static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [](const MiscSetter& s) { return !s.Resets; }));
    // ModuleTotalNumber's own line and a later ModuleType line count as two.
    if (own >= 2 || (own == 1 && lines.back().Resets))
      MiscKeyLines(key, lines, key != "WantUpdateHUBName", out);
  }
  for (const auto& [key, lines] : facts.MainLines) {
    if (lines.size() < 2) continue;
    if (key == "ReturnLog") {
      ReturnLogLines(lines, out);
      continue;
    }
    std::vector<MiscSetter> set;
    for (const MainLine& l : lines)
      set.push_back({l.Line, l.Number.Read, l.Number.Value, false});
    MiscKeyLines(key, set, true, out);
  }
}

// Lone CRs inside a line: text mode ends a line only at LF, so CR-only line
// ends join what an editor shows as lines into one.
void LineEnds(const SettingsFile& file, Collector& out) {
  const size_t count = file.Pieces.size();
  const bool wholeFile = count > 0 && file.Pieces.back().Line == 1;
  for (size_t p = 0; p < count;) {
    uint32_t line = file.Pieces[p].Line;
    size_t crs = 0;
    bool endsWithCr = false;
    for (; p < count && file.Pieces[p].Line == line; ++p) {
      const char* text = IniPieceText(file, p);
      for (const char* c = std::strchr(text, '\r'); c; c = std::strchr(c + 1, '\r'))
        ++crs;
      size_t length = std::strlen(text);
      endsWithCr = length > 0 && text[length - 1] == '\r';
    }
    if (endsWithCr) --crs; // a CR that ends the line (CR CR LF) joins nothing
    if (crs == 0) continue;
    out.Add("crLineEnds", line,
            FormatMessage("CR-only line ends: a line ends only at LF (CR LF or LF alone), so the "
                          "%s lines that an editor shows here, ended by CR alone, read as one%s",
                          Count(static_cast<long long>(crs) + 1).c_str(),
                          wholeFile ? ": the whole file reads as one line" : ""));
  }
}

// A known section whose header no single piece holds, because a line's cut
// at 199 characters splits it. Only a line of several pieces can.
void SplitHeaders(const SettingsFile& file, Collector& out) {
  std::vector<const std::string*> missing;
  for (const auto& [header, section] : file.Sections)
    if (section.Header == NoPiece) missing.push_back(&header);
  if (missing.empty()) return;
  std::map<uint32_t, std::string> lines;
  for (size_t p = 0; p < file.Pieces.size(); ++p) {
    bool cut = file.Pieces[p].Cut ||
               (p > 0 && file.Pieces[p - 1].Cut && file.Pieces[p - 1].Line == file.Pieces[p].Line);
    if (cut) lines[LineOf(file, p)] += IniPieceText(file, p);
  }
  for (const std::string* header : missing) {
    for (const auto& [line, text] : lines) {
      if (text.find(*header) == std::string::npos) continue;
      out.Add("headerCut", line,
              FormatMessage("%s lies across the cut of this line at 199 characters: the header is "
                            "never found",
                            header->c_str()));
      break;
    }
  }
}

void ValuesAndNumbers(const SettingsTrace& trace, Collector& out) {
  for (const SettingsTrace::Answer& a : trace.Answers)
    if (a.Cut)
      out.Add("valueCut", a.Line,
              FormatMessage("the value %sis cut at 199 characters: the rest of the line is read "
                            "as a line of its own",
                            a.Key.empty() ? "" : ("of " + a.Key + " ").c_str()));
  for (const SettingsTrace::Number& n : trace.Numbers) {
    if (n.Read && !n.Fits)
      out.Add("numberBeyondField", n.Line,
              FormatMessage("%s %s is beyond its %d-bit field and reads as %s", n.Key.c_str(),
                            n.Text.c_str(), n.Bits,
                            n.Bits == 16 ? FormatMessage("0x%X", n.Stored).c_str()
                                         : FormatMessage("%u", n.Stored).c_str()));
    if (n.Key == "ModuleTotalNumber" && n.Read && n.Stored > MaxModules)
      out.Add("moduleTotalAbove4", n.Line,
              FormatMessage("ModuleTotalNumber %u is above %d: only [Module_1] to [Module_%d] "
                            "are read",
                            n.Stored, MaxModules, MaxModules));
    if (n.Key == "HubNum" && n.Read && n.Stored == 0)
      out.Add("hubNumZero", n.Line,
              FormatMessage("%s has HubNum 0: it can never match a hub", n.Section.c_str()));
  }
}

// Setting.ini first, then the images by name; each file by line.
bool FindingBefore(const Finding& a, const Finding& b) {
  bool aSettings = a.File == SettingFileName, bSettings = b.File == SettingFileName;
  if (aSettings != bSettings) return aSettings;
  if (a.File != b.File) return a.File < b.File;
  return a.Line < b.Line;
}

// At most this many findings of one kind are listed, each with its own
// message; the rest of the kind are grouped into one more.
constexpr int ListedPerKind = 10;

// other grouped into into.
void Absorb(Finding& into, const Finding& other) {
  into.More += 1 + other.More;
  int last = std::max(other.Line, other.LastLine);
  if (into.Line > 0 && last > std::max(into.Line, into.LastLine)) into.LastLine = last;
}

} // namespace

void AddFindings(const SettingsFile& file, const SettingsTrace& trace, ImageCatalogue& images,
                 Plan& plan) {
  if (file.Opened) {
    Facts facts(file, trace);
    Collector out;
    LineEnds(file, out);
    WalkPieces(facts, out);
    MiscLaterLines(facts, out);
    SplitHeaders(file, out);
    ValuesAndNumbers(trace, out);
    out.Into(plan.Findings);
  }
  ImagesOfNoKind(images, plan);
}

void GroupFindings(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), FindingBefore);
  std::vector<Finding> grouped;
  std::unordered_map<std::string, size_t> byMessage; // scope '\n' message -> grouped
  std::unordered_map<std::string, int> listed;       // scope -> findings listed
  std::unordered_map<std::string, size_t> rest;      // scope -> the one that holds the rest
  for (Finding& f : findings) {
    std::string scope = (f.File == SettingFileName ? "ini\n" : "image\n") + f.Kind;
    std::string message = scope + '\n' + f.Message;
    if (auto same = byMessage.find(message); same != byMessage.end()) {
      Absorb(grouped[same->second], f);
      continue;
    }
    if (auto more = rest.find(scope); more != rest.end()) {
      Absorb(grouped[more->second], f);
      continue;
    }
    if (++listed[scope] > ListedPerKind)
      rest.emplace(scope, grouped.size());
    else
      byMessage.emplace(std::move(message), grouped.size());
    grouped.push_back(std::move(f));
  }
  findings = std::move(grouped);
}

std::string FindingLine(const Finding& f) {
  std::string line = f.Line > 0 ? FormatMessage("%s:%d: warning: ", f.File.c_str(), f.Line)
                                : f.File + ": warning: ";
  line += f.Message;
  if (f.More > 0) {
    // Lines of Setting.ini, images of Binfile; the competing-images finding
    // is one per hub.
    std::string unit = f.File == SettingFileName     ? "line"
                       : f.Kind == "imagesFitOneHub" ? "finding"
                                                     : "image";
    line += " (and " + Count(f.More) + " more " + unit + (f.More == 1 ? "" : "s") + " like it";
    if (f.LastLine > f.Line) line += FormatMessage(", to line %d", f.LastLine);
    line += ")";
  }
  return line;
}

} // namespace checker
