// The two ways a 1-based or 0-based hub number becomes a bit of the 32-bit
// failure mask (ReturndwError) that a run returns as its status.
#pragma once

#include <cstdint>

// The update and the image version report: bit n counted modulo 32. The
// shift of a 32-bit word takes its count modulo 32 on the hubs' 32-bit
// Windows target, and callers rely on the mask the updater has always
// returned: with 32 hubs the share neighbour of the last hub, bit 32, lands
// on bit 0, and chain entry 33 shares bit 0 with entry 1.
constexpr uint32_t FailureBitModulo32(int n) { return 1u << (static_cast<unsigned>(n) % 32u); }

// The flash version report: bit n for n below 31, and every n from 31 up
// folded into bit 31. Positions above 32 hold no hub and always fail; folding
// them into the top bit keeps such a failure from vanishing or from reading
// as the failure of a real hub's low bit.
constexpr int FoldedTopBit = 31;
constexpr uint32_t FailureBitFoldedAbove32(int n) {
  return 1u << (n >= 0 && n < FoldedTopBit ? static_cast<unsigned>(n)
                                           : static_cast<unsigned>(FoldedTopBit));
}
