// The simulated machine's bench.json as the whole program meets it, on both
// builds: a bench nested thousands of levels deep is a malformed bench (the
// run stops at the interface version), never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Station.h"

using station::RunResult;
using station::Station;

namespace {

// Balanced arrays, so Nested(2) is "[[]]"; levels must not be negative, since the cast to size_t
// would turn it into a huge count.
std::string Nested(int levels) {
  size_t n = static_cast<size_t>(levels);
  return std::string(n, '[') + std::string(n, ']');
}

// Wraps a 0 in one object per level: two levels give {"a":{"a":0}}.
std::string NestedObjects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i)
    text += "{\"a\":";
  text += "0";
  return text + std::string(static_cast<size_t>(levels), '}');
}

struct DeepBench {
  const char* Name;
  std::string Text;
};

// gtest finds this by argument type and prints the short name instead of thousands of brackets.
void PrintTo(const DeepBench& c, std::ostream* os) { *os << c.Name; }

// The first three texts are well-formed JSON, so depth alone can get them rejected. The last never
// closes, yet must also be reported as too deep, not merely cut short.
std::vector<DeepBench> DeepBenches() {
  return {{"ArraysInAnUnknownMember", "{\"a\":" + Nested(5000) + ",\"b\":0}"},
          {"ArraysInWindows", "{\"windows\":{\"major\":10,\"a\":" + Nested(5000) + "}}"},
          {"ObjectsInAHub", "{\"hubs\":[{\"vid\":1,\"note\":" + NestedObjects(5000) + "}]}"},
          {"UnclosedArrays", "{\"a\":" + std::string(100000, '[')}};
}

struct ModeFile {
  const char* Option;
  const char* ResultFile;
};

const ModeFile Modes[] = {{"/i", "FWVersionResult.txt"},
                          {"/u", "UpdateFWResult.txt"},
                          {"/fwb", "Version_BinFile.txt"},
                          {"/fwc", "Version_HubSPI.txt"}};

class DeepNesting : public testing::TestWithParam<DeepBench> {};

TEST_P(DeepNesting, ReadsAsAMalformedBenchInEveryMode) {
  for (const ModeFile& mode : Modes) {
    // Names the option in a failure, as all four modes share the checks below.
    SCOPED_TRACE(mode.Option);
    Station s;
    s.SetSettings("[TargetID_U2]\r\n5A3C0457=0D12\r\n[HUBModule]\r\nHUBNumber=1\r\n");
    s.WriteFile("hubsim/bench.json", GetParam().Text);
    RunResult r = s.Run({mode.Option});
    EXPECT_EQ(r.signal, 0) << r.err;
    // A sanitizer build can report a stack overflow on standard error and exit without a signal,
    // which the check above would miss.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    // The return code -2 as an eight-bit exit status: 256 - 2 = 254.
    EXPECT_EQ(r.exitCode, 254) << r.err;
    EXPECT_NE(r.out.find("APIVersion is not equal ToolVersion"), std::string::npos) << r.out;
    EXPECT_EQ(s.ReadFile(mode.ResultFile),
              "APIVersion is not equal ToolVersion\r\nreturn code=-2\r\n");
    EXPECT_NE(r.err.find("hub simulator: malformed bench file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nested deeper than"), std::string::npos) << r.err;
    // No update, so the bench stays as it was written.
    EXPECT_EQ(s.ReadFile("hubsim/bench.json"), GetParam().Text);
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Benches, DeepNesting, testing::ValuesIn(DeepBenches()),
                         [](const auto& bench) { return std::string(bench.param.Name); });

} // namespace
