// The image kinds: which candidate GetBinFile accepts for which hub, and as
// which CheckIspType, by the header word and the kind-specific fields.
#include <gtest/gtest.h>

#include <string>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

using fwtest::MakeHub;
using imagebuilder::Image;

namespace {

using enum BinFileStatus;

// One hub, one target header and one candidate image, with the kind that must accept it.
struct KindCase {
  const char* name;
  uint16_t vid, pid;
  uint8_t hubType;
  uint8_t kt7746;
  uint16_t tarHeader;
  Image image;
  // The number expected in the CheckIspType log line, which can differ from hubType: a 0x0507
  // image gives 9 even for a hub of type 0 when the target header matches.
  int ispType; // 0: not accepted
};

// A 16-byte image, too short for the fields that lie further in; reads past its end give 0xFF
// bytes.
Image Hdr(uint16_t h, uint8_t option = 0) { return Image(16).Header(h).Option(option); }
// Mind the order: the two words come first here, while Sig459 takes each base before its word. W1
// lies at b8 + 0x1FF1 and W2 at b4 + 0x1FFA, so the default bases put them at 0x2FF1 and 0x2FFA.
Image D12(uint8_t option, uint16_t w1, uint16_t w2, uint16_t b8 = 0x1000, uint16_t b4 = 0x1000) {
  return Hdr(0x0D12, option).Sig459(b8, w1, b4, w2);
}
Image M0507(uint16_t v1, uint16_t v2) { return Hdr(0x0507).Markers0507(v1, v2); }
// The value lies at bp + 0x2000, cut to 16 bits: 0x3000 for the default base.
Image Pd(uint8_t value, uint16_t bp = 0x1000) { return Hdr(0x0518).PdValue(bp, value); }

constexpr uint16_t QZ = 0x5A3C;
// A vendor without the equal-header shortcut of the two 0x5A3C hubs, so that the kind rows alone
// decide.
constexpr uint16_t Other = 0x1D5C;

// For 0x0D12, type 5 needs option bit 7, and type 8 needs both words 0xB770 or both 0xB870,
// whatever the option. Types 3, 4, 6 and 7 need bit 7 clear, no such word pair, and bits 3 and 2
// equal to 00, 10, 01 and 11. Option 0x73 has bits 7, 3 and 2 clear, so it still counts as plain.
// A 0x0507 marker is compared as a whole word, so 0xB200 is none. In pd_base_wraps, 0xE100 +
// 0x2000 wraps to 0x0100; unwrapped, it would lie past the end of the image.
const KindCase Cases[] = {
    // The two 0x5A3C hubs take an image whose header equals TarHeader at once.
    {"pid457_header_equals_target", QZ, 0x0457, 3, 0, 0x0D12, Hdr(0x0D12, 0x80), 1},
    {"pid458_header_equals_target", QZ, 0x0458, 0, 0, 0x1234, Hdr(0x1234), 2},
    {"pid457_other_header_uses_kind_rows", QZ, 0x0457, 10, 0, 0x1234, Hdr(0x0531), 10},
    {"pid457_unlisted_header_differs", QZ, 0x0457, 0, 0, 0x1234, Hdr(0x1235), 0},
    {"other_hub_header_equal_but_unlisted", Other, 0x0601, 0, 0, 0x1234, Hdr(0x1234), 0},
    {"other_pid_of_qz_vendor", QZ, 0x0459, 0, 0, 0x1234, Hdr(0x1234), 0},
    // 0x0D12 variants.
    {"d12_type5_bit7", Other, 1, 5, 0, 0x0D12, D12(0x80, 0, 0), 5},
    {"d12_type5_without_bit7", Other, 1, 5, 0, 0x0D12, D12(0x00, 0, 0), 0},
    {"d12_type5_bit7_with_459", Other, 1, 5, 0, 0x0D12, D12(0x8C, 0xB770, 0xB770), 5},
    {"d12_type8_b770", Other, 1, 8, 0, 0x0D12, D12(0x00, 0xB770, 0xB770), 8},
    {"d12_type8_b870_any_option", Other, 1, 8, 0, 0x0D12, D12(0x8C, 0xB870, 0xB870), 8},
    {"d12_type8_mixed_words", Other, 1, 8, 0, 0x0D12, D12(0x00, 0xB770, 0xB870), 0},
    {"d12_type8_equal_other_words", Other, 1, 8, 0, 0x0D12, D12(0x00, 0x1234, 0x1234), 0},
    {"d12_type3_plain", Other, 1, 3, 0, 0x0D12, D12(0x00, 0, 0), 3},
    {"d12_type3_mixed_words_are_no_459", Other, 1, 3, 0, 0x0D12, D12(0x73, 0xB770, 0xB870), 3},
    {"d12_type3_refuses_459", Other, 1, 3, 0, 0x0D12, D12(0x00, 0xB770, 0xB770), 0},
    {"d12_type3_refuses_bit7", Other, 1, 3, 0, 0x0D12, D12(0x80, 0, 0), 0},
    {"d12_type4_bit3", Other, 1, 4, 0, 0x0D12, D12(0x08, 0, 0), 4},
    {"d12_type4_refuses_bit2", Other, 1, 4, 0, 0x0D12, D12(0x0C, 0, 0), 0},
    {"d12_type6_bit2", Other, 1, 6, 0, 0x0D12, D12(0x04, 0, 0), 6},
    {"d12_type6_refuses_plain", Other, 1, 6, 0, 0x0D12, D12(0x00, 0, 0), 0},
    {"d12_type7_bits3_and_2", Other, 1, 7, 0, 0x0D12, D12(0x0C, 0, 0), 7},
    {"d12_type7_refuses_459", Other, 1, 7, 0, 0x0D12, D12(0x0C, 0xB870, 0xB870), 0},
    {"d12_type9_has_no_row", Other, 1, 9, 0, 0x0D12, D12(0x00, 0, 0), 0},
    {"d12_needs_target_0d12", Other, 1, 3, 0, 0x0507, D12(0x00, 0, 0), 0},
    // B8 = 0xF000 puts W1 at 0x0FF1, B4 = 0xF100 puts W2 at 0x10FA: both
    // inside a 0x1100-byte image only when the sums wrap.
    {"d12_bases_wrap", Other, 1, 8, 0, 0x0D12,
     Hdr(0x0D12).Sig459(0xF000, 0xB770, 0xF100, 0xB770).Resize(0x1100), 8},
    // 0x0507 markers.
    {"m0507_binver1", Other, 1, 0, 0, 0x0507, M0507(0x00B2, 0), 9},
    {"m0507_binver2", Other, 1, 0, 0, 0x0507, M0507(0, 0x00B2), 9},
    {"m0507_no_marker", Other, 1, 9, 0, 0x0507, M0507(0x00B3, 0xB200), 0},
    {"m0507_type9_any_target", Other, 1, 9, 0, 0x1111, M0507(0x00B2, 0), 9},
    {"m0507_other_type_other_target", Other, 1, 3, 0, 0x1111, M0507(0x00B2, 0), 0},
    {"m0507_short_image_has_no_marker", Other, 1, 9, 0, 0x0507, Hdr(0x0507), 0},
    // 0x0531, 0x0538, 0x0545, 0x0553: by TarHeader or HUBType.
    {"k0531_by_target", Other, 1, 0, 0, 0x0531, Hdr(0x0531), 10},
    {"k0531_by_type", Other, 1, 10, 0, 0x1111, Hdr(0x0531), 10},
    {"k0531_neither", Other, 1, 11, 0, 0x0538, Hdr(0x0531), 0},
    {"k0538_by_target", Other, 1, 0, 0, 0x0538, Hdr(0x0538), 12},
    {"k0538_by_type", Other, 1, 12, 0, 0x1111, Hdr(0x0538), 12},
    {"k0545_by_target", Other, 1, 0, 0, 0x0545, Hdr(0x0545), 13},
    {"k0545_by_type", Other, 1, 13, 0, 0x1111, Hdr(0x0545), 13},
    {"k0545_neither", Other, 1, 12, 0, 0x0538, Hdr(0x0545), 0},
    {"k0553_by_target", Other, 1, 0, 0, 0x0553, Hdr(0x0553), 14},
    {"k0553_by_type", Other, 1, 14, 0, 0x1111, Hdr(0x0553), 14},
    {"unlisted_header", Other, 1, 14, 0, 0x4242, Hdr(0x4242), 0},
    // 0x0518 PD fit: v = h, or h 2 with v 0, or h 3 with v 1.
    {"pd_0_fits_0", Other, 1, 11, 0, 0x0518, Pd(0), 11},
    {"pd_0_fits_2", Other, 1, 0, 2, 0x0518, Pd(0), 11},
    {"pd_1_fits_1", Other, 1, 0, 1, 0x0518, Pd(1), 11},
    {"pd_1_fits_3", Other, 1, 0, 3, 0x0518, Pd(1), 11},
    {"pd_2_fits_2", Other, 1, 0, 2, 0x0518, Pd(2), 11},
    {"pd_3_fits_3", Other, 1, 0, 3, 0x0518, Pd(3), 11},
    {"pd_0_not_1", Other, 1, 0, 1, 0x0518, Pd(0), 0},
    {"pd_0_not_3", Other, 1, 0, 3, 0x0518, Pd(0), 0},
    {"pd_1_not_2", Other, 1, 0, 2, 0x0518, Pd(1), 0},
    {"pd_2_not_0", Other, 1, 0, 0, 0x0518, Pd(2), 0},
    {"pd_3_not_1", Other, 1, 0, 1, 0x0518, Pd(3), 0},
    {"pd_type11_any_target", Other, 1, 11, 0, 0x1111, Pd(0), 11},
    {"pd_other_type_other_target", Other, 1, 12, 0, 0x1111, Pd(0), 0},
    {"pd_base_wraps", Other, 1, 11, 2, 0x0518, Pd(2, 0xE100).Resize(0x8020), 11},
    // A short image: BP reads 0xFFFF, so the PD value at 0x1FFF reads 0xFF.
    {"pd_short_image_reads_ff", Other, 1, 11, 0xFF, 0x0518, Hdr(0x0518), 11},
    {"pd_short_image_refused", Other, 1, 11, 0, 0x0518, Hdr(0x0518), 0},
};

// Found by googletest through argument-dependent lookup, so a failing case prints its name rather
// than the raw bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class Kinds : public fwtest::FirmwareTest, public testing::WithParamInterface<KindCase> {};

// Runs the whole choice rather than the classifier alone: the target, the chain and a single
// candidate are set up, so the result depends on this image only.
TEST_P(Kinds, AcceptsByHeaderAndKindFields) {
  const KindCase& c = GetParam();
  AddTarget(c.vid, c.pid, c.tarHeader);
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", c.image);
  HubInfo hub = MakeHub(c.vid, c.pid, 0x1234, c.hubType);
  hub.KT7746Value = c.kt7746;
  // Zeroed because a refused case expects an empty path, which must also hold if the call never
  // writes to it.
  char path[ImagePathSize] = {};

  EXPECT_EQ(c.ispType ? Found : NotFound, GetBinFile(ctx, hub, path));
  // Leaves out the HUBType part that precedes it in the log, since only the accepting kind is
  // under test.
  std::string accepted =
      fwtest::Crlf("- CheckIspType(" + std::to_string(c.ispType) + ") - FW: A.BIN\n");
  if (c.ispType) {
    EXPECT_STREQ(".\\Binfile\\\\A.BIN", path);
    // Status and path are the same for every accepted image; only the log tells which kind took
    // it.
    EXPECT_NE(std::string::npos, DebugLog().find(accepted)) << DebugLog();
  } else {
    EXPECT_STREQ("", path);
    // Searches for the bare word, so a refused image that was logged under any kind at all fails
    // the case.
    EXPECT_EQ(std::string::npos, DebugLog().find("CheckIspType")) << DebugLog();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Kinds, testing::ValuesIn(Cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The kind test and the classification agree on every header word: for a
// hub that no kind row takes, a word of no kind is refused as of no kind and
// a kind's word as not for the target.
TEST(KindTest, AgreesWithTheClassificationOnEveryHeaderWord) {
  using namespace imagelayout;
  // Type 3 is taken only by a 0x0D12 image whose target header is also 0x0D12, and the target
  // passed below is 0x0000. The vendor matters too: word 0 equals that target, and a hub with the
  // equal-header shortcut would accept it.
  const HubInfo hub = MakeHub(0x1D5C, 1, 0, 3);
  int kinds = 0;
  // The counter is wider than the header word, since a 16-bit one would wrap from 0xFFFF to 0 and
  // the loop would never end.
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    ImageFields fields;
    uint32_t at = FieldPosition(Field::FWHeader);
    // The header is stored high byte first: 0x0D12 goes in as 0D, then 12. The check after it
    // proves this layout before the result is relied on.
    fields.Lead[at] = static_cast<uint8_t>(word >> 8);
    fields.Lead[at + 1] = static_cast<uint8_t>(word);
    ASSERT_EQ(fields.FWHeader(), word);
    ImageLook look;
    // Every word returns 0 here, so the reason in look.Verdict is what tells a known kind from an
    // unknown one.
    EXPECT_EQ(ClassifyImage(fields, 0x0000, hub, look), 0);
    bool kind = IsImageKind(static_cast<uint16_t>(word));
    EXPECT_EQ(look.Verdict, kind ? ImageVerdict::NotForTarget : ImageVerdict::NoKind) << word;
    kinds += kind;
  }
  int rows = 0;
  // HubIsTarget rows are left out because they go by the hub and its target, not by a header word
  // of their own. Equal counts then mean one word for each remaining row; two rows sharing a word
  // would make rows the larger. The qualifier is needed, as plain Kinds names the fixture class
  // above.
  for (const ImageKind& row : imagelayout::Kinds)
    rows += row.Candidacy != Candidate::HubIsTarget;
  EXPECT_EQ(kinds, rows);
}

// One GetBinFile pass over A.BIN for a one-hub chain whose only target is
// 1D5C:0001 with this TarHeader.
class KindLogs : public fwtest::FirmwareTest {
protected:
  // Sets everything up and makes the call, so a test calls it once and then compares the whole of
  // DebugLog(). The chosen path is dropped; only the status is returned.
  BinFileStatus OnePass(uint16_t tarHeader, const Image& image, const HubInfo& hub) {
    AddTarget(0x1D5C, 1, tarHeader);
    SetChain({{0, 0, ""}});
    PutImage("A.BIN", image);
    char path[ImagePathSize];
    return GetBinFile(ctx, hub, path);
  }
};

// The whole log of one pass for each kind with fields of its own.
TEST_F(KindLogs, D12LogsTheSignatureTest) {
  HubInfo hub = MakeHub(0x1D5C, 1, 0, 4);
  // Set against the image on purpose: its words 0xB770 and 0xB870 differ, so FWHX459 is 0. The
  // image is still accepted by option bit 3 for type 4, so the hub's flag is logged without
  // deciding here.
  hub.HUBIs459 = 1;
  ASSERT_EQ(Found, OnePass(0x0D12, D12(0x08, 0xB770, 0xB870), hub));
  EXPECT_EQ(fwtest::Crlf("2.1 GetBinFile()\n"
                         "Check FW: A.BIN\n"
                         "TarHeader: 0D12, FWHeader: 0D12\n"
                         "GetHUBInfo->HUBIs459: 1, FWHX459: 0\n"
                         "HUBType(4) - CheckIspType(4) - FW: A.BIN\n"),
            DebugLog());
}

// The first word is no marker and the second is, yet both are logged. The values print without
// leading zeros, so 0x00B2 shows as 0xB2.
TEST_F(KindLogs, M0507LogsBothMarkers) {
  ASSERT_EQ(Found, OnePass(0x0507, M0507(0x1234, 0x00B2), MakeHub(0x1D5C, 1, 0, 9)));
  EXPECT_EQ(fwtest::Crlf("2.1 GetBinFile()\n"
                         "Check FW: A.BIN\n"
                         "TarHeader: 0507, FWHeader: 0507\n"
                         "HX375 BinVer1: 0x1234, BinVer2: 0xB2\n"
                         "HUBType(9) - CheckIspType(9) - FW: A.BIN\n"),
            DebugLog());
}

TEST_F(KindLogs, PdLogsHubValueAddressAndValue) {
  HubInfo hub = MakeHub(0x1D5C, 1, 0, 11);
  hub.KT7746Value = 2;
  // The base 0x0123 gives the logged address 0x2123. A hub value of 2 fits only 2 or 0, so the
  // image's 3 is refused: the log ends after the fields, with no CheckIspType line.
  ASSERT_EQ(NotFound, OnePass(0x0518, Pd(0x03, 0x0123), hub));
  EXPECT_EQ(fwtest::Crlf("2.1 GetBinFile()\n"
                         "Check FW: A.BIN\n"
                         "TarHeader: 0518, FWHeader: 0518\n"
                         "Hub KT7746 Value: 0x2\n"
                         "FW 462 PD Addr: 0x2123, Value: 0x3\n"),
            DebugLog());
}

// This image would also pass as type 5 by its option bit 7. That it is logged as 1, with no
// signature line, shows that the equal header is tested first and ends the matter.
TEST_F(KindLogs, QzHubTakesItsOwnHeaderWithoutVariantFields) {
  // Set up by hand because OnePass fixes its target to 1D5C:0001.
  AddTarget(0x5A3C, 0x0457, 0x0D12);
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", D12(0x80, 0xB770, 0xB770));
  char path[ImagePathSize];
  ASSERT_EQ(Found, GetBinFile(ctx, MakeHub(0x5A3C, 0x0457, 0, 5), path));
  EXPECT_EQ(fwtest::Crlf("2.1 GetBinFile()\n"
                         "Check FW: A.BIN\n"
                         "TarHeader: 0D12, FWHeader: 0D12\n"
                         "HUBType(5) - CheckIspType(1) - FW: A.BIN\n"),
            DebugLog());
}

TEST_F(KindLogs, FieldsOfARowAreReadOnlyAfterItsTargetTest) {
  // A 0x0D12 image for a hub whose TarHeader is another: no signature read.
  ASSERT_EQ(NotFound, OnePass(0x0531, D12(0x00, 0xB770, 0xB770), MakeHub(0x1D5C, 1, 0, 8)));
  // Type 8 and two equal 0xB770 words would make a match if the target header were 0x0D12, so the
  // refusal comes from the target alone. The missing log entry shows that the signature wasn't
  // reached.
  EXPECT_EQ(std::string::npos, DebugLog().find("FWHX459"));
}

} // namespace
