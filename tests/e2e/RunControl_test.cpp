// Run control on a simulated station: outputs of an earlier run removed, the
// option table, the interface version test, the final status line, the
// interactive flow's pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

using station::RunResult;
using station::Station;
using testfiles::EndsWith;

namespace {

using namespace updatestations::runcontrol;

using station::AllOutputs;

// Plants one marker text under each name in AllOutputs. A leftover that the run neither removes
// nor rewrites then still exists, and ExpectOnlyOutputs reports it. A file the run is expected to
// write exists either way, so a test has to read its content to know that it is new.
void LeaveStaleOutputs(const Station& s) {
  for (const char* name : AllOutputs)
    s.WriteFile(name, "stale\r\n");
}

// Every output name of a run is absent but the ones listed.
void ExpectOnlyOutputs(const Station& s, const std::vector<std::string>& present) {
  // The loop goes over AllOutputs and not over the list passed in, so each output is checked both
  // ways: listed and missing fails, and so does unlisted and there. A listed name that AllOutputs
  // lacks is never looked at.
  for (const char* name : AllOutputs) {
    bool wanted = std::find(present.begin(), present.end(), name) != present.end();
    EXPECT_EQ(s.Exists(name), wanted) << name;
  }
}

// A test name from the arguments of a case ("/u /HMD" gives "u_HMD").
std::string ArgsName(const std::vector<std::string>& args, size_t index) {
  // Each character that is not a letter or digit becomes an underscore, and one more underscore
  // closes each argument: {"/u", "/HMD"} with index 3 gives "_u__HMD_3". The index keeps names
  // apart that would otherwise collide, such as "/i" and "-i", since GoogleTest wants unique names
  // within a suite.
  std::string name;
  for (const std::string& a : args) {
    // The cast to unsigned char is needed because isalnum has undefined behaviour for a negative
    // char.
    for (char c : a)
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    name += '_';
  }
  return name + std::to_string(index);
}

// The prompt of the "PAUSE" command: Windows' own, or Wine's command
// interpreter's wording under Wine.
std::string PausePrompt() {
  return station::UnderWine() ? "Press any key to continue... "
                              : "Press any key to continue . . . \n";
}

struct MismatchCase {
  std::vector<std::string> args;
  const char* resultFile; // null: no result file is written
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter in
// messages. Without it the struct would be printed as raw bytes. The index is fixed at 0 because
// the text does not have to be unique.
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << ArgsName(c.args, 0); }

class ApiVersionMismatch : public testing::TestWithParam<MismatchCase> {};

TEST_P(ApiVersionMismatch, StopsWithMinusTwoAndOnlyThisRunsResultFile) {
  Station s;
  ApiVersion833(s);
  LeaveStaleOutputs(s);

  RunResult r = s.Run(GetParam().args);

  // A return code of -2 is seen as its low byte: 256 - 2 = 254. The same value appears as -2 in
  // the result file and as fffffffe, its 32-bit form, in the log.
  EXPECT_EQ(r.exitCode, 254);
  EXPECT_NE(r.out.find("APIVersion is not equal ToolVersion\n"), std::string::npos) << r.out;
  std::vector<std::string> present{"debug_UI.log"};
  // Only the result file of the chosen mode may remain. The planted files of the other modes have
  // to be gone even though this run stops early.
  if (GetParam().resultFile) present.push_back(GetParam().resultFile);
  ExpectOnlyOutputs(s, present);
  if (GetParam().resultFile) {
    // Existence alone would also hold for the planted file, so the whole content is compared.
    EXPECT_EQ(s.ReadFile(GetParam().resultFile),
              "APIVersion is not equal ToolVersion\r\nreturn code=-2\r\n");
  }
  std::string log = s.ReadFile("debug_UI.log");
  // rfind with position 0 matches only at the start of the text, so this says that the log does
  // not open with that line. It may still occur further down.
  EXPECT_NE(log.rfind("LoadMsgSetting()", 0), 0u) << log;
  EXPECT_TRUE(EndsWith(log, "\r\nFinal Status: fffffffe\r\n")) << log;
  // The library was asked for its version and nothing else.
  EXPECT_EQ(s.Calls(), std::vector<std::string>{"QZ_GetAPIVersion"});
}

// Both letter cases of /fwb are here. "-i" is not an option, so it has no result file, yet the
// version test still stops that run with the same status.
INSTANTIATE_TEST_SUITE_P(EveryOption, ApiVersionMismatch,
                         testing::Values(MismatchCase{{"/fwb"}, "Version_BinFile.txt"},
                                         MismatchCase{{"/FWB"}, "Version_BinFile.txt"},
                                         MismatchCase{{"/fwc"}, "Version_HubSPI.txt"},
                                         MismatchCase{{"/i"}, "FWVersionResult.txt"},
                                         MismatchCase{{"/U"}, "UpdateFWResult.txt"},
                                         MismatchCase{{"-i"}, nullptr}),
                         [](const auto& tc) { return ArgsName(tc.param.args, tc.index); });

TEST(ApiVersion, MismatchInTheInteractiveFlowPausesAndWritesNoResult) {
  Station s;
  OneHubStation(s, "ReturnLog=1\r\n");
  // 835 is above the wanted 834, so the test of versions is for equality and not for a minimum.
  s.SetBench({{"apiVersion", 835}});
  LeaveStaleOutputs(s);

  RunResult r = s.Run();

  EXPECT_EQ(r.exitCode, 254);
  EXPECT_NE(r.out.find("APIVersion is not equal ToolVersion\n"), std::string::npos);
  EXPECT_NE(r.out.find(PausePrompt()), std::string::npos) << r.out;
  ExpectOnlyOutputs(s, {"debug_UI.log"});
  // Unlike the runs with arguments in ApiVersionMismatch, the interactive flow leaves its log
  // without a final status line.
  EXPECT_EQ(s.ReadFile("debug_UI.log").find("Final Status"), std::string::npos);
}

TEST(ApiVersion, MalformedBenchReadsAsVersionZero) {
  Station s;
  OneHubStation(s, "");
  // The JSON breaks off after the comma. The 834 in it would pass the version test if it were
  // used, so the expected 254 shows that nothing is taken from a file that does not parse.
  s.WriteFile("hubsim/bench.json", "{ \"apiVersion\": 834, ");

  RunResult r = s.Run({"/i"});

  EXPECT_EQ(r.exitCode, 254);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(s.ReadFile("FWVersionResult.txt"),
            "APIVersion is not equal ToolVersion\r\nreturn code=-2\r\n");
}

TEST(InteractiveFlow, NoArgumentRunPausesAndWritesNoResultOrFinalStatus) {
  Station s;
  // FunctionType=0 leads to the pause and to a log with no final status line; FunctionType=4 in
  // the next test does neither.
  OneHubStation(s, "ReturnLog=1\r\nFunctionType=0\r\n");
  s.WriteFile("Binfile/A.BIN", std::string(64, '\xFF'));
  LeaveStaleOutputs(s);

  RunResult r = s.Run({}, 30);

  EXPECT_EQ(r.err.find("timed out"), std::string::npos);
  EXPECT_NE(r.out.find(PausePrompt()), std::string::npos) << r.out;
  ExpectOnlyOutputs(s, {"debug_UI.log"});
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_NE(log.find("ToDoUpdate()\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Final Status"), std::string::npos) << log;
}

TEST(InteractiveFlow, FunctionTypeChoosesTheModeButNoResultFile) {
  Station s;
  // The key is given twice and the later value counts, so the log shows mode 4. The line that /fwc
  // writes for the same mode must be absent, because the mode came from the settings and not from
  // an option.
  OneHubStation(s, "ReturnLog=1\r\nFunctionType=3\r\nFunctionType=4\r\n");

  RunResult r = s.Run();

  EXPECT_EQ(r.out.find("Press any key"), std::string::npos);
  ExpectOnlyOutputs(s, {"debug_UI.log"});
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_NE(log.find("ToDoFunction: 4\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("---4. check SPI fw version"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nFinal Status: "), std::string::npos) << log;
}

struct OptionCase {
  std::vector<std::string> args;
  const char* logLine;    // expected in the debug log, or null
  const char* absentLine; // must not be in the debug log, or null
  int mode;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << ArgsName(c.args, 0); }

class OptionTable : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, ChoosesModeAndDebugLine) {
  Station s;
  // The settings ask for mode 2 while the rows expect 0 to 4, so arguments win over FunctionType,
  // even arguments that are not recognised.
  OneHubStation(s, "ReturnLog=1\r\nFunctionType=2\r\n");
  // Version 833 makes the run stop at the version test, so the table does not depend on what a
  // mode does with the hub. The option lines must be in the log all the same.
  s.SetBench({{"apiVersion", 833}});

  s.Run(GetParam().args);

  std::string log = s.ReadFile("debug_UI.log");
  if (GetParam().logLine) {
    EXPECT_NE(log.find(GetParam().logLine), std::string::npos) << log;
  }
  if (GetParam().absentLine) {
    EXPECT_EQ(log.find(GetParam().absentLine), std::string::npos) << log;
  }
  // The line end is part of the search, so that mode 1 cannot match a longer number that starts
  // with 1.
  EXPECT_NE(log.find("ToDoFunction: " + std::to_string(GetParam().mode) + "\r\n"),
            std::string::npos)
      << log;
}

// An option counts when it is all lower or all upper case: "/fwb" and "/FWC" work, while "/Fwb",
// "/Hmd" and "/i " with a trailing space do not. "/hmd" has an effect only after /u, and an extra
// unknown argument such as "/x" changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Forms, OptionTable,
    testing::Values(
        OptionCase{{"/i"}, "---1. check fw version\r\n", nullptr, 1},
        OptionCase{{"/I", "/hmd"}, "---1. check fw version\r\n", "HMD", 1},
        OptionCase{{"/u"}, "---2. update fw\r\n", "HMD", 2},
        OptionCase{{"/u", "/HMD"}, "---2. update fw\r\n---2. update fw to HMD\r\n", nullptr, 2},
        OptionCase{{"/U", "/hmd", "/x"}, "---2. update fw to HMD\r\n", nullptr, 2},
        OptionCase{{"/u", "/Hmd"}, "---2. update fw\r\n", "HMD", 2},
        OptionCase{{"/fwb"}, "---3. check Bin File fw version\r\n", nullptr, 3},
        OptionCase{{"/FWC"}, "---4. check SPI fw version\r\n", nullptr, 4},
        OptionCase{{"/Fwb"}, nullptr, "---", 0}, OptionCase{{"/i "}, nullptr, "---", 0},
        OptionCase{{"-u"}, nullptr, "---", 0}),
    [](const auto& tc) { return ArgsName(tc.param.args, tc.index); });

TEST(UnknownOption, RunsInitializationOnlyAndWritesNoResultFile) {
  Station s;
  OneHubStation(s, "ReturnLog=1\r\nFunctionType=3\r\n");
  LeaveStaleOutputs(s);

  RunResult r = s.Run({"/x"});

  // An unknown option is no error. It ends with 0, and the FunctionType=3 of the settings is not
  // used in its place.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Initialization() Success"), std::string::npos) << r.out;
  ExpectOnlyOutputs(s, {"debug_UI.log"});
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_NE(log.find("ToDoFunction: 0\r\n"), std::string::npos) << log;
  EXPECT_TRUE(EndsWith(log, "\r\nFinal Status: 0\r\n")) << log;
}

TEST(DebugLog, StaysAwayWhenReturnLogIsOffEvenIfAnEarlierRunLeftOne) {
  // A missing key, a zero and a value that is no number all leave the log off.
  for (const char* misc : {"", "ReturnLog=0\r\n", "ReturnLog=abc\r\n"}) {
    Station s;
    OneHubStation(s, misc);
    LeaveStaleOutputs(s);
    s.Run({"/fwb"});
    EXPECT_FALSE(s.Exists("debug_UI.log")) << misc;
  }
}

TEST(DebugLog, ReturnLogOnceNonZeroStaysOn) {
  Station s;
  // The line with the leading semicolon is still read and turns the log on; the later 0 does not
  // turn it off again.
  OneHubStation(s, ";ReturnLog=1\r\nReturnLog=0\r\n");
  s.Run({"/fwb"});
  std::string log = s.ReadFile("debug_UI.log");
  EXPECT_NE(log.find("PrintshowMsg: 0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nFinal Status: "), std::string::npos) << log;
}

TEST(Settings, MissingFileIsReportedAndTheRunGoesOn) {
  Station s;
  s.SetBench({{"apiVersion", 833}});
  RunResult r = s.Run({"/fwb"});
  EXPECT_NE(r.out.find("!!!Error Setting.ini not fopen!\n"), std::string::npos) << r.out;
  // 254 comes from the version test against 833, which shows that the run went on past the missing
  // settings.
  EXPECT_EQ(r.exitCode, 254);
}

TEST(Station, MissingMachineFolderMeansVersion834AndNoHub) {
  Station s;
  OneHubStation(s, "");
  s.Remove("hubsim");

  RunResult r = s.Run({"/fwc"});

  // A status of 1 and not 254 means that the version test passed, so the version without a machine
  // folder is the wanted 834. The result file still gets a line for hub 1, with 0000 as its
  // version.
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("!!!No device found!\n"), std::string::npos) << r.out;
  EXPECT_EQ(s.ReadFile("Version_HubSPI.txt"),
            "[Result]\r\nGet FW Version of Chip\r\nHub_1_FW_Ver=0000\r\nreturn code=1\r\n");
}

} // namespace
