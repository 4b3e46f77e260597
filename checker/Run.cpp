// HubFWCheck's command line and the order of its work: writers off, console
// quiet while the updater's stages run, then the plan on standard output.
#include <cstdio>
#include <cstring>
#include <string>

#include "checker/Checker.h"
#include "core/Writers.h"
#include "platform/Platform.h"

namespace checker {

namespace {

constexpr const char* Usage =
    "usage: HubFWCheck [--json] [--bench FILE] [--verify [--plan FILE]] | "
    "--bundle FOLDER [--no-images]";

struct Options {
  bool Json = false;
  Source From;
  bool Verify = false;
  std::string PlanFile;
  bool Bundle = false;
  BundleOptions BundleTo;
};

// False, with error set, for an option that is not ours.
bool ReadOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--json") == 0) {
      options.Json = true;
    } else if (std::strcmp(argv[k], "--bench") == 0) {
      if (k + 1 >= argc || *argv[k + 1] == '\0') {
        error = "--bench needs a file";
        return false;
      }
      options.From.BenchFile = argv[++k];
    } else if (std::strcmp(argv[k], "--verify") == 0) {
      options.Verify = true;
    } else if (std::strcmp(argv[k], "--plan") == 0) {
      if (k + 1 >= argc || *argv[k + 1] == '\0') {
        error = "--plan needs a file";
        return false;
      }
      options.PlanFile = argv[++k];
    } else if (std::strcmp(argv[k], "--bundle") == 0) {
      if (k + 1 >= argc || *argv[k + 1] == '\0') {
        error = "--bundle needs a folder";
        return false;
      }
      options.Bundle = true;
      options.BundleTo.Folder = argv[++k];
    } else if (std::strcmp(argv[k], "--no-images") == 0) {
      options.BundleTo.NoImages = true;
    } else {
      error = std::string("unknown argument \"") + argv[k] + "\"; " + Usage;
      return false;
    }
  }
  if (!options.PlanFile.empty() && !options.Verify) {
    error = "--plan is read by --verify only; " + std::string(Usage);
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
  return true;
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
  if (options.Bundle) return RunBundle(options.BundleTo);

  Plan plan;
  platform::SetConsoleQuiet(true);
  bool built = BuildPlan(options.From, plan, error);
  platform::SetConsoleQuiet(false);
  if (!built) return CannotRun(options.Json, error);
  if (options.Verify) return RunVerify(plan, options);

  // A plan that did not reach its reader is no plan.
  if (!Print(options.Json ? PlanJson(plan) : PlanText(plan))) return ExitCannotRun;
  return ExitStatusFor(plan);
}

} // namespace checker
