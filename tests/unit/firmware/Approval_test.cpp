// Binfile\SHA256SUMS: the list's grammar (sha256sum's own format), the list
// as the station holds it, and the judgement of one image against it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/Approval.h"
#include "tests/unit/firmware/FirmwareFixture.h"

namespace {

// SHA-256 of "abc" and of "abd": the image bytes the tests write.
const std::string HashAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Serves where a well-formed hash must differ from HashAbc, as for one name under two hashes or an
// image that fails its listed hash.
const std::string HashAbd = "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9";

// One accepted list and the entries it must give, in order. No hash is kept per row because every
// line that names an image carries the hash of "abc", in lower or upper case.
struct WellFormed {
  const char* name;
  std::string text;
  // Lines count from 1 and include blank and comment lines.
  std::vector<std::pair<std::string, int>> entries; // name, line
};

class ApprovalListForms : public testing::TestWithParam<WellFormed> {};

TEST_P(ApprovalListForms, AreRead) {
  ApprovalList list = ParseApprovalList(GetParam().text);
  ASSERT_EQ(list.State, ApprovalListState::Loaded) << list.Failure;
  // Must stop the test on a mismatch, since the loop indexes the expected entries by the parsed
  // list's size.
  ASSERT_EQ(list.Entries.size(), GetParam().entries.size());
  for (size_t i = 0; i < list.Entries.size(); ++i) {
    EXPECT_EQ(list.Entries[i].Name, GetParam().entries[i].first);
    EXPECT_EQ(list.Entries[i].Line, GetParam().entries[i].second);
    // The UpperCaseHash row passes only if the parser stores the digits in lower case, so later
    // comparisons can be plain string equality.
    EXPECT_EQ(list.Entries[i].Sha256, HashAbc);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ApprovalListForms,
    testing::Values(
        WellFormed{"TextMode", HashAbc + "  A.BIN\n", {{"A.BIN", 1}}},
        WellFormed{"BinaryMode", HashAbc + " *A.BIN\n", {{"A.BIN", 1}}},
        WellFormed{"NoLastLineEnd", HashAbc + "  A.BIN", {{"A.BIN", 1}}},
        WellFormed{"CrLf",
                   HashAbc + "  A.BIN\r\n" + HashAbc + "  B.BIN\r\n",
                   {{"A.BIN", 1}, {"B.BIN", 2}}},
        WellFormed{"UpperCaseHash",
                   "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  A.BIN\n",
                   {{"A.BIN", 1}}},
        WellFormed{"BlankAndCommentLines",
                   std::string("\n# made at the line\n  \n") + HashAbc + "  A.BIN\n\n",
                   {{"A.BIN", 4}}},
        WellFormed{"NameWithBlanks", HashAbc + "  My Image.BIN\n", {{"My Image.BIN", 1}}},
        WellFormed{
            "SameNameSameHashTwice", HashAbc + "  A.BIN\n" + HashAbc + "  a.bin\n", {{"A.BIN", 1}}},
        WellFormed{"Empty", "", {}}),
    [](const testing::TestParamInfo<WellFormed>& p) { return p.param.name; });

// One refused list with the line and the exact reason to be reported.
struct Malformed {
  const char* name;
  std::string text;
  int line;
  std::string reason;
};

class ApprovalListFaults : public testing::TestWithParam<Malformed> {};

TEST_P(ApprovalListFaults, NameTheirLine) {
  ApprovalList list = ParseApprovalList(GetParam().text);
  EXPECT_EQ(list.State, ApprovalListState::Failed);
  EXPECT_EQ(list.FailedLine, GetParam().line);
  EXPECT_EQ(list.Failure, GetParam().reason);
  EXPECT_TRUE(list.Entries.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ApprovalListFaults,
    testing::Values(Malformed{"SixtyThreeDigits",
                              HashAbc + "  A.BIN\n" + HashAbc.substr(1) + "  B.BIN\n", 2,
                              "the hash has 63 hexadecimal digits, not 64"},
                    Malformed{"SixtyFiveDigits", HashAbc + "0  A.BIN\n", 1,
                              "the hash has more than 64 hexadecimal digits"},
                    Malformed{"OneBlank", HashAbc + " A.BIN\n", 1,
                              "the hash is not followed by two blanks or a blank and '*'"},
                    Malformed{"TabSeparated", HashAbc + "\tA.BIN\n", 1,
                              "the hash is not followed by two blanks or a blank and '*'"},
                    Malformed{"NoName", HashAbc + "  \n", 1, "no name follows the hash"},
                    Malformed{"HashOnly", HashAbc + "\n", 1, "no name follows the hash"},
                    Malformed{"NotHex", std::string("g") + HashAbc.substr(1) + "  A.BIN\n", 1,
                              "the hash has 0 hexadecimal digits, not 64"},
                    Malformed{"EscapedName", std::string("\\") + HashAbc + "  A\\\\B.BIN\n", 1,
                              "a name with escaped characters is not taken"},
                    Malformed{"NulByte", HashAbc + std::string("  A\0.BIN\n", 9), 1,
                              "the line holds a NUL byte"},
                    Malformed{"OneNameTwoHashes", HashAbc + "  A.BIN\n\n" + HashAbd + "  a.BIN\n",
                              3, "a.BIN is listed with another hash on line 1"}),
    [](const testing::TestParamInfo<Malformed>& p) { return p.param.name; });

// ApprovalFailureText puts the list's path and FailedLine before Failure, in the file:line: form
// that compilers use.
TEST(ApprovalText, FailureLineNamesFileLineAndReason) {
  ApprovalList list = ParseApprovalList(HashAbc.substr(1) + "  A.BIN\n");
  EXPECT_EQ(ApprovalFailureText(list),
            "Binfile\\SHA256SUMS:1: the hash has 63 hexadecimal digits, not 64");
}

// Both slashes separate, a doubled backslash leaves no empty part, and a path without a separator
// is returned whole. The doubled form matters because the image paths judged below are written
// that way.
TEST(ApprovalText, ImageFileNameIsTheLastPart) {
  EXPECT_EQ(ImageFileName(".\\Binfile\\\\A.BIN"), "A.BIN");
  EXPECT_EQ(ImageFileName("Binfile/B.BIN"), "B.BIN");
  EXPECT_EQ(ImageFileName("C.BIN"), "C.BIN");
}

class StationApproval : public fwtest::FirmwareTest {};

// Absent is a state apart from Failed, so a caller can tell a station without a list from one
// whose list can't be used.
TEST_F(StationApproval, NoListIsAbsent) {
  EXPECT_EQ(LoadApprovalList().State, ApprovalListState::Absent);
}

TEST_F(StationApproval, ListIsFoundWhateverItsCase) {
  PutFile("Binfile/sha256sums", HashAbc + "  A.BIN\n");
  ApprovalList list = LoadApprovalList();
  ASSERT_EQ(list.State, ApprovalListState::Loaded);
  ASSERT_EQ(list.Entries.size(), 1u);
}

// Something that bears the list's name but can't be read must be Failed, not Absent. FailedLine is
// 0 because no line is at fault.
TEST_F(StationApproval, FolderInItsPlaceFails) {
  MakeDir("Binfile/SHA256SUMS");
  ApprovalList list = LoadApprovalList();
  EXPECT_EQ(list.State, ApprovalListState::Failed);
  EXPECT_EQ(list.FailedLine, 0);
  EXPECT_EQ(list.Failure, "the list is no file that can be read");
}

// The text is comment lines only, so its size is the one thing that can be refused. Each line is 2
// + 98 + 1 = 101 bytes; with the bound of 1048576, 10382 lines make 1048582 bytes, 6 too many.
TEST_F(StationApproval, ListAboveItsBoundFails) {
  std::string line = std::string("# ") + std::string(98, 'x') + "\n";
  std::string text;
  // The test is <= because a text of exactly the bound is still accepted, as the next test shows.
  while (text.size() <= MaxApprovalListSize)
    text += line;
  PutFile("Binfile/SHA256SUMS", text);
  ApprovalList list = LoadApprovalList();
  EXPECT_EQ(list.State, ApprovalListState::Failed);
  EXPECT_EQ(list.FailedLine, 0);
  EXPECT_NE(list.Failure.find("larger than 1048576 bytes"), std::string::npos) << list.Failure;
}

TEST_F(StationApproval, ListAtItsBoundIsRead) {
  std::string text = HashAbc + "  A.BIN\n";
  // Pads with one long comment line. The entry takes 64 + 2 + 5 + 1 = 72 bytes and one byte is
  // kept for the last line end, so the total lands exactly on the bound.
  text += std::string(MaxApprovalListSize - text.size() - 1, '#');
  text += "\n";
  ASSERT_EQ(text.size(), MaxApprovalListSize);
  PutFile("Binfile/SHA256SUMS", text);
  EXPECT_EQ(LoadApprovalList().State, ApprovalListState::Loaded);
}

// One image judged against one list, with every field of the verdict and the text shown for it.
struct ImageCase {
  const char* name;
  std::string listed; // the list's text
  std::string file;   // the image's file name in Binfile ("" for none)
  std::string path;   // the path judged
  ApprovalVerdict verdict;
  bool listedFlag;
  bool matches;
  // Line of the entry with the image's name, whether or not its hash matches; 0 when no entry has
  // that name.
  int line;
  std::string message;
};

// Takes WithParamInterface rather than TestWithParam because FirmwareTest already brings in
// testing::Test, which must not be inherited twice.
class ImageApprovals : public fwtest::FirmwareTest,
                       public testing::WithParamInterface<ImageCase> {};

TEST_P(ImageApprovals, AreJudgedByNameAndBytes) {
  const ImageCase& c = GetParam();
  PutFile("Binfile/SHA256SUMS", c.listed);
  // With no file name the image is never written, which is what makes its hash impossible to take.
  if (!c.file.empty()) PutFile(std::string("Binfile/") + c.file, "abc");
  ApprovalList list = LoadApprovalList();
  ASSERT_EQ(list.State, ApprovalListState::Loaded) << list.Failure;
  ImageApproval approval = ApproveImage(list, c.path.c_str());
  EXPECT_EQ(approval.Verdict, c.verdict);
  EXPECT_EQ(approval.Listed, c.listedFlag);
  EXPECT_EQ(approval.HashMatches, c.matches);
  EXPECT_EQ(approval.Line, c.line);
  // The text is formed for any verdict, so an approved image gives "(approved)" behind the same
  // opening words.
  EXPECT_EQ(NotApprovedText(approval), c.message);
  if (c.verdict != ApprovalVerdict::CannotHash) {
    EXPECT_EQ(approval.Sha256, HashAbc);
  }
  // A hash already taken (what --verify has of a hub's image) is judged the same way.
  ImageApproval byHash = ApproveHash(list, approval.Name, approval.Sha256);
  // In the Missing row the hash passed on is whatever the failed read left, and ApproveHash must
  // still answer CannotHash from it.
  EXPECT_EQ(byHash.Verdict, c.verdict);
  EXPECT_EQ(byHash.Listed, c.listedFlag);
  EXPECT_EQ(byHash.HashMatches, c.matches);
  EXPECT_EQ(byHash.Line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageApprovals,
    testing::Values(
        ImageCase{"Approved", std::string("\n") + HashAbc + "  A.BIN\n", "A.BIN",
                  ".\\Binfile\\\\A.BIN", ApprovalVerdict::Approved, true, true, 2,
                  "Image not approved: A.BIN (approved)\n"},
        ImageCase{"NameCaseAside", HashAbc + "  a.bin\n", "A.BIN", ".\\Binfile\\\\A.BIN",
                  ApprovalVerdict::Approved, true, true, 1,
                  "Image not approved: A.BIN (approved)\n"},
        ImageCase{"HashDiffers", HashAbd + "  A.BIN\n", "A.BIN", ".\\Binfile\\\\A.BIN",
                  ApprovalVerdict::HashDiffers, true, false, 1,
                  "Image not approved: A.BIN (hash differs)\n"},
        ImageCase{"NotListed", HashAbc + "  B.BIN\n", "A.BIN", ".\\Binfile\\\\A.BIN",
                  ApprovalVerdict::NotListed, false, false, 0,
                  "Image not approved: A.BIN (not listed)\n"},
        ImageCase{"ListedWithAPath", HashAbc + "  Binfile/A.BIN\n", "A.BIN", ".\\Binfile\\\\A.BIN",
                  ApprovalVerdict::NotListed, false, false, 0,
                  "Image not approved: A.BIN (not listed)\n"},
        ImageCase{"Missing", HashAbc + "  A.BIN\n", "", ".\\Binfile\\\\A.BIN",
                  ApprovalVerdict::CannotHash, true, false, 1,
                  "Image not approved: A.BIN (its hash cannot be taken: it cannot be opened)\n"}),
    [](const testing::TestParamInfo<ImageCase>& p) { return p.param.name; });

} // namespace
