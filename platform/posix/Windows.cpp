// The simulated Windows' version and WOW64: the windows member of
// HUBSIM_DIR/bench.json, read at each call by the bench's one reader. A
// missing or malformed bench gives the defaults; the hub simulator reports a
// malformed one (and stops the run at its interface version).
#include "platform/BenchJson.h"
#include "platform/Platform.h"

namespace platform {

bool GetOsVersion(uint32_t& major, uint32_t& minor) {
  BenchWindows windows = LoadBench(MachineFile("bench.json")).Windows;
  major = windows.Major;
  minor = windows.Minor;
  return true;
}

bool RunsUnderWow64() { return LoadBench(MachineFile("bench.json")).Windows.Wow64; }

} // namespace platform
