// HubFWCheck's command line and the order of its work: writers off, the
// machine lock tested, console quiet while the updater's stages run, then
// the plan on standard output. --help and --version print their text only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checker/Bundle.h"
#include "checker/Checker.h"
#include "checker/History.h"
#include "checker/Plan.h"
#include "checker/Verify.h"
#include "core/HubLibrary.h"
#include "core/Writers.h"
#include "platform/Platform.h"

namespace checker {

namespace {

constexpr const char* Usage =
    "usage: HubFWCheck [--json] [--bench FILE] [--verify [--plan FILE]] | "
    "--bundle FOLDER [--no-images] | --approve [--bench FILE] | "
    "--history [--json | --csv] [--last N] | --help | -h | /? | --version";

// The program version, from the build's project version.
constexpr const char* ProgramVersion = HUBFW_VERSION;

struct Options {
  bool Json = false;
  bool Help = false;    // --help: the options, and nothing else done
  bool Version = false; // --version
  Source From;
  bool Verify = false;
  std::string PlanFile;
  bool Bundle = false;
  BundleOptions BundleTo;
  bool Approve = false;
  // --- the station's record (--history) ---
  bool History = false;
  bool Csv = false;
  HistoryRequest HistoryOf;
  // ---
};

void ShowHelp() {
  std::printf(
      "HubFWCheck %s: the plan of an update run (HubFWUpdate /u) on this station, before a\n"
      "hub is touched. It writes nothing; run it in the station folder.\n"
      "\n"
      "%s\n"
      "  --json        the plan as one JSON document\n"
      "  --bench FILE  the hubs from a bench file (bench.json format), not the hub library\n"
      "  --verify      after an update: each hub's flash against the image the plan gives it,\n"
      "                %s read back\n"
      "  --plan FILE   with --verify: a plan saved before the update (HubFWCheck --json)\n"
      "  --bundle FOLDER  for support: the station's files, its recording, the plan and the\n"
      "                verify report in FOLDER (new or empty, outside the station), with a\n"
      "                manifest of each file's SHA-256\n"
      "  --no-images   with --bundle: the images listed with their SHA-256, not copied\n"
      "  --approve     the lines of Binfile\\SHA256SUMS for the images the plan would write,\n"
      "                in sha256sum's format, on standard output (redirect them into the file)\n"
      "  --history     the station's record (HubFWHistory.jsonl): its runs, hub positions,\n"
      "                interrupted writes and figures; --json, or --csv (one row per write\n"
      "                attempt); --last N: the last N runs (20 unless given)\n"
      "  --help, -h, /?  this page\n"
      "  --version     the program's version\n"
      "\n"
      "exit status:\n"
      "  %d  every hub would be updated or is up to date\n"
      "  %d  some hub would fail\n"
      "  %d  a settings failure, no hub, or a filter driver the run cannot install (-3)\n"
      "  %d  the hub library's interface version is not %d\n"
      "  %d  the checker could not run: a bad command line, a bench file that cannot be read\n"
      "  with --verify: %d verified, %d not verified; %d also for a result file or a saved plan\n"
      "  of other hubs\n"
      "  with --bundle: %d the bundle is whole, %d a station file could not be read; %d no\n"
      "  bundle (FOLDER inside the station or not empty, a write that failed)\n"
      "\n"
      "More: docs/checker.md in the program's source tree.\n",
      ProgramVersion, Usage, UpdateResultFileName, ExitAllFine, ExitSomeFail, ExitNoPlan,
      ExitBadVersion, ToolVersion, ExitCannotRun, ExitAllFine, ExitSomeFail, ExitCannotRun,
      ExitAllFine, ExitSomeFail, ExitCannotRun);
}

void ShowVersion() {
  std::printf("HubFWCheck %s\nhub library interface version required: %d\n", ProgramVersion,
              ToolVersion);
}

// The file (or folder: what) named after the option argv[k], k moved onto
// it; false, with error set, when none follows.
bool FileAfter(int argc, char** argv, int& k, std::string& file, std::string& error,
               const char* what = "a file") {
  if (k + 1 >= argc || *argv[k + 1] == '\0') {
    error = std::string(argv[k]) + " needs " + what;
    return false;
  }
  file = argv[++k];
  return true;
}

// The help forms the updater takes too: --help, -h and /?.
bool IsHelpWord(const char* word) {
  return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
         std::strcmp(word, "/?") == 0;
}

// --- the station's record: --history, --csv, --last N ---

// Whether argv[k] is an option of --history (k moved past its number); error
// set when its number is not one.
bool HistoryOption(int argc, char** argv, int& k, Options& options, std::string& error) {
  if (std::strcmp(argv[k], "--history") == 0) {
    options.History = true;
  } else if (std::strcmp(argv[k], "--csv") == 0) {
    options.Csv = true;
  } else if (std::strcmp(argv[k], "--last") == 0) {
    std::string number;
    if (!FileAfter(argc, argv, k, number, error, "a number of runs")) return true;
    char* end = nullptr;
    unsigned long long n = std::strtoull(number.c_str(), &end, 10);
    if (*end != '\0' || number[0] < '0' || number[0] > '9' || n < 1 || n > 1000000) {
      error = "--last needs a number of runs from 1 to 1000000, not \"" + number + "\"";
      return true;
    }
    options.HistoryOf.LastRuns = static_cast<size_t>(n);
    options.HistoryOf.LastGiven = true;
  } else {
    return false;
  }
  return true;
}

bool HistoryOptionsFit(Options& options, std::string& error) {
  if ((options.Csv || options.HistoryOf.LastGiven) && !options.History) {
    error = "--csv and --last are for --history only; " + std::string(Usage);
    return false;
  }
  if (!options.History) return true;
  if (options.Csv && options.Json) {
    error = "--history takes --json or --csv, not both; " + std::string(Usage);
    return false;
  }
  if (options.Verify || options.Bundle || !options.From.BenchFile.empty()) {
    error = "--history takes only --json, --csv and --last; " + std::string(Usage);
    return false;
  }
  options.HistoryOf.Format = options.Csv    ? HistoryFormat::Csv
                             : options.Json ? HistoryFormat::Json
                                            : HistoryFormat::Text;
  return true;
}
// ---

// False, with error set, for an option that is not ours.
bool ReadOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--json") == 0) {
      options.Json = true;
    } else if (IsHelpWord(argv[k])) {
      options.Help = true;
    } else if (std::strcmp(argv[k], "--version") == 0) {
      options.Version = true;
    } else if (std::strcmp(argv[k], "--bench") == 0) {
      if (!FileAfter(argc, argv, k, options.From.BenchFile, error)) return false;
    } else if (std::strcmp(argv[k], "--verify") == 0) {
      options.Verify = true;
    } else if (std::strcmp(argv[k], "--plan") == 0) {
      if (!FileAfter(argc, argv, k, options.PlanFile, error)) return false;
    } else if (std::strcmp(argv[k], "--bundle") == 0) {
      if (!FileAfter(argc, argv, k, options.BundleTo.Folder, error, "a folder")) return false;
      options.Bundle = true;
    } else if (std::strcmp(argv[k], "--approve") == 0) {
      options.Approve = true;
    } else if (std::strcmp(argv[k], "--no-images") == 0) {
      options.BundleTo.NoImages = true;
    } else if (HistoryOption(argc, argv, k, options, error)) {
      if (!error.empty()) return false;
    } else {
      error = std::string("unknown argument \"") + argv[k] + "\"; " + Usage;
      return false;
    }
  }
  if (!options.PlanFile.empty() && !options.Verify) {
    error = "--plan is read by --verify only; " + std::string(Usage);
    return false;
  }
  if (options.Approve && (options.Json || options.Verify || options.Bundle || options.History)) {
    error = "--approve takes only --bench; " + std::string(Usage);
    return false;
  }
  if (options.BundleTo.NoImages && !options.Bundle) {
    error = "--no-images is for --bundle only; " + std::string(Usage);
    return false;
  }
  // The bundle holds the plan and the verify report of the station's own
  // library, as documents of their own.
  if (options.Bundle && (options.Json || options.Verify || !options.From.BenchFile.empty())) {
    error = "--bundle takes only --no-images; " + std::string(Usage);
    return false;
  }
  return HistoryOptionsFit(options, error);
}

// False when standard output did not take the whole text.
bool Print(const std::string& text) {
  bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && whole;
}

int CannotRun(bool json, const std::string& error) {
  // Nothing better is left to do when even the error cannot be written.
  if (json)
    static_cast<void>(Print(ErrorJson(error)));
  else
    static_cast<void>(std::fprintf(stderr, "HubFWCheck: %s\n", error.c_str()));
  return ExitCannotRun;
}

// The plan, made after the update, joined with what the update reported.
int RunVerify(const Plan& plan, const Options& options) {
  VerifyInput input;
  input.PlanFile = options.PlanFile;
  // With the hubs from a bench file this machine's filter driver says nothing of them.
  if (!plan.FromBench) input.FilterDriver = FilterDriverState();
  Verification verification;
  std::string error;
  if (!Verify(plan, input, verification, error)) return CannotRun(options.Json, error);
  if (!Print(options.Json ? VerifyJson(plan, verification) : VerifyText(plan, verification)))
    return ExitCannotRun;
  return VerifyExitStatus(plan, verification);
}

} // namespace

bool UpdateRunningNow(std::string& holder) {
  platform::LockHolder who;
  if (!platform::MachineLockHeld(who)) return false;
  holder = who.Pid == 0 ? ""
                        : "process " + std::to_string(who.Pid) +
                              (who.Since.empty() ? "" : ", since " + who.Since);
  return true;
}

bool MakePlan(const Source& source, Plan& plan, std::string& error) {
  // The machine lock is only tested, never taken: an update that holds it
  // before or after the plan is made may change what the plan found.
  std::string holder;
  plan.UpdateRunning = UpdateRunningNow(holder);
  platform::SetConsoleQuiet(true);
  bool built = BuildPlan(source, plan, error);
  platform::SetConsoleQuiet(false);
  if (!built) return false;
  // The station's record: the interrupted writes, the last update's writes.
  // A bench's hubs are none of this station's.
  if (!plan.FromBench) plan.Record = ReadHistory(HistoryOptions{0, {}});
  if (!plan.UpdateRunning) plan.UpdateRunning = UpdateRunningNow(holder);
  if (plan.UpdateRunning) plan.UpdateHolder = holder;
  return true;
}

int RunChecker(int argc, char** argv) {
  // Before any stage runs: the first message of a writer would otherwise
  // delete the debug log or result file of the last update.
  WritersOff();
  Options options;
  std::string error;
  bool json = false;
  for (int k = 1; k < argc; ++k)
    json = json || std::strcmp(argv[k], "--json") == 0;
  if (!ReadOptions(argc, argv, options, error)) return CannotRun(json, error);
  if (options.Help || options.Version) {
    if (options.Help)
      ShowHelp();
    else
      ShowVersion();
    return std::fflush(stdout) == 0 ? ExitAllFine : ExitCannotRun;
  }
  if (options.Bundle) return RunBundle(options.BundleTo);
  if (options.History) return RunHistory(options.HistoryOf);

  Plan plan;
  options.From.LookAtDriver = !options.Verify;
  if (!MakePlan(options.From, plan, error)) return CannotRun(options.Json, error);
  if (options.Verify) return RunVerify(plan, options);
  if (options.Approve) return RunApprove(plan);

  // A plan that did not reach its reader is no plan.
  if (!Print(options.Json ? PlanJson(plan) : PlanText(plan))) return ExitCannotRun;
  return ExitStatusFor(plan);
}

} // namespace checker
