// The station's record read back, one line at a time. Each line is parsed
// by a SAX handler that keeps only the members the readers use (the
// common ones, and one level into image, position and resultFile), so that
// no document is built per line; the runs are followed while they are open
// and summed up when they close.
#include "checker/History.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "history/Names.h"
#include "platform/FileTree.h"
#include "platform/Platform.h"

namespace checker {

namespace {

using Json = nlohmann::json;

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

// Keeps the scalars of the first two object levels that Slot names.
class LineHandler : public nlohmann::json_sax<Json> {
public:
  explicit LineHandler(Line& line) : line_(line) {}

  bool null() override { return Put(Value::Kind::Null); }
  bool boolean(bool value) override {
    Value* v = Target();
    if (v) {
      v->Type = Value::Kind::Bool;
      v->Bool = value;
    }
    return true;
  }
  bool number_integer(number_integer_t value) override { return PutInt(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(LLONG_MAX)) return Put(Value::Kind::Other);
    return PutInt(static_cast<long long>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return Put(Value::Kind::Other); }
  bool string(string_t& value) override {
    Value* v = Target();
    if (v) {
      v->Type = Value::Kind::Text;
      v->Text = std::move(value);
    }
    return true;
  }
  bool binary(binary_t&) override { return Put(Value::Kind::Other); }
  bool start_object(std::size_t) override {
    // An object in the place of a member (image, position) is not its value.
    if (Value* v = Target()) v->Type = Value::Kind::Other;
    stack_.push_back('o');
    return true;
  }
  bool key(string_t& name) override {
    if (stack_.size() == 1) {
      top_ = name;
      sub_.clear();
    } else if (stack_.size() == 2) {
      sub_ = name;
    }
    return true;
  }
  bool end_object() override { return Pop(); }
  bool start_array(std::size_t) override {
    if (Value* v = Target()) v->Type = Value::Kind::Other;
    stack_.push_back('a');
    return true;
  }
  bool end_array() override { return Pop(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
  bool TopIsObject() const { return sawObject_; }

private:
  // The member a scalar here is the value of; null when none is kept.
  Value* Target() {
    if (stack_.empty()) return nullptr;
    if (stack_.size() == 1 && stack_[0] == 'o') return Slot(line_, top_, "");
    if (stack_.size() == 2 && stack_[0] == 'o' && stack_[1] == 'o' && !sub_.empty())
      return Slot(line_, top_, sub_);
    return nullptr;
  }
  bool Put(Value::Kind kind) {
    if (Value* v = Target()) v->Type = kind;
    return true;
  }
  bool PutInt(long long value) {
    Value* v = Target();
    if (v) {
      v->Type = Value::Kind::Int;
      v->Int = value;
    }
    return true;
  }
  bool Pop() {
    if (stack_.size() == 1 && stack_[0] == 'o') sawObject_ = true;
    if (!stack_.empty()) stack_.pop_back();
    if (stack_.size() == 1) sub_.clear();
    return true;
  }

  Line& line_;
  std::vector<char> stack_;
  std::string top_, sub_;
  bool sawObject_ = false;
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
          if (p->Pending.size() >= MaxPendingPerPosition) {
            p->Pending.erase(p->Pending.begin());
            ++p->PendingLeftOut;
          }
          p->Pending.push_back(a);
        }
      }
    }
    if (p && (!p->HasLast || p->Last.Run <= a.Run)) {
      p->HasLast = true;
      p->Last = a;
    }
    if (run.Attempts.size() < MaxAttemptsPerRun)
      run.Attempts.push_back(a);
    else
      ++run.AttemptsLeftOut;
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
      h.Hub =
          line.Hub.IsInt() ? static_cast<int>(std::clamp<long long>(line.Hub.Int, 0, INT_MAX)) : 0;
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
        else if (IsOneOf(h.Decision, {d::NoImage, d::NotApproved}))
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
      a.Hub =
          line.Hub.IsInt() ? static_cast<int>(std::clamp<long long>(line.Hub.Int, 0, INT_MAX)) : 0;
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
      int hub =
          line.Hub.IsInt() ? static_cast<int>(std::clamp<long long>(line.Hub.Int, 0, INT_MAX)) : 0;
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
    LineHandler handler(line);
    bool parsed = Json::sax_parse(begin, end, &handler);
    if (!parsed || !handler.TopIsObject() || !line.Schema.IsInt() ||
        line.Schema.Int != history::Schema || !line.Record.IsText() || !line.Run.IsInt()) {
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
