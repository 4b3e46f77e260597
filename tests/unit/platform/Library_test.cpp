// Run-time loading from a named folder: the program's folder, a library
// found only where it is asked for, the reasons of the failures.
#include <string>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace {

using platformtest::TempDirTest;

constexpr const char* HubLibraryFile = "libQZRHubAPI.so";

class LibraryTest : public TempDirTest {};

TEST_F(LibraryTest, LoadsTheHubLibraryBesideTheProgramAndFindsItsOperations) {
  std::string reason;
  void* library = platform::LoadLibraryFrom(platform::ProgramFolder(), HubLibraryFile, reason);
  ASSERT_NE(library, nullptr) << reason;
  void* operation = platform::LibrarySymbol(library, "QZ_GetAPIVersion", reason);
  ASSERT_NE(operation, nullptr) << reason;
  EXPECT_EQ(platform::ModuleFolder(operation), platform::ProgramFolder())
      << "a library's functions lie in the module loaded from that folder";
  platform::UnloadLibrary(library);
}

TEST_F(LibraryTest, ModuleFolderOfTheProgramsOwnCodeIsTheProgramFolder) {
  static int marker = 0;
  std::string folder = platform::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(platform::ModuleFolder(&marker), folder);
}

TEST_F(LibraryTest, AMissingOperationIsNamedInTheReason) {
  std::string reason;
  void* library = platform::LoadLibraryFrom(platform::ProgramFolder(), HubLibraryFile, reason);
  ASSERT_NE(library, nullptr) << reason;
  EXPECT_EQ(platform::LibrarySymbol(library, "QZ_NoSuchOperation", reason), nullptr);
  EXPECT_NE(reason.find("QZ_NoSuchOperation"), std::string::npos) << reason;
  EXPECT_EQ(reason.find('/'), std::string::npos)
      << "the reason does not repeat the path: " << reason;
  platform::UnloadLibrary(library);
}

struct FailureRow {
  const char* name;
  const char* contents; // null: no file at all
  const char* reasonPart;
};

const FailureRow FailureRows[] = {
    {"missing", nullptr, "No such file"},
    {"notALibrary", "plain text, no library", ""},
};

class LibraryFailureTest : public TempDirTest, public testing::WithParamInterface<FailureRow> {};

TEST_P(LibraryFailureTest, FailsWithTheSystemsReasonAndNeverSearchesElsewhere) {
  const FailureRow& row = GetParam();
  // The build folder holds a good library of this name; the empty folder
  // asked for must not fall back to it or to any search path.
  if (row.contents) Write(HubLibraryFile, row.contents);
  std::string reason;
  void* library = platform::LoadLibraryFrom(Dir(), HubLibraryFile, reason);
  EXPECT_EQ(library, nullptr);
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(reason.find(row.reasonPart), std::string::npos) << reason;
  EXPECT_NE(reason.rfind(Dir(), 0), 0u) << "the reason does not repeat the path: " << reason;
  platform::UnloadLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(Rows, LibraryFailureTest, testing::ValuesIn(FailureRows),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LibraryTest, NoFolderLoadsNothing) {
  std::string reason;
  EXPECT_EQ(platform::LoadLibraryFrom("", HubLibraryFile, reason), nullptr);
  EXPECT_FALSE(reason.empty());
}

} // namespace
