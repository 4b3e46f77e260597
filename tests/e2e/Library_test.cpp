// The hub library loaded at run time from the program's own folder: a copy
// of the program in the station folder, with no library beside it, a file
// that is no library, or a library that lacks an operation. Each run reads
// as a library of another interface version, after one line that names the
// file, the folder and the system's reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

using station::RunResult;
using station::Station;

namespace {

using station::AllOutputs;

const char* const MismatchLines = "APIVersion is not equal ToolVersion\r\nreturn code=-2\r\n";

std::string HubLibraryName() { return station::LibraryFile("QZRHubAPI"); }

enum class Library { Missing, NotALibrary, LacksAnOperation };

struct LibraryCase {
  const char* name;
  Library library;
  std::vector<std::string> args;
  const char* resultFile; // null: no result file is written
};

void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

// A station with one hub that would need no update, and a copy of the
// program in the station folder with the library as the case has it.
std::string PrepareStation(const Station& s, Library library) {
  updatestations::runcontrol::OneHubStation(s, "ReturnLog=1\r\nFunctionType=0\r\n");
  for (const char* name : AllOutputs)
    s.WriteFile(name, "stale\r\n");
  std::string program = s.CopyProgram();
  if (library == Library::NotALibrary) s.WriteFile(HubLibraryName(), "no library at all\r\n");
  if (library == Library::LacksAnOperation) {
    std::string partial = station::ToolsDir() + "/" + station::LibraryFile("PartialHubAPI");
    s.WriteFile(HubLibraryName(), testfiles::ReadBytes(partial));
  }
  return program;
}

// The line that names the library and the folder, as it stands in out; empty
// when there is none. It is followed at once by the interface version line.
std::string LoadLine(const Station& s, const std::string& out) {
  std::string start = HubLibraryName() + " cannot be loaded from " + s.ProgramDir() + ": ";
  size_t at = out.find(start);
  if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return std::string();
  size_t end = out.find('\n', at);
  if (end == std::string::npos) return std::string();
  if (out.compare(end + 1, 36, "APIVersion is not equal ToolVersion\n") != 0) return std::string();
  return out.substr(at, end - at);
}

class UnloadableLibrary : public testing::TestWithParam<LibraryCase> {};

TEST_P(UnloadableLibrary, RunsAsAnInterfaceVersionMismatch) {
  const LibraryCase& c = GetParam();
  Station s;
  std::string program = PrepareStation(s, c.library);

  RunResult r = s.RunProgram(program, c.args, 60);

  EXPECT_EQ(r.err.find("timed out"), std::string::npos) << "nothing may wait for an answer";
  EXPECT_EQ(r.exitCode, 254) << r.out << r.err;
  std::string line = LoadLine(s, r.out);
  ASSERT_FALSE(line.empty()) << r.out;
  std::string reason = line.substr(line.find(": ", line.find(" cannot be loaded from ")) + 2);
  EXPECT_FALSE(reason.empty()) << line;
  if (c.library == Library::LacksAnOperation) {
    EXPECT_NE(reason.find("QZ_UpdateISP"), std::string::npos) << line;
  }

  for (const char* name : AllOutputs) {
    bool wanted =
        name == std::string("debug_UI.log") || (c.resultFile && name == std::string(c.resultFile));
    EXPECT_EQ(s.Exists(name), wanted) << name;
  }
  if (c.resultFile) {
    EXPECT_EQ(s.ReadFile(c.resultFile), MismatchLines);
  }
  std::string log = s.ReadFile("debug_UI.log");
  if (c.resultFile) {
    EXPECT_NE(log.find("\r\nFinal Status: fffffffe\r\n"), std::string::npos) << log;
  }
  EXPECT_TRUE(s.Journal().empty()) << "no hub library was called";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnloadableLibrary,
    testing::Values(
        LibraryCase{"missing_fwb", Library::Missing, {"/fwb"}, "Version_BinFile.txt"},
        LibraryCase{"missing_fwc", Library::Missing, {"/fwc"}, "Version_HubSPI.txt"},
        LibraryCase{"missing_i", Library::Missing, {"/i"}, "FWVersionResult.txt"},
        LibraryCase{"missing_u", Library::Missing, {"/u"}, "UpdateFWResult.txt"},
        LibraryCase{"missing_interactive", Library::Missing, {}, nullptr},
        LibraryCase{"not_a_library_u", Library::NotALibrary, {"/u"}, "UpdateFWResult.txt"},
        LibraryCase{
            "lacks_an_operation_u", Library::LacksAnOperation, {"/u"}, "UpdateFWResult.txt"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A calling tool reads the full status through the command interpreter.
TEST(UnloadableLibrary, CommandInterpreterSeesTheFullStatus) {
  if (!station::UnderWine()) GTEST_SKIP() << "the Windows command interpreter runs under Wine";
  Station s;
  PrepareStation(s, Library::Missing);

  RunResult r = s.RunCommand({"cmd", "/c", "HubFWUpdate.exe /fwb & echo %ERRORLEVEL%"}, 60);

  EXPECT_EQ(r.err.find("timed out"), std::string::npos);
  EXPECT_FALSE(LoadLine(s, r.out).empty()) << r.out;
  size_t last = r.out.rfind('\n', r.out.size() - 2);
  EXPECT_EQ(r.out.substr(last + 1), "-2\n") << r.out;
  EXPECT_EQ(s.ReadFile("Version_BinFile.txt"), MismatchLines);
  EXPECT_FALSE(s.Exists("UpdateFWResult.txt"));
}

} // namespace
