// Only disk files are opened as images: names Windows maps to devices are
// refused by name, and a folder, a named pipe or a link to one by what the
// opened (or looked-up) entry is, without waiting for a pipe's writer.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace {

using platformtest::TempDirTest;

// The label becomes the end of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
struct NameRow {
  const char* label;
  const char* path;
  bool device;
};

// The rows fix the rule by example: take the last component, drop any drive, cut at the first dot
// or colon, trim blanks at the end, then compare without case. "dir\COM\xB3 .BIN" comes down to
// COM plus a superscript three, a device; "CON\A.BIN" comes down to A, which is none. Superscript
// one to three count as digits, either as one ANSI byte (B9) or as a UTF-8 pair (C2 B9); a lone C2
// does not.
const NameRow NameRows[] = {
    {"con", "CON", true},
    {"lowerCase", "nul", true},
    {"withExtension", "Nul.bin", true},
    {"com1", "COM1.BIN", true},
    {"lpt9TwoDots", "lpt9.x.BIN", true},
    {"aux", "AUX.", true},
    {"prn", "prn.txt", true},
    {"blankBeforeDot", "CON .BIN", true},
    {"inImagePath", ".\\Binfile\\\\COM9.BIN", true},
    {"afterSlash", "dir/LPT1.BIN", true},
    {"afterDrive", "C:NUL", true},
    {"colonSuffix", "NUL:", true},
    {"conin", "CONIN$", true},
    {"conoutLowerWithExtension", "conout$.bin", true},
    {"com1SuperscriptUtf8", "COM\xC2\xB9.BIN", true},
    {"com2SuperscriptUtf8", "com\xC2\xB2", true},
    {"lpt3SuperscriptUtf8", "LPT\xC2\xB3.x", true},
    {"com1SuperscriptAnsi", "COM\xB9.BIN", true},
    {"lpt2SuperscriptAnsi", "lpt\xB2", true},
    {"com3SuperscriptAnsi", "dir\\COM\xB3 .BIN", true},
    {"superscriptZeroUtf8", "COM\xE2\x81\xB0.BIN", false},
    {"superscriptFourUtf8", "COM\xE2\x81\xB4.BIN", false},
    {"superscriptLoneLead", "COM\xC2.BIN", false},
    {"superscriptTwice", "COM\xB9\xB9.BIN", false},
    {"conInWithoutDollar", "CONIN.BIN", false},
    {"conoutDollarSuffixed", "CONOUT$X.BIN", false},
    {"console", "CONSOLE.BIN", false},
    {"com10", "COM10.BIN", false},
    {"com0", "COM0.BIN", false},
    {"lptNoDigit", "LPT.BIN", false},
    {"prefixed", "ACON.BIN", false},
    {"suffixed", "COM1x.BIN", false},
    {"deviceFolder", "CON\\A.BIN", false},
    {"blankFirst", " CON.BIN", false},
    {"empty", "", false},
};

// Needs no temporary folder, because the verdict rests on the text of the path and not on what is
// on disk.
class DeviceNames : public testing::TestWithParam<NameRow> {};

TEST_P(DeviceNames, AreKnownByTheLastComponent) {
  EXPECT_EQ(platform::IsDeviceName(GetParam().path), GetParam().device) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceNames, testing::ValuesIn(NameRows),
                         [](const auto& tc) { return std::string(tc.param.label); });

// What stands in Binfile under the name A.BIN.
enum class Entry { File, Folder, Pipe, LinkToFile, LinkToPipe, Missing };

struct OpenRow {
  const char* label;
  Entry entry;
  const char* name;
  bool opens;
};

// Each row gets a new Binfile, so rows can reuse a name.
const OpenRow OpenRows[] = {
    {"file", Entry::File, "A.BIN", true},
    {"fileOtherCase", Entry::File, "a.bin", true},
    {"linkToFile", Entry::LinkToFile, "A.BIN", true},
    {"folder", Entry::Folder, "A.BIN", false},
    {"pipe", Entry::Pipe, "A.BIN", false},
    {"linkToPipe", Entry::LinkToPipe, "A.BIN", false},
    {"missing", Entry::Missing, "A.BIN", false},
    // A regular file whose name is a device's: refused by the name alone.
    {"deviceName", Entry::File, "COM1.BIN", false},
};

// The parameter comes through WithParamInterface because TempDirTest already brings in
// testing::Test; TestWithParam would add a second copy of that base.
class DiskFileOpen : public TempDirTest, public testing::WithParamInterface<OpenRow> {
protected:
  // Returns void because the ASSERT macros need it; a failed one leaves only Make, not the calling
  // test.
  void Make(Entry entry, const std::string& name) const {
    std::string path = Path("Binfile/" + name);
    // Comes before mkfifo, which cannot create a missing Binfile. This file and the pipe are also
    // the targets of the two link entries.
    Write("Binfile/image", "image bytes");
    ASSERT_EQ(mkfifo(Path("Binfile/pipe").c_str(), 0644), 0);
    switch (entry) {
    case Entry::File:
      Write("Binfile/" + name, "image bytes");
      break;
    case Entry::Folder:
      Write("Binfile/" + name + "/inside", "x");
      break;
    case Entry::Pipe:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case Entry::LinkToFile:
      // The target is relative, so the system resolves it from the link's own folder, Binfile.
      ASSERT_EQ(symlink("image", path.c_str()), 0);
      break;
    case Entry::LinkToPipe:
      ASSERT_EQ(symlink("pipe", path.c_str()), 0);
      break;
    case Entry::Missing:
      break;
    }
  }
};

TEST_P(DiskFileOpen, OpensOnlyADiskFileAndNeverWaits) {
  const OpenRow& row = GetParam();
  Make(row.entry, row.name);
  std::string winPath = std::string(".\\Binfile\\\\") + row.name;
  auto start = std::chrono::steady_clock::now();

  std::FILE* file = platform::OpenDiskFile(winPath.c_str());

  // A plain read-only open of a pipe with no writer blocks, and nothing here ever writes to one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(file != nullptr, row.opens);
  if (!file) return;
  char bytes[32] = {};
  size_t n = std::fread(bytes, 1, sizeof bytes, file);
  // The count from fread sets the length, so missing or extra bytes would both show.
  EXPECT_EQ(std::string(bytes, n), "image bytes");
  EXPECT_EQ(std::fclose(file), 0);
}

INSTANTIATE_TEST_SUITE_P(Entries, DiskFileOpen, testing::ValuesIn(OpenRows),
                         [](const auto& tc) { return std::string(tc.param.label); });

} // namespace
