// The help forms: a usage page and the version, printed before anything
// else of a run happens. They take no lock and touch nothing: no output is
// deleted or written, no setting read, no library loaded.
#include <cstdio>
#include <cstring>

#include "app/App.h"
#include "core/HubLibrary.h"
#include "core/StationFiles.h"

namespace {

// The program version, from the build's project version (the one place it
// is written; the banner and the Windows resources take it from there too).
constexpr const char* ProgramVersion = HUBFW_VERSION;

void ShowUsage() {
  std::printf(
      "HubFWUpdate %s: updates the firmware of the USB hubs attached to this machine.\n"
      "\n"
      "usage: HubFWUpdate [option]\n"
      "\n"
      "  option      runs                                   and writes\n"
      "  (none)      the interactive update, then a pause   no result file\n"
      "              ([Misc] FunctionType 1 to 4: that mode, without its result file)\n"
      "  /u, /U      the update (/hmd after it: logged)     %s\n"
      "  /i, /I      the hubs' version check                %s\n"
      "  /fwb, /FWB  the images' version report             %s\n"
      "  /fwc, /FWC  the hubs' flash version report         %s\n"
      "  other       start-up only (prerequisites, hubs)    no result file\n"
      "  /?, -h, --help  this page          --version  the program's version\n"
      "\n"
      "A run works in the current folder: it reads Setting.ini and the images of .\\Binfile,\n"
      "first deletes the outputs of an earlier run, and writes %s when [Misc]\n"
      "ReturnLog is not 0. One update at a time runs on a machine.\n"
      "\n"
      "status:\n"
      "   0    success (/i: no hub at or above its expected version)\n"
      "   1    /i: some hub is at or above its expected version\n"
      "  -1    no hub found\n"
      "  -2    the hub library's interface version is not %d\n"
      "  -3    the filter driver is still not registered after installing it\n"
      "  -4    another update is running on this machine; this run did nothing\n"
      "  255   a settings failure, or a result file of an earlier run that cannot be deleted\n"
      "  else  the update's and reports' mask: bit n set = hub n+1 failed\n"
      "(The POSIX build exits with the status's low byte: -4 exits 252.)\n"
      "A result file whose last line is not its \"return code=\" line (/i: \"check fw,\n"
      "return code=\"), or no result file, means the run failed.\n"
      "\n"
      "More: docs/usage.md in the program's source tree.\n",
      ProgramVersion, UpdateResultFileName, CheckResultFileName, BinFileResultFileName,
      FlashResultFileName, DebugLogFileName, ToolVersion);
}

void ShowVersion() {
  std::printf("HubFWUpdate %s\nhub library interface version required: %d\n", ProgramVersion,
              ToolVersion);
}

} // namespace

bool ShowHelpForm(const char* argument) {
  if (std::strcmp(argument, "--version") == 0) {
    ShowVersion();
  } else if (std::strcmp(argument, "/?") == 0 || std::strcmp(argument, "-h") == 0 ||
             std::strcmp(argument, "--help") == 0) {
    ShowUsage();
  } else {
    return false;
  }
  (void)std::fflush(stdout);
  return true;
}
