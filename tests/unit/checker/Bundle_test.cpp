// Whether a bundle folder lies in the station: full paths compared as
// Windows compares them, letters without regard to case, either separator,
// a trailing separator or none, and a name that only starts like the
// station's lying beside it.
#include <gtest/gtest.h>

#include <string>

#include "checker/Bundle.h"

namespace {

struct WithinCase {
  const char* label;
  const char* path;
  const char* folder;
  bool within;
};

void PrintTo(const WithinCase& c, std::ostream* os) { *os << c.label; }

class Within : public testing::TestWithParam<WithinCase> {};

TEST_P(Within, AsWindowsComparesPaths) {
  const WithinCase& c = GetParam();
  EXPECT_EQ(checker::PathWithin(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Within,
    testing::Values(
        WithinCase{"same", "/st/a", "/st/a", true}, WithinCase{"child", "/st/a/b", "/st/a", true},
        WithinCase{"deeper", "C:\\st\\a\\b\\c", "C:\\st\\a", true},
        WithinCase{"otherCase", "c:\\ST\\A\\new", "C:\\st\\a", true},
        WithinCase{"folderWithTrailingSeparator", "/st/a/b", "/st/a/", true},
        WithinCase{"pathWithTrailingSeparator", "/st/a/", "/st/a", true},
        WithinCase{"mixedSeparators", "C:/st\\a/b", "C:\\st/a", true},
        WithinCase{"driveRoot", "C:\\x", "C:\\", true}, WithinCase{"hostRoot", "/x", "/", true},
        WithinCase{"nameThatStartsAlike", "/st/ab", "/st/a", false},
        WithinCase{"sibling", "/st/b", "/st/a", false}, WithinCase{"parent", "/st", "/st/a", false},
        WithinCase{"otherDrive", "D:\\st\\a", "C:\\st\\a", false},
        WithinCase{"empty", "", "/st", false}),
    [](const auto& tc) { return std::string(tc.param.label); });

} // namespace
