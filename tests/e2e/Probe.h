// For the end-to-end tests that cut a run at a given library call: a probe
// run for the call at which a station's update first writes, and /u killed
// during a write.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"

namespace probe {

// The 1-based number of the first QZ_UpdateISP of a /u run, from a station
// prepared afresh with prepare; a failure, and 0, when the run writes none.
inline int FirstWriteCall(void (*prepare)(const station::Station&)) {
  station::Station probe;
  prepare(probe);
  station::RunResult r = probe.Run({"/u"});
  std::vector<std::string> calls = probe.Calls();
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == "QZ_UpdateISP") return static_cast<int>(i) + 1;
  ADD_FAILURE() << "no write in the probe run:\n" << r.out;
  return 0;
}

// /u killed (SIGKILL to its process group; under Wine the process ended)
// while the write at library call number call takes a minute.
inline station::RunResult KilledDuringWrite(const station::Station& s, int call) {
  testfiles::ScopedEnv fault("HUBSIM_FAULT", std::to_string(call) + ":slow:60000");
  std::unique_ptr<station::Running> run = s.Start({"/u"}, station::UnderWine() ? 12 : 4);
  return run->Wait();
}

} // namespace probe
