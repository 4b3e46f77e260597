// A whole file is read only when it is a disk file, and never past its
// bound: a pipe or a link to a device is refused at once, a file of exactly
// the bound reads whole and one byte more does not.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace {

using platform::WholeRead;
using platformtest::TempDirTest;

enum class Entry { File, Pipe, LinkToZero, LinkToFile, Folder, Missing, DeviceName };

struct ReadRow {
  const char* label;
  Entry entry;
  size_t fileSize; // bytes of the file (File, LinkToFile)
  size_t bound;
  WholeRead expected;
};

const ReadRow ReadRows[] = {
    {"empty", Entry::File, 0, 16, WholeRead::Read},
    {"underBound", Entry::File, 10, 16, WholeRead::Read},
    {"exactlyBound", Entry::File, 16, 16, WholeRead::Read},
    {"oneByteMore", Entry::File, 17, 16, WholeRead::TooLarge},
    {"manyBlocksExactly", Entry::File, size_t{3} * 4096, size_t{3} * 4096, WholeRead::Read},
    {"manyBlocksOneMore", Entry::File, size_t{3} * 4096 + 1, size_t{3} * 4096, WholeRead::TooLarge},
    {"zeroBoundEmpty", Entry::File, 0, 0, WholeRead::Read},
    {"zeroBoundOneByte", Entry::File, 1, 0, WholeRead::TooLarge},
    {"linkToFile", Entry::LinkToFile, 10, 16, WholeRead::Read},
    {"pipe", Entry::Pipe, 0, 16, WholeRead::NotOpened},
    {"linkToDevZero", Entry::LinkToZero, 0, 16, WholeRead::NotOpened},
    {"folder", Entry::Folder, 0, 16, WholeRead::NotOpened},
    {"missing", Entry::Missing, 0, 16, WholeRead::NotOpened},
    {"deviceName", Entry::DeviceName, 10, 16, WholeRead::NotOpened},
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t k = 0; k < size; ++k)
    bytes[k] = static_cast<char>('a' + k % 26);
  return bytes;
}

class ReadDiskFileCases : public TempDirTest, public testing::WithParamInterface<ReadRow> {
protected:
  // The Windows path of the entry made for the row.
  std::string Make(const ReadRow& row) const {
    switch (row.entry) {
    case Entry::File:
      Write("in.txt", Pattern(row.fileSize));
      break;
    case Entry::Pipe:
      EXPECT_EQ(mkfifo(Path("in.txt").c_str(), 0644), 0);
      break;
    case Entry::LinkToZero:
      EXPECT_EQ(symlink("/dev/zero", Path("in.txt").c_str()), 0);
      break;
    case Entry::LinkToFile:
      Write("target", Pattern(row.fileSize));
      EXPECT_EQ(symlink("target", Path("in.txt").c_str()), 0);
      break;
    case Entry::Folder:
      Write("in.txt/inside", "x");
      break;
    case Entry::Missing:
      break;
    case Entry::DeviceName:
      Write("aux.txt", Pattern(row.fileSize));
      return ".\\aux.txt";
    }
    return ".\\in.txt";
  }
};

TEST_P(ReadDiskFileCases, ReadsOnlyADiskFileWithinItsBound) {
  const ReadRow& row = GetParam();
  std::string path = Make(row);
  std::string bytes = "left from before";
  auto start = std::chrono::steady_clock::now();

  WholeRead got = platform::ReadDiskFile(path.c_str(), row.bound, bytes);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(got, row.expected);
  EXPECT_EQ(bytes, got == WholeRead::Read ? Pattern(row.fileSize) : std::string());
}

INSTANTIATE_TEST_SUITE_P(Entries, ReadDiskFileCases, testing::ValuesIn(ReadRows),
                         [](const auto& tc) { return std::string(tc.param.label); });

// A stream already open (one whose size cannot be had first, as a pipe's)
// is read up to the bound and no further.
TEST_F(TempDirTest, ReadWithinStopsOneBytePastTheBound) {
  std::string bytes;
  std::FILE* zero = std::fopen("/dev/zero", "rb");
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(platform::ReadWithin(zero, 10000, bytes), WholeRead::TooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(std::fclose(zero), 0);

  Write("part", "0123456789");
  std::FILE* file = std::fopen(Path("part").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, 4, SEEK_SET), 0);
  EXPECT_EQ(platform::ReadWithin(file, 6, bytes), WholeRead::Read);
  EXPECT_EQ(bytes, "456789");
  EXPECT_EQ(std::fclose(file), 0);
}

} // namespace
