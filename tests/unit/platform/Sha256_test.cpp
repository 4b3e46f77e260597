// The host's SHA-256 provider on the standard test vectors, the empty input
// and one long enough to need more than one block.
#include <gtest/gtest.h>

#include <string>

#include "platform/Sha256.h"

namespace {

// input is a std::string so that its size travels with it.
struct Vector {
  const char* name;
  std::string input;
  const char* digest;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Vector's namespace;
// without it, failures would show the object's raw bytes.
void PrintTo(const Vector& v, std::ostream* os) { *os << v.name; }

class Sha256Vectors : public testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, GiveTheirDigest) {
  const Vector& v = GetParam();
  platform::Sha256Digest digest{};
  ASSERT_TRUE(
      platform::Sha256(reinterpret_cast<const uint8_t*>(v.input.data()), v.input.size(), digest));
  EXPECT_EQ(platform::Sha256Hex(digest), v.digest);
  // The same from the bytes as a string.
  std::string hex;
  ASSERT_TRUE(platform::Sha256Hex(v.input, hex));
  EXPECT_EQ(hex, v.digest);
}

// TwoBlocks has 56 bytes: the padding byte and 8 length bytes make 65, one more than a 64-byte
// block. The names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Standard, Sha256Vectors,
    testing::Values(
        Vector{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"MillionA", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
