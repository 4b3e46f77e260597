// The simulated registry (folders and value files under the machine folder),
// and the machine folder staying put when the current directory changes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/Platform.h"

namespace {

using platform::RegRoot;
using platformtest::MachineDir;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Calls pass keys with backslashes, as Windows code writes them. The expected paths in the tests
// spell the same keys with forward slashes, because each key is a folder on the host.
constexpr const char* AppCompat = "Software\\Policies\\Microsoft\\Windows\\AppCompat";
constexpr const char* UsbClass =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

// rel starts with the root's own folder name, such as HKEY_CURRENT_USER. The result is absolute,
// so it stays valid although each test runs in another current directory.
std::string RegFile(const std::string& rel) { return MachineDir() + "/registry/" + rel; }

// Built from the range, so zero bytes are kept and the result compares equal to the raw content of
// a value file.
std::string Bytes(const std::vector<uint8_t>& data) {
  return std::string(data.begin(), data.end());
}

// The base empties the machine folder before each test, so tests can reuse the same keys and the
// checks for absent files do not depend on what ran before.
class RegistryTest : public platformtest::TempDirTest {};

TEST_F(RegistryTest, DwordLandsAsRawBytesWithTypeFile) {
  ASSERT_TRUE(platform::RegSetDword(RegRoot::CurrentUser, AppCompat, "DisablePCA", 1));
  const std::string dir = "HKEY_CURRENT_USER/Software/Policies/Microsoft/Windows/AppCompat/";
  // The length is given because a plain literal would end at the first zero byte and leave only
  // \x01.
  EXPECT_EQ(ReadBytes(RegFile(dir + "DisablePCA")), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(ReadBytes(RegFile(dir + "DisablePCA.type")), "REG_DWORD");

  ASSERT_TRUE(platform::RegSetDword(RegRoot::CurrentUser, AppCompat, "DisablePCA", 0x12345678));
  // 0x12345678 is stored low byte first, as 78 56 34 12. It has no zero byte, so a plain literal
  // is enough here.
  EXPECT_EQ(ReadBytes(RegFile(dir + "DisablePCA")), "\x78\x56\x34\x12") << "overwritten, LE";

  std::vector<uint8_t> data;
  ASSERT_TRUE(platform::RegReadValue(RegRoot::CurrentUser, AppCompat, "DisablePCA", 255, data));
  EXPECT_EQ(Bytes(data), "\x78\x56\x34\x12");
  EXPECT_FALSE(platform::RegReadValue(RegRoot::LocalMachine, AppCompat, "DisablePCA", 255, data))
      << "the roots are separate";
}

TEST_F(RegistryTest, KeysAndValuesMatchWithoutRegardToCase) {
  // The folder is SOFTWARE where AppCompat says Software, and the value is disablepca where the
  // call says DisablePCA. A lookup by exact case would therefore create second entries beside
  // these.
  std::filesystem::create_directories(RegFile("HKEY_LOCAL_MACHINE/SOFTWARE/Policies"));
  WriteBytes(RegFile("HKEY_LOCAL_MACHINE/SOFTWARE/Policies/Microsoft/Windows/AppCompat/"
                     "disablepca"),
             "old!");
  ASSERT_TRUE(platform::RegSetDword(RegRoot::LocalMachine, AppCompat, "DisablePCA", 1));
  // The existing folders and the existing value are used, in their own case.
  const std::string dir = "HKEY_LOCAL_MACHINE/SOFTWARE/Policies/Microsoft/Windows/AppCompat/";
  // These absence checks rely on a host file system that tells case apart; on another one the
  // existing entry would answer to both spellings.
  EXPECT_FALSE(std::filesystem::exists(RegFile("HKEY_LOCAL_MACHINE/Software")));
  EXPECT_EQ(ReadBytes(RegFile(dir + "disablepca")), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(ReadBytes(RegFile(dir + "disablepca.type")), "REG_DWORD");
  EXPECT_FALSE(std::filesystem::exists(RegFile(dir + "DisablePCA")));

  std::vector<uint8_t> data;
  // The limit of 4 is exactly the size of a DWORD, so this read also shows that the limit is
  // inclusive.
  EXPECT_TRUE(platform::RegReadValue(RegRoot::LocalMachine,
                                     "software\\POLICIES\\microsoft\\WINDOWS\\appcompat",
                                     "DISABLEPCA", 4, data));
  EXPECT_EQ(Bytes(data), std::string("\x01\0\0\0", 4));
}

// A value larger than the limit is refused, not cut short: 256 bytes fail at limit 255 and are
// read whole at 256. An empty value is found even at limit 0, which keeps it distinct from a
// missing one.
TEST_F(RegistryTest, ReadHonoursTheByteLimit) {
  const std::string dir = "HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Control/Class/"
                          "{36FC9E60-C465-11CF-8056-444553540000}/";
  WriteBytes(RegFile(dir + "Exact"), std::string(255, 'e'));
  WriteBytes(RegFile(dir + "Longer"), std::string(256, 'l'));
  WriteBytes(RegFile(dir + "Empty"), "");
  // A folder stands where a value file would be, so the name exists but must not be read as a
  // value.
  std::filesystem::create_directories(RegFile(dir + "Subkey"));
  struct Case {
    const char* key;
    const char* value;
    size_t limit;
    bool found;
    size_t size;
  } cases[] = {
      {UsbClass, "Exact", 255, true, 255},
      {UsbClass, "Longer", 255, false, 0},
      {UsbClass, "Longer", 256, true, 256},
      {UsbClass, "Empty", 255, true, 0},
      {UsbClass, "Empty", 0, true, 0},
      {UsbClass, "Exact", 0, false, 0},
      {UsbClass, "Missing", 255, false, 0},
      {UsbClass, "Subkey", 255, false, 0},
      {"SYSTEM\\Missing", "Exact", 255, false, 0},
  };
  for (const Case& c : cases) {
    // The marker byte tells an untouched buffer from a cleared one on failure. On success it must
    // be replaced, not appended to: Empty expects size 0, not 1.
    std::vector<uint8_t> data{0xAA};
    bool found = platform::RegReadValue(RegRoot::LocalMachine, c.key, c.value, c.limit, data);
    EXPECT_EQ(found, c.found) << c.value << " limit " << c.limit;
    if (found)
      EXPECT_EQ(data.size(), c.size) << c.value;
    else
      EXPECT_EQ(data, std::vector<uint8_t>{0xAA}) << "untouched on failure: " << c.value;
  }
}

// Names become parts of a host path, so dot names and slashes would change which folder is meant.
// A value ending in .type would collide with the file that holds another value's type, in either
// case because names match without regard to case.
TEST_F(RegistryTest, NamesTheFolderLayoutCannotHoldAreRefused) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"..\\..\\Escape", "Value"}, {"Software\\.\\X", "Value"},
      {"Software/X", "Value"},     {AppCompat, ""},
      {AppCompat, ".."},           {AppCompat, "a/b"},
      {AppCompat, "Value.type"},   {AppCompat, "VALUE.TYPE"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(platform::RegSetDword(RegRoot::CurrentUser, c.key, c.value, 1))
        << c.key << " / " << c.value;
    std::vector<uint8_t> data;
    EXPECT_FALSE(platform::RegReadValue(RegRoot::CurrentUser, c.key, c.value, 255, data));
  }
  // From registry/HKEY_CURRENT_USER, two steps up lead to the machine folder itself; the next
  // check covers a climb of only one step.
  EXPECT_FALSE(std::filesystem::exists(MachineDir() + "/Escape"));
  EXPECT_FALSE(std::filesystem::exists(RegFile("Escape")));
}

TEST_F(RegistryTest, RawValueKeepsItsTypeName) {
  // A multi-string in UTF-16: two bytes for the letter, two that end the string and two that end
  // the list.
  const std::vector<uint8_t> filters{'a', 0, 0, 0, 0, 0};
  ASSERT_TRUE(platform::RegWriteValue(RegRoot::LocalMachine, UsbClass, "UpperFilters", filters,
                                      platform::RegType::MultiSz));
  const std::string file = RegFile("HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Control/Class/"
                                   "{36FC9E60-C465-11CF-8056-444553540000}/UpperFilters");
  EXPECT_EQ(ReadBytes(file), std::string("a\0\0\0\0\0", 6));
  EXPECT_EQ(ReadBytes(file + ".type"), "REG_MULTI_SZ");
  std::vector<uint8_t> data;
  ASSERT_TRUE(platform::RegReadValue(RegRoot::LocalMachine, UsbClass, "UpperFilters", 255, data));
  EXPECT_EQ(data, filters);
}

class BenchTest : public platformtest::TempDirTest {};

TEST_F(BenchTest, MachineFolderStaysPutWhenCurrentDirectoryChanges) {
  // HUBSIM_DIR was the relative name "machine" when the platform started;
  // this test runs elsewhere, with its own (empty) "machine" folder.
  WriteBytes(Path("machine/bench.json"), R"({"windows":{"major":5,"minor":1}})");
  // The two files differ on purpose: 10.0 shows that the fixed folder was read, while 5.1 would
  // mean the relative name had been resolved again from the current directory.
  WriteBytes(MachineDir() + "/bench.json", R"({"windows":{"major":10,"minor":0}})");
  uint32_t major = 0, minor = 0;
  platform::GetOsVersion(major, minor);
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);
  ASSERT_TRUE(platform::RegSetDword(RegRoot::CurrentUser, AppCompat, "DisablePCA", 1));
  EXPECT_FALSE(std::filesystem::exists(Path("machine/registry")));
}

} // namespace
