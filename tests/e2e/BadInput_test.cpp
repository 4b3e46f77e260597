// Settings and machine files that no one should write: binary, huge, endless
// lines, absurd numbers, printf directives in values. Every run must end with
// a status of its own, never a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Station.h"

using station::RunResult;
using station::Station;

namespace {

// Deterministic noise with the grammar's special bytes mixed in.
std::string Noise(size_t size, uint32_t seed) {
  const char special[] = {'[', ']', '=', '\n', '\r', 0x1A, '\0', ' ', '%'};
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    uint32_t r = seed >> 24;
    out += (r % 5 == 0) ? special[r % sizeof special] : static_cast<char>(r);
  }
  return out;
}

const std::string Header = "[Misc]\r\nReturnLog=1\r\nFWCompare=1\r\n"
                           "[TargetID_U2]\r\n5A3C0457=0D12\r\n"
                           "[HUBModule]\r\nHUBNumber=2\r\n";

struct BadSettings {
  const char* name;
  std::string text;
};

void PrintTo(const BadSettings& c, std::ostream* os) { *os << c.name; }

std::vector<BadSettings> Cases() {
  std::string longLine = "[Misc]\r\nWantUpdateHUBName=" + std::string(100000, 'n') + "\r\n" +
                         "[TargetID_U3]\r\n" + std::string(5000, '5') + "=" +
                         std::string(5000, 'F') + "\r\n";
  std::string numbers = "[Misc]\r\nFunctionType=99999999999999999999\r\n"
                        "ModuleType=-99999999999999999999\r\nModuleTotalNumber=255\r\n"
                        "[TargetID_U2]\r\nFFFFFFFFFFFFFFFFFFFF=FFFFFFFFFFFFFFFFFFFFF\r\n"
                        "[HUBModule]\r\nHUBNumber=255\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n";
  std::string manyTargets = "[TargetID_U2]\r\n";
  for (int i = 0; i < 300; ++i)
    manyTargets += "5A3C" + std::to_string(1000 + i) + "=0531\r\n";
  manyTargets += "[HUBModule]\r\nHUBNumber=1\r\n";
  std::string modules = "[Misc]\r\nModuleType=1\r\nModuleTotalNumber=9\r\n[TargetID_U2]\r\n"
                        "5A3C0457=0D12\r\n[Module_1]\r\nHubNum=0\r\nVID=5A3C\r\nPID=0457\r\n"
                        "Hub_FW=" +
                        std::string(400, 'w') + "\r\nFW_Ver=1\r\n";
  std::string printf = "[Misc]\r\nReturnLog=1\r\nWantUpdateHUBName=%s%s%n%p%999999d\r\n"
                       "[TargetID_U2]\r\n5A3C0457=0D12\r\n[HUBModule]\r\nHUBNumber=2\r\n"
                       "NO.1HUBWantUpdateBinFile=%s%n.BIN\r\nNO.2HUBDepth=1\r\n"
                       "NO.2HUBConnectionPortIndex=1\r\nNO.2HUBWantUpdateBinFile=%x%x.BIN\r\n";
  return {{"Binary", Noise(size_t{64} * 1024, 7)},
          {"BinaryAfterAGoodHeader", Header + Noise(size_t{256} * 1024, 11)},
          {"Huge", Header + std::string(size_t{8} * 1024 * 1024, 'x') + "\r\n"},
          {"LongLines", longLine},
          {"AbsurdNumbers", numbers},
          {"ManyTargets", manyTargets},
          {"Modules", modules},
          {"PrintfDirectivesInValues", printf},
          {"Empty", ""}};
}

class BadSettingsFile : public testing::TestWithParam<BadSettings> {};

TEST_P(BadSettingsFile, EveryModeEndsWithAStatus) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/i"}, {"/u"}, {"/fwb"}, {"/fwc"}, {"/x"}, {}}) {
    Station s;
    s.SetSettings(GetParam().text);
    s.WriteFile("Binfile/A.BIN", Noise(40000, 3));
    s.SetBench({{"hubs",
                 {{{"vid", "0x5A3C"}, {"pid", "0x0457"}, {"fwVer", "0x9013"}, {"hubType", 1}},
                  {{"vid", "0x5A3C"},
                   {"pid", "0x0457"},
                   {"fwVer", "0x9013"},
                   {"hubType", 1},
                   {"depth", 1},
                   {"port", 1}}}}});

    RunResult r = s.Run(args, 120);

    std::string mode = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.signal, 0) << mode << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << mode << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << mode << "\n" << r.err;
    EXPECT_EQ(r.err.find("timed out"), std::string::npos) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFile, testing::ValuesIn(Cases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(BadSettingsValue, PercentInAValueIsLoggedUnchanged) {
  Station s;
  s.SetSettings("[Misc]\r\nReturnLog=1\r\nWantUpdateHUBName=%d%s%n\r\n"
                "[TargetID_U2]\r\n5A3C0457=0D12\r\n[HUBModule]\r\nHUBNumber=1\r\n");
  s.SetBench({{"apiVersion", 834}});
  s.Run({"/fwb"});
  EXPECT_NE(s.ReadFile("debug_UI.log").find("TargetHUBName: %d%s%n\r\n"), std::string::npos)
      << s.ReadFile("debug_UI.log");
}

TEST(BadMachine, BinaryBenchIsReportedAndReadsAsVersionZero) {
  Station s;
  s.SetSettings(Header);
  s.WriteFile("hubsim/bench.json", Noise(4096, 5));
  RunResult r = s.Run({"/u"});
  EXPECT_EQ(r.exitCode, 254);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(s.ReadFile("UpdateFWResult.txt"),
            "APIVersion is not equal ToolVersion\r\nreturn code=-2\r\n");
}

} // namespace
