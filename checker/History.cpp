// The station's record read back, one line at a time. Each line is parsed
// by a scanner of its own that keeps only the members the readers use (the
// common ones, and one level into image, position and resultFile), so that
// no document is built per line; the runs are followed while they are open
// and summed up when they close.
#include "checker/History.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "history/Names.h"
#include "platform/FileTree.h"
#include "platform/Platform.h"

namespace checker {

namespace {

// A member's value as read; Kind None when the line did not hold it.
struct Value {
  enum class Kind : uint8_t { None, Null, Bool, Int, Text, Other } Type = Kind::None;
  long long Int = 0;
  bool Bool = false;
  std::string Text;
  bool IsInt() const { return Type == Kind::Int; }
  bool IsText() const { return Type == Kind::Text; }
  bool IsBool() const { return Type == Kind::Bool; }
};

// The members the readers use.
struct Line {
  Value Schema, Record, Run, Time, Mode, Status, Ms, Hub, VidPid, Result, Success, Share,
      VersionBefore, Decision, Action, By;
  Value ImagePath, ImageSize, ImageSha256, ChainEntry, Module, ResultName, ResultSha256;
};

// A line's hub number; 0 when it holds none, never beyond an int.
int HubNumber(const Line& line) {
  return line.Hub.IsInt() ? static_cast<int>(std::clamp<long long>(line.Hub.Int, 0, INT_MAX)) : 0;
}

Value* Slot(Line& line, const std::string& top, const std::string& sub) {
  if (sub.empty()) {
    struct Named {
      const char* Name;
      Value Line::*Member;
    };
    static const Named named[] = {
        {"schema", &Line::Schema},
        {"record", &Line::Record},
        {"run", &Line::Run},
        {"time", &Line::Time},
        {"mode", &Line::Mode},
        {"status", &Line::Status},
        {"ms", &Line::Ms},
        {"hub", &Line::Hub},
        {"vidPid", &Line::VidPid},
        {"result", &Line::Result},
        {"success", &Line::Success},
        {"share", &Line::Share},
        {"versionBefore", &Line::VersionBefore},
        {"decision", &Line::Decision},
        {"action", &Line::Action},
        {"by", &Line::By},
    };
    for (const Named& n : named)
      if (top == n.Name) return &(line.*(n.Member));
    return nullptr;
  }
  if (top == "image") {
    if (sub == "path") return &line.ImagePath;
    if (sub == "size") return &line.ImageSize;
    if (sub == "sha256") return &line.ImageSha256;
  } else if (top == "position") {
    if (sub == "chainEntry") return &line.ChainEntry;
    if (sub == "module") return &line.Module;
  } else if (top == "resultFile") {
    if (sub == "name") return &line.ResultName;
    if (sub == "sha256") return &line.ResultSha256;
  }
  return nullptr;
}

// A strict reader of one line's JSON text (RFC 8259: one object, nested
// at most MaxDepth deep) that keeps the scalars of the first two object
// levels that Slot names and builds nothing else: a record line costs one
// pass over its bytes.
class LineScanner {
public:
  LineScanner(const char* begin, const char* end, Line& line) : p_(begin), end_(end), line_(line) {}

  bool Scan() {
    SkipSpace();
    if (p_ == end_ || *p_ != '{') return false;
    if (!Object(1, true)) return false;
    SkipSpace();
    return p_ == end_;
  }

private:
  static constexpr int MaxDepth = 32;

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
      ++p_;
  }
  bool Take(char c) {
    SkipSpace();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // At '{'. keep: its members are the record's own (depth 1) or of one of
  // its objects (depth 2).
  bool Object(int depth, bool keep) {
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (p_ == end_ || *p_ != '"') return false;
      std::string* key = !keep ? nullptr : depth == 1 ? &top_ : &sub_;
      if (key) key->clear();
      if (!String(key) || !Take(':')) return false;
      Value* slot = !keep ? nullptr : depth == 1 ? Slot(line_, top_, "") : Slot(line_, top_, sub_);
      SkipSpace();
      if (!Element(depth, slot, keep && depth == 1)) return false;
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  // At '['.
  bool Array(int depth) {
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (!Element(depth, nullptr, false)) return false;
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  // One value; slot takes it when not null. inner: an object here holds kept members.
  bool Element(int depth, Value* slot, bool inner) {
    if (p_ == end_) return false;
    switch (*p_) {
    case '{':
      if (slot) slot->Type = Value::Kind::Other;
      return depth < MaxDepth && Object(depth + 1, inner);
    case '[':
      if (slot) slot->Type = Value::Kind::Other;
      return depth < MaxDepth && Array(depth + 1);
    case '"':
      if (!slot) return String(nullptr);
      slot->Type = Value::Kind::Text;
      slot->Text.clear();
      return String(&slot->Text);
    case 't':
      return Literal("true", slot, Value::Kind::Bool, true);
    case 'f':
      return Literal("false", slot, Value::Kind::Bool, false);
    case 'n':
      return Literal("null", slot, Value::Kind::Null, false);
    default:
      return Number(slot);
    }
  }

  bool Literal(const char* word, Value* slot, Value::Kind kind, bool value) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    if (slot) {
      slot->Type = kind;
      slot->Bool = value;
    }
    return true;
  }

  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  bool Number(Value* slot) {
    bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !Digit(*p_)) return false;
    unsigned long long magnitude = 0;
    bool fits = true;
    if (*p_ == '0') {
      ++p_;
    } else {
      for (; p_ < end_ && Digit(*p_); ++p_) {
        auto d = static_cast<unsigned long long>(*p_ - '0');
        if (magnitude > (static_cast<unsigned long long>(LLONG_MAX) - d) / 10) fits = false;
        if (fits) magnitude = magnitude * 10 + d;
      }
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !Digit(*p_)) return false;
      while (p_ < end_ && Digit(*p_))
        ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !Digit(*p_)) return false;
      while (p_ < end_ && Digit(*p_))
        ++p_;
    }
    if (!slot) return true;
    if (!integer || !fits) {
      slot->Type = Value::Kind::Other;
      return true;
    }
    slot->Type = Value::Kind::Int;
    slot->Int = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u".
  bool Hex4(unsigned& code) {
    if (end_ - p_ < 4) return false;
    code = 0;
    for (int k = 0; k < 4; ++k) {
      int d = HexDigit(*p_++);
      if (d < 0) return false;
      code = code * 16 + static_cast<unsigned>(d);
    }
    return true;
  }

  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool Escape(std::string* out) {
    if (p_ == end_) return false;
    char c = *p_++;
    char plain = 0;
    switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u': {
      unsigned code = 0;
      if (!Hex4(code)) return false;
      if (code >= 0xDC00 && code <= 0xDFFF) return false;
      if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low = 0;
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        p_ += 2;
        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      if (out) Utf8(code, *out);
      return true;
    }
    default:
      return false;
    }
    if (out) *out += plain;
    return true;
  }

  // At '"'; the text, unescaped, appended to out when not null.
  bool String(std::string* out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20)
        ++p_;
      if (out) out->append(run, p_);
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\') return false; // a control character
      ++p_;
      if (!Escape(out)) return false;
    }
  }

  const char* p_;
  const char* end_;
  Line& line_;
  std::string top_, sub_;
};

std::string TextOf(const Value& v) { return v.IsText() ? v.Text : ""; }

std::string PositionText(const Line& line) {
  if (line.ChainEntry.IsInt()) return "chain entry " + std::to_string(line.ChainEntry.Int);
  if (line.Module.IsInt()) return "module " + std::to_string(line.Module.Int);
  return "";
}

bool IsOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (word == w) return true;
  return false;
}

} // namespace

const char* AttemptOutcome(const WriteAttempt& attempt) {
  if (!attempt.Completed) return "interrupted";
  return attempt.Success ? "written" : "failed";
}

bool UpdateMode(const std::string& mode) {
  return mode == history::mode::Update || mode == history::mode::Interactive;
}

std::vector<WriteAttempt> History::PendingInterrupted() const {
  std::vector<WriteAttempt> all;
  for (const HubPosition& p : Positions)
    all.insert(all.end(), p.Pending.begin(), p.Pending.end());
  std::stable_sort(all.begin(), all.end(), [](const WriteAttempt& a, const WriteAttempt& b) {
    return a.Run < b.Run || (a.Run == b.Run && a.Time < b.Time);
  });
  return all;
}

const HubPosition* History::PositionOf(int hub, const std::string& vidPid) const {
  for (const HubPosition& p : Positions)
    if (p.Hub == hub && p.VidPid == vidPid) return &p;
  return nullptr;
}

struct HistoryReader::State {
  struct OpenRun {
    RunSummary Sum;
    std::vector<WriteAttempt> Writing;        // written records still awaited
    std::map<int, std::string> PositionByHub; // from the run's hub records
  };

  HistoryOptions Options;
  History Whole;
  std::vector<OpenRun> Open; // in the order opened
  std::map<std::pair<int, std::string>, size_t> PositionAt;
  RecordFileRead* File = nullptr;
  std::string Partial;       // the start of a line whose "\n" has not come yet
  bool SkippingLong = false; // within a line already too long

  HubPosition* PositionFor(int hub, const std::string& vidPid) {
    auto key = std::make_pair(hub, vidPid);
    auto it = PositionAt.find(key);
    if (it != PositionAt.end()) return &Whole.Positions[it->second];
    if (Whole.Positions.size() >= MaxHubPositions) return nullptr;
    PositionAt[key] = Whole.Positions.size();
    HubPosition p;
    p.Hub = hub;
    p.VidPid = vidPid;
    Whole.Positions.push_back(p);
    return &Whole.Positions.back();
  }

  OpenRun& RunFor(long long run, const std::string& time) {
    for (OpenRun& r : Open)
      if (r.Sum.Run == run) return r;
    if (Open.size() >= MaxOpenRuns) Close(0);
    OpenRun r;
    r.Sum.Run = run;
    r.Sum.Time = time;
    Open.push_back(std::move(r));
    return Open.back();
  }

  void Finish(RunSummary& run, WriteAttempt& a) {
    HubPosition* p = PositionFor(a.Hub, a.VidPid);
    if (!p) {
      ++Whole.Figures.PositionsLeftOut;
    } else {
      ++p->Attempts;
      a.Attempt = static_cast<int>(std::min<long long>(p->SinceSuccess + 1, INT_MAX));
      if (!a.Position.empty()) p->Position = a.Position;
      if (a.Position.empty()) a.Position = p->Position;
    }
    HistoryFigures& f = Whole.Figures;
    if (a.Completed && a.Success) {
      ++f.WritesSucceeded;
      ++run.Written;
      if (p) {
        if (p->SinceSuccess == 0) ++f.WritesAtFirstTry;
        if (!p->Holds || p->HoldsBy.Run <= a.Run) {
          p->Holds = true;
          p->HoldsBy = a;
        }
        p->SinceSuccess = 0;
        long long at = a.Run;
        p->Pending.erase(std::remove_if(p->Pending.begin(), p->Pending.end(),
                                        [at](const WriteAttempt& w) { return w.Run <= at; }),
                         p->Pending.end());
      }
    } else if (a.Completed) {
      ++f.WritesFailed;
      ++run.Failed;
      if (p) {
        ++p->Failures;
        ++p->SinceSuccess;
        if (p->FailuresByResult.count(a.Result) ||
            p->FailuresByResult.size() < MaxResultsPerPosition)
          ++p->FailuresByResult[a.Result];
        else
          ++p->OtherResults;
      }
    } else {
      ++f.InterruptedWrites;
      ++run.Failed;
      if (p) {
        ++p->Interrupted;
        ++p->SinceSuccess;
        if (!(p->Holds && p->HoldsBy.Run > a.Run)) {
          if (p->Pending.size() >= MaxPendingPerPosition) p->Pending.erase(p->Pending.begin());
          p->Pending.push_back(a);
        }
      }
    }
    if (p && (!p->HasLast || p->Last.Run <= a.Run)) {
      p->HasLast = true;
      p->Last = a;
    }
    if (run.Attempts.size() < MaxAttemptsPerRun) run.Attempts.push_back(a);
  }

  // Closes Open[at]: its awaited writes were interrupted.
  void Close(size_t at) {
    OpenRun r = std::move(Open[at]);
    Open.erase(Open.begin() + static_cast<std::ptrdiff_t>(at));
    for (WriteAttempt& a : r.Writing)
      Finish(r.Sum, a);
    RunSummary& s = r.Sum;
    HistoryFigures& f = Whole.Figures;
    ++f.Runs;
    if (UpdateMode(s.Mode)) {
      ++f.UpdateRuns;
      if (s.Ended && s.Status == 0) ++f.UpdateRunsEndedZero;
      if (s.Hubs > 0 && (!Whole.HasLastUpdate || Whole.LastUpdate.Run <= s.Run)) {
        Whole.HasLastUpdate = true;
        Whole.LastUpdate = s;
      }
    }
    if (!s.Ended) ++f.RunsCutOff;
    if (s.DriverInstalled && !s.DriverRemoved) ++f.DriverLeftBehind;
    if (Options.OnRun) Options.OnRun(s);
    if (Options.LastRuns == 0) return;
    if (Whole.Runs.size() >= Options.LastRuns) Whole.Runs.pop_front();
    Whole.Runs.push_back(std::move(s));
  }

  void Take(const Line& line) {
    const std::string kind = line.Record.Text;
    // Run ids are given under the machine lock: a run's start means the
    // runs before it are over, ended or cut off.
    if (kind == history::kind::Start) {
      for (size_t k = 0; k < Open.size();) {
        if (Open[k].Sum.Run < line.Run.Int)
          Close(k);
        else
          ++k;
      }
    }
    OpenRun& r = RunFor(line.Run.Int, TextOf(line.Time));
    RunSummary& s = r.Sum;
    if (kind == history::kind::Start) {
      s.Started = true;
      s.Time = TextOf(line.Time);
      s.Mode = TextOf(line.Mode);
    } else if (kind == history::kind::Hub) {
      HubSeen h;
      h.Hub = HubNumber(line);
      h.VidPid = TextOf(line.VidPid);
      h.Position = PositionText(line);
      h.Decision = TextOf(line.Decision);
      h.ImagePath = TextOf(line.ImagePath);
      h.Sha256 = TextOf(line.ImageSha256);
      ++s.Hubs;
      r.PositionByHub[h.Hub] = h.Position;
      if (UpdateMode(s.Mode)) {
        namespace d = history::decision;
        if (IsOneOf(h.Decision, {d::SameLevel, d::Newer, d::SkipImage, d::ShareSkip}))
          ++s.Unchanged;
        else if (IsOneOf(h.Decision, {d::NoImage, d::NotApproved, d::Refused}))
          ++s.Failed;
        if (HubPosition* p = PositionFor(h.Hub, h.VidPid))
          if (!h.Position.empty()) p->Position = h.Position;
      }
      if (s.HubsSeen.size() < MaxAttemptsPerRun) s.HubsSeen.push_back(h);
    } else if (kind == history::kind::Writing) {
      WriteAttempt a;
      a.Run = s.Run;
      a.RunTime = s.Started ? s.Time : "";
      a.Mode = s.Mode;
      a.Time = TextOf(line.Time);
      a.Hub = HubNumber(line);
      a.VidPid = TextOf(line.VidPid);
      auto pos = r.PositionByHub.find(a.Hub);
      if (pos != r.PositionByHub.end()) a.Position = pos->second;
      a.ImagePath = TextOf(line.ImagePath);
      if (line.ImageSize.IsInt()) a.ImageSize = line.ImageSize.Int;
      a.Sha256 = TextOf(line.ImageSha256);
      a.Share = line.Share.IsInt() && line.Share.Int != 0 ? 1 : 0;
      a.VersionBefore = TextOf(line.VersionBefore);
      ++Whole.Figures.WriteAttempts;
      // A second writing of the hub before the first one's written: the
      // first was cut.
      for (size_t k = 0; k < r.Writing.size(); ++k)
        if (r.Writing[k].Hub == a.Hub) {
          WriteAttempt cut = r.Writing[k];
          r.Writing.erase(r.Writing.begin() + static_cast<std::ptrdiff_t>(k));
          Finish(s, cut);
          break;
        }
      if (r.Writing.size() < MaxAttemptsPerRun) r.Writing.push_back(a);
    } else if (kind == history::kind::Written) {
      int hub = HubNumber(line);
      for (size_t k = 0; k < r.Writing.size(); ++k) {
        if (r.Writing[k].Hub != hub) continue;
        WriteAttempt a = r.Writing[k];
        r.Writing.erase(r.Writing.begin() + static_cast<std::ptrdiff_t>(k));
        a.Completed = true;
        a.Result = line.Result.IsInt() ? line.Result.Int : 0;
        a.Success = line.Success.IsBool() && line.Success.Bool;
        if (line.Ms.IsInt()) a.Ms = line.Ms.Int;
        Finish(s, a);
        break;
      }
    } else if (kind == history::kind::Driver) {
      std::string action = TextOf(line.Action);
      bool thisRun = line.By.IsText() && line.By.Text == history::driver::ThisRun;
      if (action == history::driver::Installed && thisRun) s.DriverInstalled = true;
      if (action == history::driver::Removed && thisRun) s.DriverRemoved = true;
      if (action == history::driver::Removed && line.By.IsInt()) {
        ++Whole.Figures.DriverLeftBehindRemoved;
      }
    } else if (kind == history::kind::End) {
      s.Ended = true;
      s.Status = line.Status.IsInt() ? line.Status.Int : 0;
      if (line.Ms.IsInt()) s.Ms = line.Ms.Int;
      s.ResultFile = TextOf(line.ResultName);
      s.ResultSha256 = TextOf(line.ResultSha256);
      for (size_t k = 0; k < Open.size(); ++k)
        if (&Open[k] == &r) {
          Close(k);
          break;
        }
    }
  }

  void ParseLine(const char* begin, const char* end) {
    if (end > begin && end[-1] == '\r') --end;
    if (begin == end) return;
    Line line;
    LineScanner scanner(begin, end, line);
    if (!scanner.Scan() || !line.Schema.IsInt() || line.Schema.Int != history::Schema ||
        !line.Record.IsText() || !line.Run.IsInt()) {
      ++File->PassedOver;
      return;
    }
    ++File->Lines;
    Take(line);
  }
};

HistoryReader::HistoryReader(const HistoryOptions& options) : state_(new State) {
  state_->Options = options;
}

HistoryReader::~HistoryReader() { delete state_; }

void HistoryReader::Begin(const std::string& name, bool present, bool readable) {
  RecordFileRead f;
  f.Name = name;
  f.Present = present;
  f.Readable = readable;
  state_->Whole.Files.push_back(f);
  state_->File = &state_->Whole.Files.back();
  state_->Partial.clear();
  state_->SkippingLong = false;
}

void HistoryReader::Feed(const char* data, size_t size) {
  State& s = *state_;
  s.File->Bytes += size;
  const char* at = data;
  const char* end = data + size;
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at));
    const char* stop = found ? static_cast<const char*>(found) : end;
    if (s.SkippingLong) {
      if (found) s.SkippingLong = false;
    } else if (s.Partial.size() + static_cast<size_t>(stop - at) > MaxRecordLineBytes) {
      ++s.File->TooLong;
      s.Partial.clear();
      s.SkippingLong = !found;
    } else if (!found) {
      s.Partial.append(at, stop);
    } else if (s.Partial.empty()) {
      s.ParseLine(at, stop);
    } else {
      s.Partial.append(at, stop);
      s.ParseLine(s.Partial.data(), s.Partial.data() + s.Partial.size());
      s.Partial.clear();
    }
    at = found ? stop + 1 : end;
  }
}

void HistoryReader::End() {
  State& s = *state_;
  // The last line without its "\n" is torn: the run writing it may not have
  // finished it, or was cut while it did.
  if (!s.Partial.empty()) ++s.File->PassedOver;
  s.Partial.clear();
  s.SkippingLong = false;
}

History HistoryReader::Finish() {
  State& s = *state_;
  while (!s.Open.empty())
    s.Close(0);
  s.File = nullptr;
  return std::move(s.Whole);
}

History ReadHistory(const HistoryOptions& options) {
  HistoryReader reader(options);
  for (const char* name : {history::OlderFileName, history::FileName}) {
    platform::EntryKind kind = platform::KindOf(name);
    std::FILE* file = kind == platform::EntryKind::None ? nullptr : platform::OpenDiskFile(name);
    reader.Begin(name, kind != platform::EntryKind::None, file != nullptr);
    if (file) {
      std::vector<char> block(size_t{1} << 16);
      size_t got = 0;
      while ((got = std::fread(block.data(), 1, block.size(), file)) > 0)
        reader.Feed(block.data(), got);
      // Read only: nothing is lost when the close fails.
      static_cast<void>(std::fclose(file));
    }
    reader.End();
  }
  return reader.Finish();
}

} // namespace checker
