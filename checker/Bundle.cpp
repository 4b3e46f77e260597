// HubFWCheck --bundle FOLDER: what support needs of a station, in one new
// folder outside it: Setting.ini, the images of Binfile, the debug log and
// result files, a copy of the recording (hubrec/), the plan and the verify
// report, the station's facts (station.json) and a manifest of every file
// with its size and SHA-256. Everything of the station is copied before the
// bundle's own library calls; nothing in the station is written.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "checker/Bundle.h"
#include "checker/Plan.h"
#include "checker/Verify.h"
#include "core/HubLibrary.h"
#include "core/StationFiles.h"
#include "firmware/Approval.h"
#include "firmware/Firmware.h"
#include "history/Names.h"
#include "platform/FileTree.h"
#include "platform/Platform.h"
#include "platform/Sha256.h"
#include "prerequisites/Prerequisites.h"
#include "recorder/RecordingFolder.h"
#include "settings/Settings.h"

namespace checker {

namespace {

using Json = nlohmann::ordered_json;

constexpr int ManifestSchema = 1;
constexpr int StationSchema = 1;
// How long the copy of the recording waits for the recorder's lock.
constexpr int RecordingLockWaitMs = 10000;
// The deepest folder of the recording that is copied (hubrec/run-N/ is 2).
constexpr int MaxRecordingDepth = 8;

// The station's own files, each copied when present, under its own name:
// Setting.ini, then the images, then every output of a run
// (core/StationFiles.h).

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Names in one order on both hosts: upper-cased, then as bytes.
bool NameBefore(const std::string& a, const std::string& b) {
  std::string ua = Upper(a), ub = Upper(b);
  return ua != ub ? ua < ub : a < b;
}

// Why a station entry's name is not copied on either build; null when it is.
const char* NameProblem(const std::string& name) {
  if (platform::IsDeviceName(name.c_str()))
    return "Windows opens a device by that name, not a file";
  if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    return "Windows opens another file by that name (a name's last dot or blank is dropped)";
  return nullptr;
}

const char* KindProblem(platform::EntryKind kind) {
  switch (kind) {
  case platform::EntryKind::Folder:
    return "a folder, not a file";
  case platform::EntryKind::Other:
    return "not a file on disk (a link to a folder, a pipe, a device)";
  default:
    return nullptr;
  }
}

struct Entry {
  std::string Path;   // in the bundle, with '/'
  uint64_t Size = 0;  // bytes
  std::string Sha256; // lower-case hex
  std::string LinkTo; // the station's entry is a link to this full path; empty when it is none
};

struct Image {
  std::string Path;
  bool Read = false;
  uint64_t Size = 0;
  std::string Sha256;
  bool Included = false;
  std::string LinkTo;
};

struct Left {
  std::string Path;
  std::string Reason;
  std::string LinkTo;
};

enum class Got { File, Missing, Skipped, Unread };

// The bundle as it is written: each file new in the folder, its parents made
// as needed, its size and digest kept for the manifest.
struct Bundle {
  std::string Root; // the full path of the bundle folder
  // The folders whose files are copied through a link: the station's and
  // the recording's full paths. A link to anything outside them is listed
  // with its target, never copied.
  std::vector<std::string> Within;
  char Separator = '/';
  bool NoImages = false;
  std::vector<Entry> Files;
  std::vector<Image> Images;
  std::vector<Left> PassedOver; // entries of the station that are not files to copy
  std::vector<Left> NotRead;    // files of the station that could not be read whole
  std::vector<std::string> Notes;
  std::vector<std::string> Folders; // made so far, with '/'
  std::string Failure;              // the first write that failed; empty while all went well

  std::string HostPath(const std::string& rel) const {
    std::string path = Root;
    if (path.empty() || !IsSeparator(path.back())) path += Separator;
    for (char c : rel)
      path += c == '/' ? Separator : c;
    return path;
  }

  bool MakeParents(const std::string& rel) {
    for (size_t slash = rel.find('/'); slash != std::string::npos;
         slash = rel.find('/', slash + 1)) {
      std::string folder = rel.substr(0, slash);
      if (std::find(Folders.begin(), Folders.end(), folder) != Folders.end()) continue;
      std::string reason;
      if (!platform::MakeFolder(HostPath(folder).c_str(), reason)) {
        Failure = "the folder " + HostPath(folder) + " cannot be made: " + reason;
        return false;
      }
      Folders.push_back(folder);
    }
    return true;
  }

  // Writes the file; false (Failure set) when it could not be written whole.
  bool Put(const std::string& rel, const std::string& bytes, const std::string& linkTo = "") {
    if (!Failure.empty() || !MakeParents(rel)) return false;
    std::string sha;
    if (!platform::Sha256Hex(bytes, sha)) {
      Failure = "the system's SHA-256 provider failed on " + rel;
      return false;
    }
    std::string reason;
    if (!platform::WriteNewFile(HostPath(rel).c_str(), bytes, reason)) {
      Failure = HostPath(rel) + " cannot be written: " + reason;
      return false;
    }
    Files.push_back({rel, bytes.size(), sha, linkTo});
    return true;
  }
};

// A file of the station read whole, only when it is a file on disk, and
// through a link only when what it points to lies in the station or the
// recording (linkTo: the link's target, empty for no link).
Got ReadWhole(const Bundle& b, const std::string& path, std::string& bytes, std::string& problem,
              std::string& linkTo) {
  platform::EntryKind kind = platform::KindOf(path.c_str());
  if (kind == platform::EntryKind::None) return Got::Missing;
  if (platform::IsLink(path.c_str())) linkTo = platform::FullPath(path.c_str());
  if (const char* why = KindProblem(kind)) {
    problem = why;
    return Got::Skipped;
  }
  if (platform::IsLink(path.c_str()) &&
      std::none_of(b.Within.begin(), b.Within.end(),
                   [&](const std::string& f) { return PathWithin(linkTo, f); })) {
    problem = "a link to a file outside the station: not copied";
    return Got::Skipped;
  }
  switch (platform::ReadDiskFile(path.c_str(), static_cast<size_t>(MaxHashedImageSize), bytes)) {
  case platform::WholeRead::Read:
    return Got::File;
  case platform::WholeRead::NotOpened:
    problem = "it cannot be opened as a file on disk";
    break;
  case platform::WholeRead::TooLarge:
    problem = "it is larger than " + std::to_string(MaxHashedImageSize) +
              " bytes, the most the checker reads whole";
    break;
  case platform::WholeRead::Failed:
    problem = "it could not be read whole";
    break;
  }
  return Got::Unread;
}

// Copies one station file into the bundle under rel; false only when the
// bundle could not be written.
bool CopyFile(Bundle& b, const std::string& path, const std::string& rel) {
  std::string bytes, problem, linkTo;
  switch (ReadWhole(b, path, bytes, problem, linkTo)) {
  case Got::Missing:
    return true;
  case Got::Skipped:
    b.PassedOver.push_back({rel, problem, linkTo});
    return true;
  case Got::Unread:
    b.NotRead.push_back({rel, problem, linkTo});
    return true;
  case Got::File:
    break;
  }
  return b.Put(rel, bytes, linkTo);
}

// The images of Binfile, as the image choice's search finds them, and each
// name the settings want that the search does not find (A.HEX is written
// too); a wanted name with a folder in it is no file of Binfile.
bool CopyImages(Bundle& b) {
  std::vector<std::string> names;
  for (platform::FolderSearch s(BinFilePattern); s.HasEntry(); s.Next())
    names.push_back(s.Name());
  for (const std::string& wanted : WantedImageNames())
    if (wanted.find_first_of("/\\") == std::string::npos && wanted != "." && wanted != ".." &&
        std::none_of(names.begin(), names.end(),
                     [&wanted](const std::string& n) { return EqualAsciiCase(n, wanted); }))
      names.push_back(wanted);
  std::sort(names.begin(), names.end(), NameBefore);
  for (const std::string& name : names) {
    std::string rel = "Binfile/" + name;
    if (const char* why = NameProblem(name)) {
      b.PassedOver.push_back({rel, why, {}});
      continue;
    }
    std::string bytes, problem, linkTo;
    Got got = ReadWhole(b, BinFileFolder + name, bytes, problem, linkTo);
    if (got == Got::Missing) continue; // gone since the search
    if (got == Got::Skipped) {
      b.PassedOver.push_back({rel, problem, linkTo});
      continue;
    }
    Image image;
    image.Path = rel;
    image.LinkTo = linkTo;
    if (got == Got::Unread) {
      b.NotRead.push_back({rel, problem, linkTo});
      b.Images.push_back(image);
      continue;
    }
    if (!platform::Sha256Hex(bytes, image.Sha256)) {
      b.NotRead.push_back({rel, "the system's SHA-256 provider failed", {}});
      b.Images.push_back(image);
      continue;
    }
    image.Read = true;
    image.Size = bytes.size();
    image.Included = !b.NoImages;
    b.Images.push_back(image);
    if (image.Included && !b.Put(rel, bytes, linkTo)) return false;
  }
  return true;
}

// A folder of the recording and what is below it, into rel.
bool CopyTree(Bundle& b, const std::string& folder, const std::string& rel, int depth) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder.c_str(), entries)) {
    b.NotRead.push_back({rel, "the folder cannot be listed", {}});
    return true;
  }
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& x, const platform::FolderEntry& y) {
              return NameBefore(x.Name, y.Name);
            });
  for (const platform::FolderEntry& e : entries) {
    if (depth == 1 && e.Name == recorder::LockFileName) continue;
    std::string path = folder + "\\" + e.Name;
    std::string inside = rel + "/" + e.Name;
    if (const char* why = NameProblem(e.Name)) {
      b.PassedOver.push_back({inside, why, {}});
    } else if (e.Kind == platform::EntryKind::Folder) {
      if (depth >= MaxRecordingDepth)
        b.PassedOver.push_back({inside, "deeper than the recording's folders go", {}});
      else if (!CopyTree(b, path, inside, depth + 1))
        return false;
    } else if (e.Kind == platform::EntryKind::File) {
      if (!CopyFile(b, path, inside)) return false;
    } else {
      b.PassedOver.push_back({inside, KindProblem(platform::EntryKind::Other), {}});
    }
  }
  return true;
}

// The recording folder, as the recorder finds it: QZRHUB_RECORD_DIR, else
// hubrec in the station.
std::string RecordingFolder() {
  const char* dir = std::getenv(recorder::RecordingDirVariable);
  return dir && *dir ? dir : recorder::DefaultRecordingDir;
}

// The recording copied under the recorder's lock, so that a run recorded
// beside the bundle cannot tear its journal or bench.
bool CopyRecording(Bundle& b) {
  std::string dir = RecordingFolder();
  platform::EntryKind kind = platform::KindOf(dir.c_str());
  if (kind == platform::EntryKind::None) {
    b.Notes.push_back("no recording: " + dir +
                      " is not there: the bundle holds no recording and cannot be replayed");
    return true;
  }
  if (kind != platform::EntryKind::Folder) {
    b.PassedOver.push_back({recorder::DefaultRecordingDir,
                            KindProblem(kind) ? KindProblem(kind) : "not a folder",
                            {}});
    return true;
  }
  std::string lockFile = dir + "\\" + recorder::LockFileName;
  platform::HostLock* lock = nullptr;
  if (platform::KindOf(lockFile.c_str()) == platform::EntryKind::File) {
    std::string reason;
    lock = platform::LockHostFile(platform::ResolvePath(lockFile.c_str()), RecordingLockWaitMs,
                                  reason);
    if (!lock)
      b.Notes.push_back("the recording was copied without its lock (" + reason +
                        "): a run recorded meanwhile may show in part");
  }
  bool written = CopyTree(b, dir, recorder::DefaultRecordingDir, 1);
  platform::UnlockHostFile(lock);
  return written;
}

// What scripts/replay.sh needs of the bundle, and what of it the bundle holds.
struct ReplayOutlook {
  bool Recording = false; // hubrec/journal.jsonl and hubrec/bench.json
  bool Settings = false;  // Setting.ini
  size_t Images = 0;      // images copied
  std::string Text;       // what a replay of it needs, in a sentence
};

bool Holds(const Bundle& b, const std::string& rel) {
  for (const Entry& e : b.Files)
    if (e.Path == rel) return true;
  return false;
}

ReplayOutlook ReplayOutlookOf(const Bundle& b) {
  ReplayOutlook r;
  r.Recording = Holds(b, "hubrec/journal.jsonl") && Holds(b, "hubrec/bench.json");
  r.Settings = Holds(b, "Setting.ini");
  for (const Image& i : b.Images)
    r.Images += i.Included ? 1 : 0;
  if (!r.Recording) {
    r.Text = "the bundle holds no recording (no recorder was in place, or " + RecordingFolder() +
             " holds no journal.jsonl and bench.json): it cannot be replayed";
    return r;
  }
  std::vector<std::string> missing;
  if (!r.Settings) missing.push_back("the station has no Setting.ini");
  if (b.Images.empty())
    missing.push_back("the station's Binfile holds no image (*.BIN)");
  else if (r.Images == 0)
    missing.push_back(b.NoImages ? "taken with --no-images" : "no image could be read");
  if (missing.empty()) {
    r.Text = "the bundle replays alone (scripts/replay.sh FOLDER)";
    return r;
  }
  r.Text.clear();
  for (const std::string& m : missing)
    r.Text += (r.Text.empty() ? "" : "; ") + m;
  r.Text += ": a replay needs a STATION folder that holds them (scripts/replay.sh FOLDER STATION)";
  return r;
}

// The file's version resource, or null.
Json VersionOf(const std::string& file) {
  std::string version;
  return platform::FileVersion(file, version) ? Json(version) : Json();
}

std::string ProgramFolderFile(const std::string& name) {
  std::string folder = platform::ProgramFolder();
  return folder.empty() ? name : folder + platform::FullPathSeparator() + name;
}

// The library the recorder forwards to, beside it: "QZRHubAPI.orig.dll".
std::string OriginalLibraryFile() { return recorder::RealLibraryFile; }

// What the program sees of the station's machine.
std::string StationJson(const Plan& plan, prerequisites::FilterState filter,
                        const ReplayOutlook& replay) {
#if defined(_WIN32)
  const char* updaterName = "HubFWUpdate.exe";
#else
  const char* updaterName = "HubFWUpdate";
#endif
  std::string updater = ProgramFolderFile(updaterName);
  std::string library = ProgramFolderFile(HubLibraryFile);
  std::string original = ProgramFolderFile(OriginalLibraryFile());
  Json libraryDoc = {{"file", library},
                     {"present", platform::KindOf(library.c_str()) == platform::EntryKind::File},
                     {"version", VersionOf(library)},
                     {"interfaceVersion", plan.APIVersion},
                     {"requiredInterface", ToolVersion}};
  if (platform::KindOf(original.c_str()) == platform::EntryKind::File)
    libraryDoc["forwardsTo"] = {{"file", original}, {"version", VersionOf(original)}};
  uint32_t major = 0, minor = 0;
  bool version = platform::GetOsVersion(major, minor);
  // The flags the updater's prerequisites take from that version.
  prerequisites::WindowsFlags flags = prerequisites::QueryWindowsFlags();
  Json filterDoc = filter == prerequisites::FilterState::Registered      ? Json(true)
                   : filter == prerequisites::FilterState::NotRegistered ? Json(false)
                                                                         : Json();
  Json doc = {
      {"program", "HubFWCheck"},
      {"schema", StationSchema},
      {"time", plan.Time},
      {"station", plan.Station.empty() ? Json() : Json(plan.Station)},
      {"checker", {{"file", platform::ProgramFile()}, {"version", HUBFW_VERSION}}},
      {"updater",
       {{"file", updater},
        {"present", platform::KindOf(updater.c_str()) == platform::EntryKind::File},
        {"version", VersionOf(updater)}}},
      {"library", libraryDoc},
      {"windows",
       {{"major", version ? Json(major) : Json()},
        {"minor", version ? Json(minor) : Json()},
        {"wow64", platform::RunsUnderWow64()},
        {"win7OrLater", flags.Win7OrLater},
        {"win8OrLater", flags.Win8OrLater},
        {"win10", flags.Win10}}},
      {"filterRegistered", filterDoc},
      {"updateRunning", plan.UpdateRunning},
      {"updateHolder", plan.UpdateHolder.empty() ? Json() : Json(plan.UpdateHolder)},
      {"replay",
       {{"recording", replay.Recording},
        {"settings", replay.Settings},
        {"images", replay.Images},
        {"alone", replay.Recording && replay.Settings && replay.Images > 0},
        {"text", replay.Text}}},
  };
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The member that marks an entry of the station that is a link: what it
// points to. Only a link has it.
void MarkLink(Json& entry, const std::string& linkTo) {
  if (!linkTo.empty()) entry["linkTo"] = linkTo;
}

std::string ManifestJson(const Bundle& b, const Plan& plan) {
  Json files = Json::array();
  for (const Entry& e : b.Files) {
    Json entry = {{"path", e.Path}, {"size", e.Size}, {"sha256", e.Sha256}};
    MarkLink(entry, e.LinkTo);
    files.push_back(entry);
  }
  Json images = Json::array();
  for (const Image& i : b.Images) {
    Json entry = {{"path", i.Path},
                  {"size", i.Read ? Json(i.Size) : Json()},
                  {"sha256", i.Read ? Json(i.Sha256) : Json()},
                  {"included", i.Included}};
    MarkLink(entry, i.LinkTo);
    images.push_back(entry);
  }
  auto left = [](const std::vector<Left>& list) {
    Json out = Json::array();
    for (const Left& l : list) {
      Json entry = {{"path", l.Path}, {"reason", l.Reason}};
      MarkLink(entry, l.LinkTo);
      out.push_back(entry);
    }
    return out;
  };
  Json doc = {{"program", "HubFWCheck"},
              {"schema", ManifestSchema},
              {"checkerVersion", HUBFW_VERSION},
              {"time", plan.Time},
              {"station", plan.Station.empty() ? Json() : Json(plan.Station)},
              {"noImages", b.NoImages},
              {"whole", b.NotRead.empty()},
              {"files", files},
              {"images", images},
              {"passedOver", left(b.PassedOver)},
              {"notRead", left(b.NotRead)},
              {"notes", b.Notes}};
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int CannotBundle(const std::string& why) {
  static_cast<void>(std::fprintf(stderr, "HubFWCheck: --bundle: %s\n", why.c_str()));
  return ExitCannotRun;
}

// The folder checked and made ready: outside the station and the recording,
// new (then made) or empty. False, with why, when it cannot take a bundle.
bool PrepareFolder(const std::string& folder, const std::string& station, std::string& why) {
  if (PathWithin(folder, station)) {
    why = "the folder " + folder + " lies inside the station " + station +
          ": a bundle is made outside the station it describes";
    return false;
  }
  std::string recording = platform::FullPath(RecordingFolder().c_str());
  if (!recording.empty() && (PathWithin(folder, recording) || PathWithin(recording, folder))) {
    why = "the folder " + folder + " and the recording folder " + recording +
          " lie one in the other: the recorder writes there while the bundle is taken";
    return false;
  }
  switch (platform::KindOf(folder.c_str())) {
  case platform::EntryKind::None: {
    std::string reason;
    if (platform::MakeFolder(folder.c_str(), reason)) return true;
    why = "the folder " + folder + " cannot be made: " + reason;
    return false;
  }
  case platform::EntryKind::Folder: {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder.c_str(), entries)) {
      why = "the folder " + folder + " cannot be listed";
      return false;
    }
    if (!entries.empty()) {
      why = "the folder " + folder + " is not empty: a bundle goes into a new or empty folder";
      return false;
    }
    return true;
  }
  default:
    why = folder + " is not a folder";
    return false;
  }
}

} // namespace

bool PathWithin(const std::string& path, const std::string& folder) {
  std::string p = path, f = folder;
  while (!p.empty() && IsSeparator(p.back()))
    p.pop_back();
  while (!f.empty() && IsSeparator(f.back()))
    f.pop_back();
  if (path.empty() || folder.empty()) return false;
  // The root ("/"): every full path lies in it.
  if (f.empty()) return IsSeparator(path[0]);
  if (p.size() < f.size()) return false;
  for (size_t k = 0; k < f.size(); ++k) {
    char a = p[k], b = f[k];
    bool same = IsSeparator(a) ? IsSeparator(b)
                               : std::toupper(static_cast<unsigned char>(a)) ==
                                     std::toupper(static_cast<unsigned char>(b));
    if (!same) return false;
  }
  return p.size() == f.size() || IsSeparator(p[f.size()]);
}

int RunBundle(const BundleOptions& options) {
  std::string station = platform::FullPath(".");
  std::string folder = platform::FullPath(options.Folder.c_str());
  if (station.empty()) return CannotBundle("the station folder's full path cannot be had");
  if (folder.empty())
    return CannotBundle("the full path of \"" + options.Folder + "\" cannot be had");
  std::string why;
  if (!PrepareFolder(folder, station, why)) return CannotBundle(why);

  std::string holderBefore;
  bool runningBefore = UpdateRunningNow(holderBefore);
  Bundle b;
  b.Root = folder;
  b.Within.push_back(station);
  std::string recording = platform::FullPath(RecordingFolder().c_str());
  if (!recording.empty()) b.Within.push_back(recording);
  b.Separator = platform::FullPathSeparator();
  b.NoImages = options.NoImages;
  // The station as it is, before the bundle's own library calls (which a
  // recorder in place adds to the recording as a run of HubFWCheck).
  bool written = CopyFile(b, SettingFileName, SettingFileName) && CopyImages(b) &&
                 CopyFile(b, ApprovalListPath, "Binfile/SHA256SUMS");
  for (size_t k = 0; written && k < StationOutputCount; ++k)
    written = CopyFile(b, StationOutputs[k].Name, StationOutputs[k].Name);
  // --- the station's record, its older part first ---
  for (const char* name : {history::OlderFileName, history::FileName})
    written = written && CopyFile(b, name, name);
  // ---
  written = written && CopyRecording(b);
  if (!written) return CannotBundle(b.Failure + "; the bundle in " + folder + " is not whole");

  // Each document as its option makes it: the plan looks at the filter
  // driver, the verify report's plan does not (the driver stops no read of
  // the flash).
  Plan plan;
  std::string error;
  static_cast<void>(MakePlan(Source{}, plan, error)); // fails only for a bench file
  Source afterUpdate;
  afterUpdate.LookAtDriver = false;
  Plan verifyPlan;
  static_cast<void>(MakePlan(afterUpdate, verifyPlan, error));
  // An update that held the machine lock at any of the tests, from before
  // the station was copied to after the last plan, is said in both documents.
  bool running = runningBefore || plan.UpdateRunning || verifyPlan.UpdateRunning;
  std::string holder = !holderBefore.empty()        ? holderBefore
                       : !plan.UpdateHolder.empty() ? plan.UpdateHolder
                                                    : verifyPlan.UpdateHolder;
  for (Plan* made : {&plan, &verifyPlan}) {
    made->UpdateRunning = running;
    made->UpdateHolder = running ? holder : "";
  }
  prerequisites::FilterState filter = FilterDriverState();
  ReplayOutlook replay = ReplayOutlookOf(b);
  VerifyInput input;
  input.FilterDriver = filter;
  Verification verification;
  std::string verifyDoc = Verify(verifyPlan, input, verification, error)
                              ? VerifyJson(verifyPlan, verification)
                              : ErrorJson(error);
  written = b.Put("plan.json", PlanJson(plan)) && b.Put("verify.json", verifyDoc) &&
            b.Put("station.json", StationJson(plan, filter, replay)) &&
            b.Put("manifest.json", ManifestJson(b, plan));
  if (!written) return CannotBundle(b.Failure + "; the bundle in " + folder + " is not whole");

  std::printf("HubFWCheck --bundle: the station's files, its recording, the plan and the verify "
              "report, for support; nothing in the station is written\n");
  std::printf("station: %s\nbundle:  %s\n", station.c_str(), folder.c_str());
  if (plan.UpdateRunning)
    std::printf("update running: an update is running on this machine%s: the bundle may show "
                "it part done\n",
                plan.UpdateHolder.empty() ? "" : (" (" + plan.UpdateHolder + ")").c_str());
  for (const std::string& note : b.Notes)
    std::printf("note: %s\n", note.c_str());
  for (const Left& l : b.PassedOver)
    std::printf("passed over: %s: %s\n", l.Path.c_str(), l.Reason.c_str());
  for (const Left& l : b.NotRead)
    std::printf("not read: %s: %s\n", l.Path.c_str(), l.Reason.c_str());
  std::printf("replay: %s\n", replay.Text.c_str());
  // b.Files holds manifest.json too, which lists the others.
  std::printf(
      "%zu files, %zu of %zu images copied%s; manifest.json lists each with its SHA-256%s\n",
      b.Files.size(), replay.Images, b.Images.size(),
      b.NoImages ? " (--no-images: listed with their SHA-256)" : "",
      b.NotRead.empty() ? "" : "; not whole: a station file could not be read");
  if (std::fflush(stdout) != 0) return ExitCannotRun;
  return b.NotRead.empty() ? ExitAllFine : ExitSomeFail;
}

} // namespace checker
