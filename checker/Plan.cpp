// The plan: the stages of an update run in the updater's order, from the
// same code, with the one write of each hub (QZ_UpdateISP) left out.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "checker/Findings.h"
#include "checker/Plan.h"
#include "core/Context.h"
#include "core/FailureMask.h"
#include "core/HubLibrary.h"
#include "core/RunStatus.h"
#include "core/Writers.h"
#include "firmware/Approval.h"
#include "firmware/Firmware.h"
#include "firmware/ImageLayout.h"
#include "hub/Hub.h"
#include "platform/Platform.h"
#include "settings/Settings.h"
#include "sim/Bench.h"

namespace checker {

namespace {

// What one GetBinFile decided, as the choice itself tells it.
class ChoiceRecorder : public ImageChoiceObserver {
public:
  bool ConsoleMessages() const override { return false; }
  void Target(const HubInfo&, int entry, uint16_t tarHeader) override {
    TargetEntry = entry;
    TarHeader = tarHeader;
  }
  void Wanted(int chainEntry, const char* name, bool everyEntry) override {
    WantedCalled = true;
    ChainEntry = chainEntry;
    WantedName = name;
    EveryEntry = everyEntry;
  }
  void Image(const ::ImageLook& look) override {
    // Its texts live only during the call: the look keeps copies of its own.
    Looks.push_back({look, look.Entry, look.Name});
    Looks.back().Fields.Entry = Looks.back().Fields.Name = Looks.back().Fields.Path = "";
  }
  void Comparison(const VersionComparison& comparison) override {
    Compared = true;
    Compare = comparison;
  }
  void Outcome(const ChoiceOutcome& outcome) override {
    End = outcome.End;
    Path = outcome.Path;
  }

  int TargetEntry = -1;
  uint16_t TarHeader = 0;
  bool WantedCalled = false;
  int ChainEntry = 0;
  std::string WantedName;
  bool EveryEntry = false;
  struct Look {
    ::ImageLook Fields;
    std::string Entry;
    std::string Name;
  };
  std::vector<Look> Looks;
  bool Compared = false;
  VersionComparison Compare;
  ChoiceEnd End = ChoiceEnd::NoImage;
  std::string Path;
};

TargetUse TargetOf(const HubContext& ctx, const HubInfo& hub, const ChoiceRecorder& r) {
  TargetUse t;
  if (r.TargetEntry < 0 || r.TargetEntry >= MaxTargetIds) {
    t.Text = FormatMessage("none: %04X:%04X is in no line of [TargetID_U2] or [TargetID_U3]",
                           hub.VID, hub.PID);
    return t;
  }
  const TargetIdEntry& e = ctx.TargetIdTable.Entries[r.TargetEntry];
  t.Entry = r.TargetEntry + 1;
  t.Section = e.SectionU;
  t.TargetId = e.TargetId;
  t.Header = r.TarHeader;
  t.Text = FormatMessage("entry %d of the target table: %08X=%04X from [TargetID_U%d]", t.Entry,
                         static_cast<unsigned>(e.TargetId), r.TarHeader, e.SectionU);
  return t;
}

ChainUse ChainOf(const HubContext& ctx, const HubInfo& hub, const ChoiceRecorder& r) {
  const AppSettings& s = ctx.AppSettings;
  const char* from = s.ModuleTotalNumber != 0 ? "the matched module's chain" : "[HUBModule]";
  ChainUse c;
  if (!r.WantedCalled) {
    c.Text = "not looked at (no target entry)";
    return c;
  }
  c.Wanted = true;
  if (r.ChainEntry == 0) {
    if (s.HUBNumber >= 2)
      c.Text = hub.Depth == 0 ? FormatMessage("none: no entry of %s has depth 0", from)
                              : FormatMessage("none: no entry of %s has depth %d and port %d", from,
                                              hub.Depth, hub.Port);
    else
      c.Text = FormatMessage("none (HUBNumber %d in %s): every image of Binfile is a candidate",
                             s.HUBNumber, from);
    return c;
  }
  const HubModuleEntry* node = s.HubChain.get();
  for (int n = 1; node && n < r.ChainEntry; ++n)
    node = node->Next.get();
  c.Number = r.ChainEntry;
  c.WantedName = r.WantedName;
  c.Text = FormatMessage("NO.%d of %s", r.ChainEntry, from);
  if (node) {
    c.HasNode = true;
    c.Depth = node->HUBDepth;
    c.Port = node->HUBConnectionPortIndex;
    c.Text += FormatMessage(" (depth %d, port %d)", node->HUBDepth, node->HUBConnectionPortIndex);
  }
  c.Text += ": wants \"" + r.WantedName + "\"";
  if (r.EveryEntry)
    c.Text += "; with one entry and no modules every image of Binfile is a candidate";
  return c;
}

// Why one pass of the scan passed over its image, or what it took it as.
std::string LookReason(const ::ImageLook& look, const ChoiceRecorder& r, const HubInfo& hub) {
  switch (look.Verdict) {
  case ImageVerdict::Taken:
    return FormatMessage("taken: header %04X, built for hub type %d", look.FWHeader,
                         look.CheckIspType);
  case ImageVerdict::PathTooLong:
    return "passed over: its path would not fit in 260 characters";
  case ImageVerdict::CannotOpen:
    return "cannot be opened: the scan ends here";
  case ImageVerdict::NoKind:
    return FormatMessage("passed over: header %04X is of no image kind", look.FWHeader);
  case ImageVerdict::NotForTarget:
    return FormatMessage("passed over: header %04X is a kind that neither the target header %04X "
                         "nor hub type %d takes",
                         look.FWHeader, r.TarHeader, hub.HUBType);
  case ImageVerdict::WrongVariant:
    return FormatMessage("passed over: wrong variant: option byte %02X, 459 signature %d fit no "
                         "row for hub type %d",
                         look.OptionByte, look.FWHX459, hub.HUBType);
  case ImageVerdict::NoMarker:
    return FormatMessage("passed over: no marker 0x%04X (BinVer1 %04X, BinVer2 %04X)",
                         imagelayout::Marker0507, look.BinVer1, look.BinVer2);
  case ImageVerdict::PdMismatch:
    return FormatMessage("passed over: PD value %d does not fit KT7746Value %d", look.PdValue,
                         hub.KT7746Value);
  default:
    return std::string("passed over: ") + ImageVerdictName(look.Verdict);
  }
}

ComparisonUse ComparisonOf(const VersionComparison& c, const HubInfo& hub) {
  std::string rule;
  switch (c.Rule) {
  case CompareRule::Module:
    rule = FormatMessage("module mode: the module's version %04X against 0 (the hub's own is not "
                         "consulted)",
                         c.BinFileFWVer);
    break;
  case CompareRule::ReorderedDigits:
    rule = FormatMessage("hub type %d: the hub's version as listed, %04X, against 0 (no version "
                         "is read from the image)",
                         hub.HUBType, c.CurrentHUBFWVer);
    break;
  case CompareRule::VersionWord:
    rule = FormatMessage("hub %04X against the image's version word plus the option "
                         "increment, %04X",
                         c.CurrentHUBFWVer, c.BinFileFWVer);
    break;
  case CompareRule::DataSide:
    rule = FormatMessage("hub %04X against the image's data-side version, %04X", c.CurrentHUBFWVer,
                         c.BinFileFWVer);
    break;
  case CompareRule::None:
    rule = FormatMessage("hub type %d: no version on either side, both 0", hub.HUBType);
    break;
  }
  const char* result = c.Status == BinFileStatus::SameLevel  ? "same level"
                       : c.Status == BinFileStatus::HubNewer ? "the hub is newer"
                                                             : "the image is newer: written";
  ComparisonUse use;
  use.Made = true;
  use.Rule = CompareRuleName(c.Rule);
  use.HubVersion = c.CurrentHUBFWVer;
  use.ImageVersion = c.BinFileFWVer;
  use.Result = c.Status == BinFileStatus::SameLevel  ? "sameLevel"
               : c.Status == BinFileStatus::HubNewer ? "hubNewer"
                                                     : "imageNewer";
  use.Text = use.Rule + ": " + rule + " -> " + result;
  return use;
}

// Why the choice ended as it did, in the words of the console line it keeps back.
std::string EndReason(const ChoiceRecorder& r, const HubInfo& hub) {
  switch (r.End) {
  case ChoiceEnd::NoTarget:
    return FormatMessage("no target entry: \"This Firmware update tool does not support this "
                         "HUB_Vid[%X]_Pid[%X]\"",
                         hub.VID, hub.PID);
  case ChoiceEnd::NoChainEntry:
    return "no hub chain entry belongs to the hub: \"Please Check [HUBModule] setting\"";
  case ChoiceEnd::SkipName:
    return "the chain entry wants x.bin: the hub is left alone";
  case ChoiceEnd::SearchFailed:
    return FormatMessage("no image to look at: \"!!!Error searching directory: %s\"",
                         BinFilePattern);
  case ChoiceEnd::CannotOpen:
    return "an image could not be opened, which ends the scan without an image";
  case ChoiceEnd::NoImage:
    return "no image of Binfile fits the hub";
  case ChoiceEnd::Taken:
    return r.Compared ? "image taken, and compared (FWCompare is on)"
                      : "image taken; FWCompare is off, so it is written without a comparison";
  case ChoiceEnd::CannotReopen:
    return "the taken image could not be opened again for the comparison";
  }
  return ChoiceEndName(r.End);
}

ModuleUse ModuleOf(const HubContext& ctx) {
  const AppSettings& s = ctx.AppSettings;
  if (s.ModuleTotalNumber == 0)
    return {0, "off", "none: module mode is off; the chain is [HUBModule]"};
  ModuleMatch match = MatchModule(ctx.HubInfoList, s);
  if (!match.Found()) return {0, "noMatch", "none"};
  const ModuleEntry& mod = s.ModuleList[match.Module];
  return {match.Module + 1, "matched",
          FormatMessage("[Module_%d] (HubNum %d, %04X:%04X), matched through hub %d",
                        match.Module + 1, mod.HubNum, mod.VID, mod.PID, match.Hub + 1)};
}

HubPlan DescribeHub(const HubContext& ctx, const HubInfoList& flash, int i) {
  const HubInfo& hub = ctx.HubInfoList.Hubs[i];
  HubPlan h;
  h.Index = i + 1;
  h.VID = hub.VID;
  h.PID = hub.PID;
  h.FWVer = hub.FWVer;
  h.FlashVer = i < HubsInList(flash) ? flash.Hubs[i].FWVer : 0;
  h.HUBType = hub.HUBType;
  h.Depth = hub.Depth;
  h.Port = hub.Port;
  h.Listing = HubListingLine(hub, i, true);
  h.Label = HubListingLabel(hub, true);
  h.Module = ModuleOf(ctx);
  return h;
}

// The fields of each entry of the listing, looked up in the catalogue once
// for all the hubs (null: no path, or it cannot be opened).
class ListingFields {
public:
  const ImageFields* At(ImageCatalogue& catalogue, const std::vector<std::string>& listing,
                        size_t k) {
    if (fields_.size() < listing.size()) {
      fields_.resize(listing.size(), nullptr);
      looked_.resize(listing.size(), false);
    }
    if (!looked_[k]) {
      looked_[k] = true;
      ImagePath path;
      if (MakeImagePath(listing[k].c_str(), path)) fields_[k] = catalogue.Fields(path);
    }
    return fields_[k];
  }

private:
  std::vector<const ImageFields*> fields_;
  std::vector<bool> looked_;
};

// The later images that the competing-images finding names; the rest are counted.
constexpr int NamedCompetitors = 10;

// With every image a candidate, the first image of the listing that fits the
// hub is taken: the later ones that would fit it too are said.
void CompetingImages(const HubInfo& hub, const ChoiceRecorder& r, int n, ImageCatalogue& catalogue,
                     ListingFields& entries, Plan& plan) {
  if (!r.EveryEntry || r.Looks.empty() || r.Looks.back().Fields.Verdict != ImageVerdict::Taken)
    return;
  const std::vector<std::string>* listing = catalogue.Listing();
  if (!listing) return;
  const std::string& taken = r.Looks.back().Name;
  std::string others;
  int fits = 0;
  for (size_t k = static_cast<size_t>(r.Looks.back().Fields.Pass); k < listing->size(); ++k) {
    const ImageFields* fields = entries.At(catalogue, *listing, k);
    ::ImageLook look;
    if (!fields || ClassifyImage(*fields, r.TarHeader, hub, look) == 0) continue;
    if (++fits <= NamedCompetitors) others += (others.empty() ? "" : ", ") + (*listing)[k];
  }
  if (fits == 0) return;
  if (fits > NamedCompetitors) others += FormatMessage(" and %d more", fits - NamedCompetitors);
  plan.Findings.push_back(
      {"Binfile\\" + taken, 0,
       FormatMessage("hub %d (%04X:%04X) fits this image and also %s: the first in the "
                     "listing order, %s, is taken",
                     n, hub.VID, hub.PID, others.c_str(), taken.c_str()),
       "imagesFitOneHub"});
}

// The choice's decisions into the hub's plan.
void Explain(const HubContext& ctx, const HubInfo& hub, const ChoiceRecorder& r, HubPlan& h) {
  h.Target = TargetOf(ctx, hub, r);
  h.ChainEntry = ChainOf(ctx, hub, r);
  for (const ChoiceRecorder::Look& seen : r.Looks) {
    const ::ImageLook& look = seen.Fields;
    h.Images.push_back({look.Pass, seen.Entry, seen.Name, ImageVerdictName(look.Verdict),
                        look.Verdict == ImageVerdict::Taken, LookReason(look, r, hub)});
  }
  if (r.Compared) h.Comparison = ComparisonOf(r.Compare, hub);
  h.Reasons.push_back(EndReason(r, hub));
  if (r.End == ChoiceEnd::Taken) h.ImageFile = HashImage(r.Path);
}

// The result lines a stage hands over, kept.
class CollectedLines final : public ResultSink {
public:
  void Add(int hub, const std::string& text) override {
    Pieces.push_back({hub, text});
    Text += text;
  }
  // The lines of one hub's pieces, as one text.
  std::string HubText(int hub) const {
    std::string text;
    for (const Piece& p : Pieces)
      if (p.Hub == hub) text += p.Text;
    return text;
  }
  struct Piece {
    int Hub = 0;
    std::string Text;
  };
  std::vector<Piece> Pieces;
  std::string Text; // every piece in order
};

// Why the update writes no hub: the images not approved, as it names them.
std::string RefusalText(const std::vector<ImageApproval>& refused) {
  std::string names;
  for (const ImageApproval& a : refused)
    names += (names.empty() ? "" : ", ") + a.Name + " (" + ApprovalWords(a) + ")";
  return std::string("the run writes no hub: ") + (refused.size() == 1 ? "an image" : "images") +
         " of the run " + (refused.size() == 1 ? "is" : "are") + " not approved by " +
         ApprovalListName + ": " + names;
}

// What the plan calls a hub's decision.
Outcome OutcomeOf(const HubUpdate& d) {
  switch (d.Step) {
  case UpdateStep::ShareSkip:
    return Outcome::ShareSkip;
  case UpdateStep::NoImage:
    return Outcome::NoImage;
  case UpdateStep::Write:
    return Outcome::Write;
  case UpdateStep::NoUpdate:
    break;
  }
  return d.Status == BinFileStatus::SameLevel  ? Outcome::SameLevel
         : d.Status == BinFileStatus::HubNewer ? Outcome::Newer
                                               : Outcome::SkipImage;
}

// DoUpdateFW with every write taken as a success: each hub's decision from
// the update's own, in its order, its result lines from the update's result
// pass, and the status. One catalogue for both passes, as the update keeps
// one for its run.
void PlanUpdate(const HubContext& ctx, const HubInfoList& flash, ImageCatalogue& catalogue,
                Plan& plan) {
  int count = HubsInList(ctx.HubInfoList);
  uint32_t mask = 0;
  ImagePath path = {};
  ListingFields entries;
  // With the station's list, the update judges every image it would write
  // before the first write, and writes no hub when one is not approved:
  // each hub it would write then fails as a failed write does.
  ApprovalUse& approvals = plan.Approvals;
  bool listed = approvals.List.State == ApprovalListState::Loaded;
  if (listed) approvals.NotApproved = ImagesNotApproved(ctx, count, catalogue, approvals.List);
  bool refused = !approvals.NotApproved.empty();
  if (refused) approvals.Refusal = RefusalText(approvals.NotApproved);
  for (int i = count - 1; i >= 0; --i) {
    const HubInfo& hub = ctx.HubInfoList.Hubs[i];
    HubPlan h = DescribeHub(ctx, flash, i);
    ChoiceRecorder choice;
    HubUpdate d = DecideHubUpdate(ctx, i, count, path, catalogue, choice);
    bool write = d.Step == UpdateStep::Write;
    mask |= FailureBitsOf(d, refused && write);
    h.Result = OutcomeOf(d);
    if (d.Step == UpdateStep::ShareSkip) {
      h.Target.Text = h.ChainEntry.Text = "not looked at: the update skips the hub";
      h.Reasons.push_back(FormatMessage("share rule: SPIShareType is on and the last listed hub "
                                        "is at depth %d, so it is left to the hub that shares "
                                        "its flash",
                                        hub.Depth));
      plan.Hubs.push_back(h);
      continue;
    }
    h.Share = d.ShareSPIType != 0;
    if (h.Share)
      h.Reasons.push_back(d.Role == ShareRole::BeforeLast
                              ? "share rule: written with ShareSPIType 1 (the hub before the "
                                "last listed one)"
                              : "share rule: written with ShareSPIType 1 (a hub at depth 0)");
    Explain(ctx, hub, choice, h);
    CompetingImages(hub, choice, h.Index, catalogue, entries, plan);
    if (write) h.Image = path;
    if (listed && write) {
      h.Judged = true;
      // The image as the plan hashed it a moment ago; read afresh only when
      // that could not be done, for the list's own word on why.
      h.Approval = h.ImageFile.Read && h.ImageFile.Path == path
                       ? ApproveHash(approvals.List, ImageFileName(path), h.ImageFile.Sha256)
                       : ApproveImage(approvals.List, path);
      h.Refused = refused;
      if (refused)
        h.Reasons.push_back("not written: " + approvals.Refusal +
                            ", so its line is \"Update FW Failed\" and its bit is set");
    }
    plan.Hubs.push_back(h);
  }

  CollectedLines lines;
  UpdateResultPass(ctx, count, mask, path, catalogue, lines);
  for (HubPlan& h : plan.Hubs) {
    h.FailureBit = (mask & FailureBitModulo32(h.Index - 1)) != 0;
    h.ResultLine = lines.HubText(h.Index);
  }
  plan.Status = static_cast<int32_t>(mask);
}

// A report's result lines as the stage handed them over, and its status.
ReportPlan Report(const CollectedLines& lines, int32_t status) {
  return {TextLines(lines.Text), status};
}

// DoCheckFWVersion, its lines as it writes them.
void PlanCheckFw(HubContext& ctx, Plan& plan) {
  CollectedLines lines;
  int32_t status = DoCheckFWVersion(ctx, lines);
  plan.CheckFw = Report(lines, status);
}

// DoGetBinFileFWVersion after its loads ([HUBModule] also in module mode).
// loaded: the context after LoadIniSetting and LoadHubSetting, null when
// either failed.
void PlanBinFile(HubContext* loaded, ImageCatalogue& catalogue, Plan& plan) {
  CollectedLines lines;
  if (!loaded) {
    BinFileReportFailed(StatusSettings, lines);
    plan.BinFile = Report(lines, StatusSettings);
    return;
  }
  int32_t status = DoGetBinFileFWVersion(*loaded, lines, catalogue);
  plan.BinFile = Report(lines, status);
}

// The same with loads of its own, as in module mode, where the update does
// not load [HUBModule].
void PlanBinFileOwnLoads(const std::shared_ptr<SettingsFile>& settings, ImageCatalogue& catalogue,
                         Plan& plan) {
  HubContext own{};
  own.Settings = settings;
  PlanBinFile(LoadIniSetting(own) && LoadHubSetting(own) ? &own : nullptr, catalogue, plan);
}

// Where the hubs come from: the library, through the updater's own
// enumerations, or a bench file, whose hubs are written into the records as
// the simulator writes them. The bench's json member may allocate in its
// destructor inside the json library; nothing of ours throws there.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Hubs {
  bool FromBench = false;
  int Run = 0; // the recorded run whose answers Recorded holds; 0: the top level
  hubsim::Bench Recorded;
  std::string Problem; // why a malformed bench reads as interface version 0

  // The library loaded from the program's folder, as the updater loads it;
  // one that cannot be loaded reads as interface version 0, as there.
  int32_t APIVersion(HubContext& ctx) {
    if (FromBench) return Recorded.APIVersion;
    std::string message;
    if (!LoadHubApi(ctx.Api, message)) {
      Problem = message;
      return 0;
    }
    // The checker never writes a hub: the write is not even within reach.
    ctx.Api.UpdateISP = nullptr;
    int32_t version = 0;
    ctx.Api.GetAPIVersion(&version);
    return version;
  }

  // EnumDevices' outcome: false when no hub was found.
  bool Enumerate(HubContext& ctx) const {
    if (!FromBench) return EnumDevices(ctx);
    PrepareHubList(ctx.HubInfoList);
    hubsim::WriteRecords(ctx.HubInfoList, Recorded, false);
    if (ctx.HubInfoList.HubCount == 0) return false;
    LimitHubCount(ctx);
    return true;
  }

  void EnumerateFlash(HubContext& ctx) const {
    if (!FromBench) {
      GetEnumDevices(ctx);
      return;
    }
    PrepareHubList(ctx.HubInfoList);
    hubsim::WriteRecords(ctx.HubInfoList, Recorded, true);
    LimitHubCount(ctx);
  }
};

// A recording's bench gives "flashVer": null for a hub whose flash no run
// read: the plan says so rather than show the default as if it were read.
void MarkUnrecordedFlash(const hubsim::Bench& bench, Plan& plan) {
  for (HubPlan& h : plan.Hubs) {
    size_t i = static_cast<size_t>(h.Index - 1);
    if (i < bench.Hubs.size() && (bench.Hubs[i].Null & platform::GivenFlashVer))
      h.FlashVerRecorded = false;
  }
}

// A recording's bench (one with runs): the run whose hubs the plan takes,
// the last that read their running versions, so that no hub shows one
// run's running version beside another run's flash version. 0, the
// top-level members, for a bench without such a run.
int RunOfHubs(const hubsim::Bench& bench) {
  const auto& doc = bench.Doc;
  if (!doc.is_object() || !doc.contains("runs") || !doc["runs"].is_array()) return 0;
  const auto& runs = doc["runs"];
  for (size_t k = runs.size(); k > 0; --k) {
    const auto& run = runs[k - 1];
    if (!run.is_object() || !run.contains("hubs") || !run["hubs"].is_array()) continue;
    for (const auto& hub : run["hubs"])
      if (hub.is_object() && hub.contains("fwVer") && !hub["fwVer"].is_null())
        return static_cast<int>(k);
  }
  return 0;
}

bool OpenHubs(const Source& source, Hubs& hubs, std::string& error) {
  if (source.BenchFile.empty()) return true;
  hubs.FromBench = true;
  hubs.Recorded = platform::LoadBench(source.BenchFile);
  if (int run = RunOfHubs(hubs.Recorded); run > 0) {
    hubs.Recorded = platform::LoadBench(source.BenchFile, run);
    hubs.Run = run;
  }
  if (hubs.Recorded.State == hubsim::BenchState::Missing) {
    error = "the bench file " + source.BenchFile + " cannot be read";
    return false;
  }
  if (hubs.Recorded.State == hubsim::BenchState::Malformed)
    hubs.Problem = "malformed bench file: " + hubs.Recorded.Problem;
  return true;
}

void Fail(Plan& plan, FailureStage stage, int32_t status, const std::string& why) {
  plan.Stopped = stage;
  plan.Failure = why;
  plan.Status = status;
}

// The filter driver as /u's bracket will find it, only asked: true when the
// bracket ends the run with -3, which /u and /i then return without a
// result line. A filter list that cannot be read here tells nothing (the
// program runs with administrator rights, the checker without): the plan
// goes on, and the driver's text says what follows if the run cannot read
// it either.
bool DriverEndsRun(Plan& plan) {
  namespace pq = prerequisites;
  DriverUse& d = plan.Driver;
  d.Looked = true;
  d.Outlook = pq::ForeseeDriver();
  d.Text = pq::OutlookText(d.Outlook);
  if (d.Outlook.Outcome == pq::DriverOutcome::InstallForTheRun)
    d.Text += "; the plan reads the hubs without it, so their running versions may be missing";
  if (d.Outlook.Outcome != pq::DriverOutcome::MinusThree ||
      d.Outlook.Filter != pq::FilterState::NotRegistered)
    return false;
  Fail(plan, FailureStage::FilterDriver, StatusFilterMissing,
       d.Text + ", before any hub is touched (/u and /i; /fwb and /fwc never look at the driver)");
  plan.CheckFw = {{}, StatusFilterMissing};
  return true;
}

// A start-up that fails after the version check: /i reports it as its own.
void FailStartUp(Plan& plan, StartUp result, const std::string& why) {
  int32_t status = StartUpStatus(result);
  Fail(plan, result == StartUp::NoHub ? FailureStage::NoHub : FailureStage::Settings, status, why);
  CollectedLines lines;
  CheckFwStartUpFailed(status, lines);
  plan.CheckFw = Report(lines, status);
}

// A list of approved images that cannot be read or is malformed: the
// update's start-up fails as its settings do, before any hub is enumerated
// (what /i reports is its own).
void FailOnList(Plan& plan) {
  Fail(plan, FailureStage::Settings, StartUpStatus(StartUp::SettingsFailed),
       ApprovalFailureText(plan.Approvals.List) +
           FormatMessage(": /u says this line and stops with %d before any hub is enumerated "
                         "(/i and /fwb never read the list)",
                         StartUpStatus(StartUp::SettingsFailed)));
}

// The settings failure of the update's start-up, with the reason as far as
// the file shows it.
std::string SettingsFailure(SettingsFile& file, const char* loader) {
  if (!LoadSettingsFile(file))
    return FormatMessage("%s fails: %s cannot be opened", loader, SettingFileName);
  if (std::strcmp(loader, "LoadIniSetting") == 0)
    return "LoadIniSetting fails: neither [TargetID_U2] nor [TargetID_U3] is in Setting.ini";
  if (std::strcmp(loader, "LoadHubSetting") == 0) {
    if (!FindIniSection(file, "[HUBModule]"))
      return "LoadHubSetting fails: [HUBModule] is not in Setting.ini";
    return "LoadHubSetting fails: a key of the hub chain (NO.nHUBDepth, "
           "NO.nHUBConnectionPortIndex or NO.nHUBWantUpdateBinFile) is missing in [HUBModule]";
  }
  if (std::strcmp(loader, "LoadModuleTypeIniSetting") == 0)
    return "LoadModuleTypeIniSetting fails: a [Module_n] section or one of its keys is missing";
  return "CompareIniModule fails: the hubs match no [Module_n] (HubNum, VID and PID against the "
         "number of hubs and each hub's IDs)";
}

// The loads of every run mode on a context of their own, so that the
// findings see each read a run of some mode makes: the module sections are
// otherwise read only once hubs were found. A loader reads the same lines
// of the same file whenever it runs, so one whose section the file already
// holds as looked up is not run again ([HUBModule] can be long).
void ReadEverySection(const std::shared_ptr<SettingsFile>& settings) {
  HubContext scratch{};
  scratch.Settings = settings;
  LoadIniSetting(scratch);
  if (settings->Sections.count("[HUBModule]") == 0) LoadHubSetting(scratch);
  if (scratch.AppSettings.ModuleTotalNumber != 0 && settings->Sections.count("[Module_1]") == 0)
    LoadModuleTypeIniSetting(scratch);
}

// Now, in UTC, as ISO 8601 ("2024-05-01T12:00:00Z"); empty when the clock
// cannot be read.
std::string UtcTime() {
  std::time_t now = std::time(nullptr);
  const std::tm* utc = now == static_cast<std::time_t>(-1) ? nullptr : std::gmtime(&now);
  char text[32] = {};
  if (!utc || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc) == 0) return "";
  return text;
}

} // namespace

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
  case Outcome::Write:
    return "write";
  case Outcome::SameLevel:
    return "sameLevel";
  case Outcome::Newer:
    return "newer";
  case Outcome::SkipImage:
    return "skipImage";
  case Outcome::ShareSkip:
    return "shareSkip";
  case Outcome::NoImage:
    return "noImage";
  }
  return "noImage";
}

const char* FailureStageName(FailureStage stage) {
  switch (stage) {
  case FailureStage::ApiVersion:
    return "apiVersion";
  case FailureStage::FilterDriver:
    return "filterDriver";
  case FailureStage::Settings:
    return "settings";
  case FailureStage::NoHub:
    return "noHub";
  case FailureStage::None:
    break;
  }
  return "";
}

namespace {

// The stages of an update run on the station, as far as /u would get.
bool PlanRun(const Source& source, const std::shared_ptr<SettingsFile>& settings,
             ImageCatalogue& images, Plan& plan, std::string& error) {
  HubContext ctx{};
  ctx.Settings = settings;
  Hubs hubs;
  if (!OpenHubs(source, hubs, error)) return false;
  plan.FromBench = hubs.FromBench;
  plan.BenchRun = hubs.Run;
  int32_t version = hubs.APIVersion(ctx);
  plan.APIVersion = version;
  if (version != ToolVersion) {
    std::string why = FormatMessage("the %s interface version is %d, not %d: /u, /i and "
                                    "/fwb stop with %d before any hub is touched",
                                    hubs.FromBench ? "bench's" : "library's", version, ToolVersion,
                                    StatusApiVersion);
    if (!hubs.Problem.empty()) why += " (" + hubs.Problem + ")";
    Fail(plan, FailureStage::ApiVersion, StatusApiVersion, why);
    CollectedLines lines;
    ApiVersionMismatch(lines);
    const ReportPlan stopped = Report(lines, StatusApiVersion);
    plan.CheckFw = stopped;
    plan.BinFile = stopped;
    return true;
  }
  // Initialization's loads, then the enumeration and in module mode the matching.
  bool loaded = LoadIniSetting(ctx) != 0;
  const AppSettings& s = ctx.AppSettings;
  plan.FWCompare = s.FWCompare;
  plan.SPIShareType = s.SPIShareType;
  plan.ModuleType = s.ModuleType;
  plan.ModuleTotalNumber = s.ModuleTotalNumber;
  bool moduleMode = s.ModuleTotalNumber != 0;
  bool hubLoaded = loaded && !moduleMode && LoadHubSetting(ctx);
  // /fwb's loads are those just made, except in module mode ([HUBModule]
  // can be long: it is loaded once).
  if (moduleMode)
    PlanBinFileOwnLoads(settings, images, plan);
  else
    PlanBinFile(hubLoaded ? &ctx : nullptr, images, plan);
  // The run meets the filter-driver bracket before it reads the settings.
  if (source.LookAtDriver && !hubs.FromBench && DriverEndsRun(plan)) return true;
  if (!loaded || (!moduleMode && !hubLoaded)) {
    FailStartUp(plan, StartUp::SettingsFailed,
                SettingsFailure(*ctx.Settings, loaded ? "LoadHubSetting" : "LoadIniSetting"));
    return true;
  }
  plan.HUBNumber = s.HUBNumber;
  // The update reads its list of approved images here, before it enumerates
  // a hub; /i never reads it and goes on.
  bool listFailed = plan.Approvals.List.State == ApprovalListState::Failed;
  if (!hubs.Enumerate(ctx)) {
    FailStartUp(plan, StartUp::NoHub,
                FormatMessage("no hub found: /u stops with %d (\"!!!No device found!\")",
                              StartUpStatus(StartUp::NoHub)));
    if (listFailed) FailOnList(plan);
    return true;
  }
  plan.HubCount = HubsInList(ctx.HubInfoList);
  HubContext flash{};
  flash.Api = ctx.Api;
  flash.TargetIdTable = ctx.TargetIdTable;
  hubs.EnumerateFlash(flash);
  if (moduleMode) {
    const char* failed = !LoadModuleTypeIniSetting(ctx) ? "LoadModuleTypeIniSetting"
                         : !CompareIniModule(ctx)       ? "CompareIniModule"
                                                        : nullptr;
    if (failed) {
      FailStartUp(plan, StartUp::SettingsFailed, SettingsFailure(*ctx.Settings, failed));
      if (listFailed) FailOnList(plan);
      return true;
    }
  }
  plan.HUBNumber = s.HUBNumber;
  if (listFailed) {
    FailOnList(plan);
    PlanCheckFw(ctx, plan);
    return true;
  }
  PlanUpdate(ctx, flash.HubInfoList, images, plan);
  if (hubs.FromBench) MarkUnrecordedFlash(hubs.Recorded, plan);
  PlanCheckFw(ctx, plan);
  return true;
}

} // namespace

bool BuildPlan(const Source& source, Plan& plan, std::string& error) {
  plan.Time = UtcTime();
  if (!platform::GetCurrentDir(plan.Station)) plan.Station.clear();
  SettingsTrace trace;
  auto settings = std::make_shared<SettingsFile>(SettingFileName, &trace);
  // One catalogue for the plan of every mode: the files do not change while it is made.
  ImageCatalogue images;
  // The list of approved images is read once: the update's start-up, the
  // plan of its hubs and the findings all see the same list.
  plan.Approvals.List = LoadApprovalList();
  if (!PlanRun(source, settings, images, plan, error)) return false;
  ReadEverySection(settings);
  AddFindings(*settings, trace, images, plan);
  GroupFindings(plan.Findings);
  return true;
}

namespace {

void AddWanted(std::vector<std::string>& names, const char* name) {
  if (*name == '\0') return;
  for (const std::string& earlier : names)
    if (EqualAsciiCase(earlier, name)) return;
  names.emplace_back(name);
}

} // namespace

std::vector<std::string> WantedImageNames() {
  platform::SetConsoleQuiet(true);
  HubContext ctx{};
  ctx.Settings = std::make_shared<SettingsFile>(SettingFileName);
  std::vector<std::string> names;
  if (LoadIniSetting(ctx)) {
    const AppSettings& s = ctx.AppSettings;
    if (LoadHubSetting(ctx))
      for (const HubModuleEntry* node = s.HubChain.get(); node; node = node->Next.get())
        AddWanted(names, node->HUBWantUpdateBinFile);
    if (s.ModuleTotalNumber != 0 && LoadModuleTypeIniSetting(ctx))
      for (int k = 0; k < s.ModuleTotalNumber && k < MaxModules; ++k) {
        AddWanted(names, s.ModuleList[k].Hub_FW);
        AddWanted(names, s.ModuleList[k].Hub2_FW);
      }
  }
  platform::SetConsoleQuiet(false);
  return names;
}

int ExitStatusFor(const Plan& plan) {
  if (plan.Stopped == FailureStage::ApiVersion) return ExitBadVersion;
  if (plan.Stopped != FailureStage::None) return ExitNoPlan;
  return plan.Status != 0 ? ExitSomeFail : ExitAllFine;
}

} // namespace checker
