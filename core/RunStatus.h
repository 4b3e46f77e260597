// The statuses a run of HubFWUpdate returns when it stops before its
// operation (or in place of it), and the one rule that turns the start-up
// step's result into a status. The updater returns them; HubFWCheck's plan
// foretells them from the same names. Every other status is the operation's
// own: a failure mask, or the version check's 0 or 1. Data and constexpr only.
#pragma once

#include <cstdint>

// No hub was found by the enumeration of the start-up.
constexpr int32_t StatusNoHub = -1;
// The hub library's interface version is not the one the program speaks;
// no hub is touched.
constexpr int32_t StatusApiVersion = -2;
// The filter driver is still not registered after the installation; no
// result line is written.
constexpr int32_t StatusFilterMissing = -3;
// A settings stage failed, or a result file of an earlier run stays.
constexpr int32_t StatusSettings = 255;
// Another update holds the machine lock: this run did nothing (exit code
// 0xFFFFFFFC on Windows, 252 on POSIX).
constexpr int32_t StatusUpdateRunning = -4;

// The result of the start-up step (Initialization): settings, screen and
// banner, enumeration, and in module mode the matching.
enum class StartUp : uint8_t {
  Ready,          // every step succeeded: the operation runs
  SettingsFailed, // a settings loader or the module matching failed
  NoHub,          // the enumeration found no hub
};

// The status of a start-up that failed; Ready gives 0, the status of a run
// that has no operation (run mode 0).
constexpr int32_t StartUpStatus(StartUp result) {
  switch (result) {
  case StartUp::SettingsFailed:
    return StatusSettings;
  case StartUp::NoHub:
    return StatusNoHub;
  case StartUp::Ready:
  default:
    return 0;
  }
}
