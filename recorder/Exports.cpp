// The four exported operations of the recording library. Each forwards its
// arguments unchanged to the real library and returns what it returned; the
// recording happens around the call and never touches what the caller sees.
// The caller is C: nothing may be thrown past here.
//
// The run ends with the process: the state below is a static object whose
// destructor closes the run. On POSIX it runs at exit (or when the library
// is unloaded); on Windows the C runtime linked into this DLL runs it when
// the DLL is detached, at FreeLibrary or at the process end. It only writes
// and copies files of its own folders, loads nothing and waits on no other
// thread, so running under the loader's lock is safe.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/QZRHubAPI.h"
#include "platform/Platform.h"
#include "recorder/Recorder.h"

namespace recorder {

namespace {

#if defined(_WIN32)
constexpr char Separator = '\\';
#else
constexpr char Separator = '/';
#endif

// What a call returns when there is no real library to forward to: the
// interface version reads 0, so the program stops before touching a hub,
// and nothing reads as success.
constexpr int32_t NoLibrary = -1;
constexpr int32_t NoSupport = 0x03;

using Clock = std::chrono::steady_clock;

void CloseRun(Recording& recording, const std::string& program);

struct RecorderState {
  bool LookedFor = false; // the real library was looked for (once)
  bool Usable = false;    // ... and has all four operations
  HubApi Real;
  std::string RealPath; // the real library's file
  bool Opened = false;  // the recording was opened (at the first forwarded call)
  std::unique_ptr<Recording> Open;
  std::string Program;

  RecorderState() = default;
  RecorderState(const RecorderState&) = delete;
  RecorderState& operator=(const RecorderState&) = delete;
  // The process ends: so does the run.
  ~RecorderState() {
    if (Open) CloseRun(*Open, Program);
  }
};

RecorderState& State() {
  static RecorderState state;
  return state;
}

// QZRHUB_RECORD_TARGET names the real library's file; without it the file
// is RealLibraryFile in this library's own folder.
void WhereIsReal(std::string& folder, std::string& file) {
  const char* target = std::getenv("QZRHUB_RECORD_TARGET");
  if (target && *target) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(target), ec);
    std::string path = ec ? std::string(target) : absolute.string();
    size_t cut = path.find_last_of(Separator == '\\' ? "\\/" : "/");
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut);
    file = cut == std::string::npos ? path : path.substr(cut + 1);
    return;
  }
  folder = platform::ModuleFolder(reinterpret_cast<const void*>(&State));
  file = RealLibraryFile;
}

std::string Joined(const std::string& folder, const std::string& file) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + file;
  return folder + Separator + file;
}

void Unusable(const std::string& path, const std::string& why) {
  // Standard error is the only place to say it; the version 0 stops the run.
  (void)std::fprintf(stderr, "hub recorder: %s %s; the interface version reads 0\n", path.c_str(),
                     why.c_str());
  (void)std::fflush(stderr);
}

template <typename Fn>
bool Find(void* library, const char* name, const void* own, Fn& operation, std::string& why) {
  std::string reason;
  void* found = platform::LibrarySymbol(library, name, reason);
  if (!found) {
    why = std::string("has no ") + name + " (" + reason + ")";
    return false;
  }
  // The file may be this very library (copied, or named by the variable):
  // forwarding to it would call itself for ever.
  if (found == own) {
    why = "is the recording library itself, not the real one";
    return false;
  }
  operation = reinterpret_cast<Fn>(found);
  return true;
}

// Looks for the real library once; a missing file or a missing operation is
// said once on standard error, naming the file looked for.
bool LoadReal() {
  std::string folder;
  std::string file;
  WhereIsReal(folder, file);
  std::string path = Joined(folder, file);
  std::string reason;
  void* library = platform::LoadLibraryFrom(folder, file.c_str(), reason);
  if (!library) {
    Unusable(path, "cannot be loaded (" + reason + ")");
    return false;
  }
  HubApi found;
  std::string why;
  if (!Find(library, "QZ_GetAPIVersion", reinterpret_cast<const void*>(&QZ_GetAPIVersion),
            found.GetAPIVersion, why) ||
      !Find(library, "QZ_EnumHubInfo", reinterpret_cast<const void*>(&QZ_EnumHubInfo),
            found.EnumHubInfo, why) ||
      !Find(library, "QZ_EnumHubFWInfo", reinterpret_cast<const void*>(&QZ_EnumHubFWInfo),
            found.EnumHubFWInfo, why) ||
      !Find(library, "QZ_UpdateISP", reinterpret_cast<const void*>(&QZ_UpdateISP), found.UpdateISP,
            why)) {
    platform::UnloadLibrary(library);
    Unusable(path, why);
    return false;
  }
  State().Real = found;
  State().RealPath = path;
  return true;
}

// The real library's operations; null when there is none to forward to.
const HubApi* Real() {
  RecorderState& state = State();
  if (!state.LookedFor) {
    state.LookedFor = true;
    try {
      state.Usable = LoadReal();
    } catch (...) {
      state.Usable = false;
    }
  }
  return state.Usable ? &state.Real : nullptr;
}

// What the run record says of this process.
RunStart ThisRun(const RecorderState& state) {
  RunStart start;
  start.Program = state.Program;
  if (!platform::FileVersion(start.Program, start.ProgramVersion)) start.ProgramVersion.clear();
  std::vector<std::string> words;
  platform::ProcessCommandLine(start.CommandLine, words);
  if (!words.empty()) start.Arguments.assign(words.begin() + 1, words.end());
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  if (!ec) start.StartFolder = folder.string();
  start.Time = UtcNow();
  start.Library = state.RealPath;
  return start;
}

// The recording, opened and its run started at the first forwarded call;
// null when it cannot be written.
Recording* Active() {
  RecorderState& state = State();
  if (!state.Opened) {
    state.Opened = true;
    state.Program = platform::ProgramFile();
    state.Open = std::make_unique<Recording>(RecordingDir());
    if (state.Open->Active()) {
      state.Open->Start(ThisRun(state), [](Json& bench) {
        uint32_t major = 0;
        uint32_t minor = 0;
        if (platform::GetOsVersion(major, minor))
          NoteWindows(bench, major, minor, platform::RunsUnderWow64());
      });
    }
  }
  return state.Open && state.Open->Active() ? state.Open.get() : nullptr;
}

// The run's files are copied for the updater; HubFWCheck leaves none.
void CloseRun(Recording& recording, const std::string& program) {
  try {
    recording.End(UtcNow(), !IsChecker(program));
  } catch (...) {
  }
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Copies of what the caller passed, taken before the call (null when the
// caller passed none, or when there is no memory to spare for a copy).
template <typename T> std::unique_ptr<T> Copy(const T* from) {
  if (!from) return nullptr;
  try {
    return std::make_unique<T>(*from);
  } catch (...) {
    return nullptr;
  }
}

void RecordApiVersion(const int32_t* version, double ms) {
  try {
    Recording* recording = Active();
    if (!recording) return;
    // The note holds what it notes: it may run after the call returned.
    bool given = version != nullptr;
    int32_t value = given ? *version : 0;
    recording->Write(ApiVersionLine(version, ms), [given, value](Json& bench) {
      if (given) NoteApiVersion(bench, value);
    });
  } catch (...) {
  }
}

void RecordEnumeration(const char* call, const int32_t* mode, const HubInfoList* before,
                       const HubInfoList* after, const TargetIdTable* targets, double ms) {
  try {
    Recording* recording = Active();
    if (!recording) return;
    // The note holds copies of both lists: it may run after the call
    // returned, when the caller's list has changed.
    std::shared_ptr<const HubInfoList> was;
    std::shared_ptr<const HubInfoList> now;
    if (before && after) {
      was = std::make_shared<const HubInfoList>(*before);
      now = std::make_shared<const HubInfoList>(*after);
    }
    bool flash = !mode;
    recording->Write(EnumerationLine(call, mode, targets, after, ms),
                     [was, now, flash](Json& bench) {
                       if (was && now) NoteEnumeration(bench, *was, *now, flash);
                     });
  } catch (...) {
  }
}

void RecordUpdate(int32_t index, const char* path, int32_t mode, uint8_t share, int32_t result,
                  double ms) {
  try {
    Recording* recording = Active();
    if (!recording) return;
    recording->Write(UpdateLine(index, path, mode, share, result, ms),
                     [index, result, ms](Json& bench) { NoteUpdate(bench, index, result, ms); });
  } catch (...) {
  }
}

} // namespace

} // namespace recorder

extern "C" {

int32_t QZR_CALL QZ_GetAPIVersion(int32_t* APIVersion) {
  const HubApi* real = recorder::Real();
  if (!real) {
    if (APIVersion) *APIVersion = 0;
    return recorder::NoLibrary;
  }
  auto start = recorder::Clock::now();
  int32_t result = real->GetAPIVersion(APIVersion);
  recorder::RecordApiVersion(APIVersion, recorder::Since(start));
  return result;
}

int32_t QZR_CALL QZ_EnumHubInfo(HubInfoList* list, TargetIdTable* targets, int32_t mode) {
  const HubApi* real = recorder::Real();
  if (!real) return recorder::NoLibrary;
  auto before = recorder::Copy(list);
  auto asked = recorder::Copy(targets);
  auto start = recorder::Clock::now();
  int32_t result = real->EnumHubInfo(list, targets, mode);
  double ms = recorder::Since(start);
  recorder::RecordEnumeration("QZ_EnumHubInfo", &mode, before.get(), list,
                              asked ? asked.get() : targets, ms);
  return result;
}

int32_t QZR_CALL QZ_EnumHubFWInfo(HubInfoList* list, TargetIdTable* targets) {
  const HubApi* real = recorder::Real();
  if (!real) return recorder::NoLibrary;
  auto before = recorder::Copy(list);
  auto asked = recorder::Copy(targets);
  auto start = recorder::Clock::now();
  int32_t result = real->EnumHubFWInfo(list, targets);
  double ms = recorder::Since(start);
  recorder::RecordEnumeration("QZ_EnumHubFWInfo", nullptr, before.get(), list,
                              asked ? asked.get() : targets, ms);
  return result;
}

int32_t QZR_CALL QZ_UpdateISP(int32_t index, const char* path, int32_t mode, uint8_t shareSPIType) {
  const HubApi* real = recorder::Real();
  if (!real) return recorder::NoSupport;
  auto start = recorder::Clock::now();
  int32_t result = real->UpdateISP(index, path, mode, shareSPIType);
  recorder::RecordUpdate(index, path, mode, shareSPIType, result, recorder::Since(start));
  return result;
}
}
