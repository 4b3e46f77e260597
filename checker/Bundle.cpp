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
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "checker/Checker.h"
#include "core/HubLibrary.h"
#include "firmware/Firmware.h"
#include "history/Names.h"
#include "platform/FileTree.h"
#include "platform/Platform.h"
#include "platform/Sha256.h"
#include "prerequisites/Prerequisites.h"

namespace checker {

namespace {

using Json = nlohmann::ordered_json;

constexpr int ManifestSchema = 1;
constexpr int StationSchema = 1;
// How long the copy of the recording waits for the recorder's lock.
constexpr int RecordingLockWaitMs = 10000;
// The deepest folder of the recording that is copied (hubrec/run-N/ is 2).
constexpr int MaxRecordingDepth = 8;
// The recorder's lock file: the recorder's own, never part of the copy.
constexpr const char* RecordingLockFile = "lock";

// The station's own files, each copied when present, under its own name.
constexpr const char* StationFiles[] = {
    "Setting.ini",        "debug_UI.log",        "debug.log",          "FWVersionResult.txt",
    "UpdateFWResult.txt", "Version_BinFile.txt", "Version_HubSPI.txt", "Result.txt"};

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
};

struct Image {
  std::string Path;
  bool Read = false;
  uint64_t Size = 0;
  std::string Sha256;
  bool Included = false;
};

struct Left {
  std::string Path;
  std::string Reason;
};

enum class Got { File, Missing, Skipped, Unread };

// The bundle as it is written: each file new in the folder, its parents made
// as needed, its size and digest kept for the manifest.
struct Bundle {
  std::string Root; // the full path of the bundle folder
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
  bool Put(const std::string& rel, const std::string& bytes) {
    if (!Failure.empty() || !MakeParents(rel)) return false;
    platform::Sha256Digest digest{};
    if (!platform::Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest)) {
      Failure = "the system's SHA-256 provider failed on " + rel;
      return false;
    }
    std::string reason;
    if (!platform::WriteNewFile(HostPath(rel).c_str(), bytes, reason)) {
      Failure = HostPath(rel) + " cannot be written: " + reason;
      return false;
    }
    Files.push_back({rel, bytes.size(), platform::Sha256Hex(digest)});
    return true;
  }
};

// A file of the station read whole, only when it is a file on disk.
Got ReadWhole(const std::string& path, std::string& bytes, std::string& problem) {
  platform::EntryKind kind = platform::KindOf(path.c_str());
  if (kind == platform::EntryKind::None) return Got::Missing;
  if (const char* why = KindProblem(kind)) {
    problem = why;
    return Got::Skipped;
  }
  std::FILE* file = platform::OpenDiskFile(path.c_str());
  if (!file) {
    problem = "it cannot be opened as a file on disk";
    return Got::Unread;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  bool whole = false;
  if (size >= 0 && size <= MaxHashedImageSize && std::fseek(file, 0, SEEK_SET) == 0) {
    bytes.assign(static_cast<size_t>(size), '\0');
    // One read of the whole file, and nothing after it: it did not grow.
    whole =
        std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fgetc(file) == EOF;
  }
  // Read only: nothing is lost when the close fails.
  static_cast<void>(std::fclose(file));
  if (size > MaxHashedImageSize) {
    problem = "it is larger than " + std::to_string(MaxHashedImageSize) +
              " bytes, the most the checker reads whole";
    return Got::Unread;
  }
  if (!whole) {
    problem = "it could not be read whole";
    return Got::Unread;
  }
  return Got::File;
}

// Copies one station file into the bundle under rel; false only when the
// bundle could not be written.
bool CopyFile(Bundle& b, const std::string& path, const std::string& rel) {
  std::string bytes, problem;
  switch (ReadWhole(path, bytes, problem)) {
  case Got::Missing:
    return true;
  case Got::Skipped:
    b.PassedOver.push_back({rel, problem});
    return true;
  case Got::Unread:
    b.NotRead.push_back({rel, problem});
    return true;
  case Got::File:
    break;
  }
  return b.Put(rel, bytes);
}

// The images of Binfile, as the image choice's search finds them.
bool CopyImages(Bundle& b) {
  std::vector<std::string> names;
  for (platform::FolderSearch s(BinFilePattern); s.HasEntry(); s.Next())
    names.push_back(s.Name());
  std::sort(names.begin(), names.end(), NameBefore);
  for (const std::string& name : names) {
    std::string rel = "Binfile/" + name;
    if (const char* why = NameProblem(name)) {
      b.PassedOver.push_back({rel, why});
      continue;
    }
    std::string bytes, problem;
    Got got = ReadWhole(BinFileFolder + name, bytes, problem);
    if (got == Got::Missing) continue; // gone since the search
    if (got == Got::Skipped) {
      b.PassedOver.push_back({rel, problem});
      continue;
    }
    Image image;
    image.Path = rel;
    if (got == Got::Unread) {
      b.NotRead.push_back({rel, problem});
      b.Images.push_back(image);
      continue;
    }
    platform::Sha256Digest digest{};
    if (!platform::Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest)) {
      b.NotRead.push_back({rel, "the system's SHA-256 provider failed"});
      b.Images.push_back(image);
      continue;
    }
    image.Read = true;
    image.Size = bytes.size();
    image.Sha256 = platform::Sha256Hex(digest);
    image.Included = !b.NoImages;
    b.Images.push_back(image);
    if (image.Included && !b.Put(rel, bytes)) return false;
  }
  return true;
}

// A folder of the recording and what is below it, into rel.
bool CopyTree(Bundle& b, const std::string& folder, const std::string& rel, int depth) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder.c_str(), entries)) {
    b.NotRead.push_back({rel, "the folder cannot be listed"});
    return true;
  }
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& x, const platform::FolderEntry& y) {
              return NameBefore(x.Name, y.Name);
            });
  for (const platform::FolderEntry& e : entries) {
    if (depth == 1 && e.Name == RecordingLockFile) continue;
    std::string path = folder + "\\" + e.Name;
    std::string inside = rel + "/" + e.Name;
    if (const char* why = NameProblem(e.Name)) {
      b.PassedOver.push_back({inside, why});
    } else if (e.Kind == platform::EntryKind::Folder) {
      if (depth >= MaxRecordingDepth)
        b.PassedOver.push_back({inside, "deeper than the recording's folders go"});
      else if (!CopyTree(b, path, inside, depth + 1))
        return false;
    } else if (e.Kind == platform::EntryKind::File) {
      if (!CopyFile(b, path, inside)) return false;
    } else {
      b.PassedOver.push_back({inside, KindProblem(platform::EntryKind::Other)});
    }
  }
  return true;
}

// The recording folder, as the recorder finds it: QZRHUB_RECORD_DIR, else
// hubrec in the station.
std::string RecordingFolder() {
  const char* dir = std::getenv("QZRHUB_RECORD_DIR");
  return dir && *dir ? dir : "hubrec";
}

// The recording copied under the recorder's lock, so that a run recorded
// beside the bundle cannot tear its journal or bench.
bool CopyRecording(Bundle& b) {
  std::string dir = RecordingFolder();
  platform::EntryKind kind = platform::KindOf(dir.c_str());
  if (kind == platform::EntryKind::None) {
    b.Notes.push_back("no recording: " + dir + " is not there");
    return true;
  }
  if (kind != platform::EntryKind::Folder) {
    b.PassedOver.push_back({"hubrec", KindProblem(kind) ? KindProblem(kind) : "not a folder"});
    return true;
  }
  std::string lockFile = dir + "\\" + RecordingLockFile;
  platform::HostLock* lock = nullptr;
  if (platform::KindOf(lockFile.c_str()) == platform::EntryKind::File) {
    std::string reason;
    lock = platform::LockHostFile(platform::ResolvePath(lockFile.c_str()), RecordingLockWaitMs,
                                  reason);
    if (!lock)
      b.Notes.push_back("the recording was copied without its lock (" + reason +
                        "): a run recorded meanwhile may show in part");
  }
  bool written = CopyTree(b, dir, "hubrec", 1);
  platform::UnlockHostFile(lock);
  return written;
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
std::string OriginalLibraryFile() {
  std::string name = HubLibraryFile;
  size_t dot = name.rfind('.');
  return name.substr(0, dot) + ".orig" + name.substr(dot);
}

// What the program sees of the station's machine.
std::string StationJson(const Plan& plan, const std::string& filter) {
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
  Json filterDoc = filter == "registered"      ? Json(true)
                   : filter == "notRegistered" ? Json(false)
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
  };
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string ManifestJson(const Bundle& b, const Plan& plan) {
  Json files = Json::array();
  for (const Entry& e : b.Files)
    files.push_back({{"path", e.Path}, {"size", e.Size}, {"sha256", e.Sha256}});
  Json images = Json::array();
  for (const Image& i : b.Images)
    images.push_back({{"path", i.Path},
                      {"size", i.Read ? Json(i.Size) : Json()},
                      {"sha256", i.Read ? Json(i.Sha256) : Json()},
                      {"included", i.Included}});
  auto left = [](const std::vector<Left>& list) {
    Json out = Json::array();
    for (const Left& l : list)
      out.push_back({{"path", l.Path}, {"reason", l.Reason}});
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
  b.Separator = platform::FullPathSeparator();
  b.NoImages = options.NoImages;
  // The station as it is, before the bundle's own library calls (which a
  // recorder in place adds to the recording as a run of HubFWCheck).
  bool written = CopyFile(b, StationFiles[0], StationFiles[0]) && CopyImages(b);
  for (size_t k = 1; written && k < std::size(StationFiles); ++k)
    written = CopyFile(b, StationFiles[k], StationFiles[k]);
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
  std::string filter = FilterDriverState();
  VerifyInput input;
  input.FilterDriver = filter;
  Verification verification;
  std::string verifyDoc = Verify(verifyPlan, input, verification, error)
                              ? VerifyJson(verifyPlan, verification)
                              : ErrorJson(error);
  written = b.Put("plan.json", PlanJson(plan)) && b.Put("verify.json", verifyDoc) &&
            b.Put("station.json", StationJson(plan, filter)) &&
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
  size_t images = 0;
  for (const Image& i : b.Images)
    images += i.Included ? 1 : 0;
  std::printf(
      "%zu files, %zu of %zu images copied%s; manifest.json lists each with its SHA-256%s\n",
      b.Files.size() + 1, images, b.Images.size(),
      b.NoImages ? " (--no-images: listed with their SHA-256)" : "",
      b.NotRead.empty() ? "" : "; not whole: a station file could not be read");
  if (std::fflush(stdout) != 0) return ExitCannotRun;
  return b.NotRead.empty() ? ExitAllFine : ExitSomeFail;
}

} // namespace checker
