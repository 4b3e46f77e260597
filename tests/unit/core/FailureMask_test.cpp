// The two failure-mask rules: modulo 32 (the update, the image version
// report) and folded into bit 31 (the flash version report).
#include <gtest/gtest.h>

#include "core/FailureMask.h"

namespace {

struct MaskCase {
  int n;
  uint32_t modulo32;
  uint32_t folded;
};

class FailureMask : public testing::TestWithParam<MaskCase> {};

TEST_P(FailureMask, BitOfHubNumber) {
  EXPECT_EQ(GetParam().modulo32, FailureBitModulo32(GetParam().n)) << "n = " << GetParam().n;
  EXPECT_EQ(GetParam().folded, FailureBitFoldedAbove32(GetParam().n)) << "n = " << GetParam().n;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureMask,
    testing::Values(MaskCase{0, 0x1u, 0x1u}, MaskCase{1, 0x2u, 0x2u},
                    MaskCase{30, 0x40000000u, 0x40000000u}, MaskCase{31, 0x80000000u, 0x80000000u},
                    // The share neighbour of hub 32 lands on bit 0.
                    MaskCase{32, 0x1u, 0x80000000u}, MaskCase{33, 0x2u, 0x80000000u},
                    MaskCase{39, 0x80u, 0x80000000u}, MaskCase{254, 0x40000000u, 0x80000000u}),
    [](const auto& tc) { return "Hub" + std::to_string(tc.param.n); });

} // namespace
