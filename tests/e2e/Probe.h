// A probe run for the end-to-end tests that cut or fault a run at a given
// library call: the call at which a station's update first writes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Station.h"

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

} // namespace probe
