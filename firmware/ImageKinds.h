// The image kinds, one row each: what the program decides by an image's
// kind. The image choice (ClassifyImage), the fields a look at an image
// reads, the version comparison's rule for the hub types a kind is built for
// and the image version report (ReportKind) all take their answer from the
// row of the image's header word, so a kind is added here as one row, beside
// its rows in the tests (tests/unit/firmware/Kinds_test.cpp holds the table
// to itself and to docs/images.md's kind table, and the 0x0D12 variant table
// below to its own). Plain data and constexpr only, over the layout table of
// firmware/ImageLayout.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "firmware/ImageLayout.h"

// Where the version comparison takes the two versions from.
enum class CompareRule : uint8_t {
  Module,          // ModuleType on: the module's version against 0
  ReorderedDigits, // the hub's digits as the listing shows them against 0
  VersionWord,     // VersionHigh or VersionLow plus the option increment
  DataSide,        // d1, d0 OR the option's high nibble
  None,            // both 0
};

namespace imagelayout {

// What makes an image a candidate of a kind for a hub.
enum class Candidate : uint8_t {
  HubIsTarget,     // the header word is the hub's TarHeader and the hub is the row's VID:PID
  TargetHeader,    // the hub's TarHeader is the kind's header word
  TargetOrHubType, // the hub's TarHeader is the kind's header word, or its HUBType the kind's type
};

// What a candidate's own fields must show to be taken.
enum class KindTest : uint8_t {
  None,    // nothing: a candidate is taken
  Variant, // the variant table gives a type for the hub (option bits, 459 signature)
  Marker,  // BinVer1 or BinVer2 is Marker0507
  PdFit,   // the PD value fits the hub's KT7746Value
};

// Where the image version report (/fwb) takes a kind's version from.
enum class ReportRead : uint8_t {
  None,       // nowhere: the report passes the image over as of no kind
  Signed0D12, // W2 must carry a 459 signature word; ReportVersion0D12 plus the option increment
  Word0507,   // the entry's 0x0507 word plus the option increment
  Zero,       // the version is 0
  DataSide,   // the data-side version after the entry's base
};

// A set of layout fields, one bit per Field.
using FieldSet = uint32_t;
static_assert(FieldCount <= 32, "a FieldSet holds one bit per field");
constexpr FieldSet FieldBit(Field field) { return FieldSet{1} << static_cast<unsigned>(field); }
constexpr FieldSet FieldsOf(std::initializer_list<Field> fields) {
  FieldSet set = 0;
  for (Field field : fields)
    set |= FieldBit(field);
  return set;
}

// The fields the image version report judges, by the chain entry: entry 1,
// the entries other than 1 and 3, entry 3 (whose header lies at
// HeaderAtEntry3).
struct EntryReads {
  FieldSet Entry1 = 0;
  FieldSet Other = 0;
  FieldSet Entry3 = 0;
};
constexpr EntryReads AtEveryEntry(FieldSet fields) { return {fields, fields, fields}; }

// One image kind. Beyond the fields named here every look reads the leading
// bytes (the header word among them).
struct ImageKind {
  const char* Name; // the header word as the docs write it, or the hub's VID:PID
  uint16_t Header;  // the header word (0 for a HubIsTarget row, which takes TarHeader's)
  uint16_t VID = 0; // the hub of a HubIsTarget row
  uint16_t PID = 0;
  // The hub types (CheckIspType) an image of the kind is built for.
  uint8_t FirstType;
  uint8_t LastType;
  Candidate Candidacy;
  KindTest Test;
  FieldSet ChoiceReads; // what the image choice reads of an image of the kind
  // The comparison's rule for the hub types above.
  CompareRule Compare;
  ReportRead Report;
  uint8_t ReportType;     // the report's Type of the kind (0: not reported)
  EntryReads ReportReads; // what the report reads of an image of the kind
};

// What the report reads of a data-side image: the dummy header, the option
// byte it moves, the pointer and the version word.
inline constexpr FieldSet DataSideReads =
    FieldsOf({Field::OptionByte, Field::DummyMark, Field::DummyMark1, Field::ReportPointer,
              Field::ReportDataVersion});

// The rows of the two 5A3C hubs come first: the image choice tries them
// before the row of the image's header word.
// clang-format off
inline constexpr ImageKind Kinds[] = {
    {.Name = "5A3C:0457", .Header = 0, .VID = 0x5A3C, .PID = 0x0457,
     .FirstType = 1, .LastType = 1,
     .Candidacy = Candidate::HubIsTarget, .Test = KindTest::None, .ChoiceReads = 0,
     .Compare = CompareRule::ReorderedDigits,
     .Report = ReportRead::None, .ReportType = 0, .ReportReads = {}},
    {.Name = "5A3C:0458", .Header = 0, .VID = 0x5A3C, .PID = 0x0458,
     .FirstType = 2, .LastType = 2,
     .Candidacy = Candidate::HubIsTarget, .Test = KindTest::None, .ChoiceReads = 0,
     .Compare = CompareRule::ReorderedDigits,
     .Report = ReportRead::None, .ReportType = 0, .ReportReads = {}},
    {.Name = "0x0D12", .Header = Kind0D12,
     .FirstType = 3, .LastType = 8,
     .Candidacy = Candidate::TargetHeader, .Test = KindTest::Variant,
     .ChoiceReads = FieldsOf({Field::OptionByte, Field::Base4, Field::Base8, Field::Sig459W1,
                              Field::Sig459W2}),
     .Compare = CompareRule::VersionWord,
     .Report = ReportRead::Signed0D12, .ReportType = 8,
     .ReportReads = AtEveryEntry(FieldsOf({Field::OptionByte, Field::Base4, Field::Sig459W2,
                                           Field::ReportVersion0D12}))},
    {.Name = "0x0507", .Header = Kind0507,
     .FirstType = 9, .LastType = 9,
     .Candidacy = Candidate::TargetOrHubType, .Test = KindTest::Marker,
     .ChoiceReads = FieldsOf({Field::BinVer1, Field::BinVer2}),
     .Compare = CompareRule::None,
     .Report = ReportRead::Word0507, .ReportType = 9,
     .ReportReads = {.Entry1 = FieldsOf({Field::OptionByte, Field::Report0507Entry1}),
                     .Other = FieldsOf({Field::OptionByte, Field::Report0507Other}),
                     .Entry3 = FieldsOf({Field::OptionByte, Field::Report0507Entry3})}},
    {.Name = "0x0531", .Header = Kind0531,
     .FirstType = 10, .LastType = 10,
     .Candidacy = Candidate::TargetOrHubType, .Test = KindTest::None, .ChoiceReads = 0,
     .Compare = CompareRule::None,
     .Report = ReportRead::Zero, .ReportType = 10, .ReportReads = {}},
    {.Name = "0x0518", .Header = Kind0518,
     .FirstType = 11, .LastType = 11,
     .Candidacy = Candidate::TargetOrHubType, .Test = KindTest::PdFit,
     .ChoiceReads = FieldsOf({Field::PdBase, Field::PdValue}),
     .Compare = CompareRule::DataSide,
     .Report = ReportRead::DataSide, .ReportType = 11,
     .ReportReads = AtEveryEntry(DataSideReads)},
    {.Name = "0x0538", .Header = Kind0538,
     .FirstType = 12, .LastType = 12,
     .Candidacy = Candidate::TargetOrHubType, .Test = KindTest::None, .ChoiceReads = 0,
     .Compare = CompareRule::DataSide,
     .Report = ReportRead::DataSide, .ReportType = 12,
     .ReportReads = AtEveryEntry(DataSideReads)},
    {.Name = "0x0545", .Header = Kind0545,
     .FirstType = 13, .LastType = 13,
     .Candidacy = Candidate::TargetOrHubType, .Test = KindTest::None, .ChoiceReads = 0,
     .Compare = CompareRule::DataSide,
     .Report = ReportRead::DataSide, .ReportType = 13,
     .ReportReads = AtEveryEntry(DataSideReads)},
    {.Name = "0x0553", .Header = Kind0553,
     .FirstType = 14, .LastType = 14,
     .Candidacy = Candidate::TargetOrHubType, .Test = KindTest::None, .ChoiceReads = 0,
     .Compare = CompareRule::None,
     .Report = ReportRead::None, .ReportType = 0, .ReportReads = {}},
};
// clang-format on

constexpr size_t KindCount = sizeof Kinds / sizeof Kinds[0];

// What a variant row asks of one bit (or of the 459 signature).
enum class Bit : uint8_t { Any, Set, Clear };

// One row of the variant table of KindTest::Variant: the hub type an image
// of the kind is built for when its option byte and its 459 signature
// (FWHX459: W1 and W2 equal, both Sig459A or both Sig459B) are so.
struct Variant {
  uint8_t HubType;
  Bit Option7;   // OptionBit7
  Bit Signature; // FWHX459
  Bit Option3;   // OptionBit3
  Bit Option2;   // OptionBit2
};

// clang-format off
inline constexpr Variant Variants[] = {
    {.HubType = 5, .Option7 = Bit::Set,   .Signature = Bit::Any,   .Option3 = Bit::Any,   .Option2 = Bit::Any},
    {.HubType = 8, .Option7 = Bit::Any,   .Signature = Bit::Set,   .Option3 = Bit::Any,   .Option2 = Bit::Any},
    {.HubType = 3, .Option7 = Bit::Clear, .Signature = Bit::Clear, .Option3 = Bit::Clear, .Option2 = Bit::Clear},
    {.HubType = 4, .Option7 = Bit::Clear, .Signature = Bit::Clear, .Option3 = Bit::Set,   .Option2 = Bit::Clear},
    {.HubType = 6, .Option7 = Bit::Clear, .Signature = Bit::Clear, .Option3 = Bit::Clear, .Option2 = Bit::Set},
    {.HubType = 7, .Option7 = Bit::Clear, .Signature = Bit::Clear, .Option3 = Bit::Set,   .Option2 = Bit::Set},
};
// clang-format on

constexpr bool BitFits(Bit wanted, bool bit) {
  return wanted == Bit::Any || (wanted == Bit::Set) == bit;
}

// The type the variant table gives a hub of this type for the option byte
// and the signature; 0 when the hub's row does not fit (or it has none).
constexpr int VariantType(int hubType, uint8_t option, bool signature) {
  for (const Variant& v : Variants) {
    if (v.HubType != hubType) continue;
    bool fits = BitFits(v.Option7, option & OptionBit7) && BitFits(v.Signature, signature) &&
                BitFits(v.Option3, option & OptionBit3) && BitFits(v.Option2, option & OptionBit2);
    return fits ? v.HubType : 0;
  }
  return 0;
}

// The row of a header word; null when the word is of no kind. The rows of
// the two 5A3C hubs have no header word of their own and are never found here.
constexpr const ImageKind* KindOf(uint16_t fwHeader) {
  for (const ImageKind& kind : Kinds)
    if (kind.Candidacy != Candidate::HubIsTarget && kind.Header == fwHeader) return &kind;
  return nullptr;
}

// The kind test: whether the header word has a row. A word of no kind is
// taken only by a 5A3C:0457 or 5A3C:0458 hub whose TarHeader is that very
// word.
constexpr bool IsImageKind(uint16_t fwHeader) { return KindOf(fwHeader) != nullptr; }

// The row whose images are built for the hub type; null when none is.
constexpr const ImageKind* KindServing(int hubType) {
  for (const ImageKind& kind : Kinds)
    if (hubType >= kind.FirstType && hubType <= kind.LastType) return &kind;
  return nullptr;
}

// The row the image version report names by this Type; null for 0 (not
// reported) or a Type no row reports.
constexpr const ImageKind* KindReportedAs(int reportType) {
  for (const ImageKind& kind : Kinds)
    if (kind.ReportType != 0 && kind.ReportType == reportType) return &kind;
  return nullptr;
}

// The comparison's rule for a hub of this type outside module mode.
constexpr CompareRule CompareRuleOfType(int hubType) {
  const ImageKind* kind = KindServing(hubType);
  return kind ? kind->Compare : CompareRule::None;
}

} // namespace imagelayout
