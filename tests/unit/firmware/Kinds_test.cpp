// The kind table (firmware/ImageKinds.h): every row whole and held to the
// layout table, each hub type built for by the kind written out here, and
// docs/images.md's kind table and variant table the rows as they stand. A kind added is one
// row there, its hub types here and its row in the docs; the checks below
// say what the row lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "firmware/Firmware.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

using namespace imagelayout;

namespace {

std::string Hex4(uint16_t word) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%04X", word);
  return text;
}

// Every field of a set, in the order of the layout table.
std::vector<Field> FieldsIn(FieldSet set) {
  std::vector<Field> fields;
  for (size_t k = 0; k < 32; ++k)
    if (set & (FieldSet{1} << k)) fields.push_back(static_cast<Field>(k));
  return fields;
}

FieldSet EveryReport(const ImageKind& kind) {
  return kind.ReportReads.Entry1 | kind.ReportReads.Other | kind.ReportReads.Entry3;
}

TEST(KindRows, EachHeaderWordOnceAndEachTargetHubOnce) {
  for (size_t a = 0; a < KindCount; ++a) {
    for (size_t b = a + 1; b < KindCount; ++b) {
      const ImageKind& x = Kinds[a];
      const ImageKind& y = Kinds[b];
      EXPECT_STRNE(x.Name, y.Name);
      if (x.Candidacy == Candidate::HubIsTarget && y.Candidacy == Candidate::HubIsTarget) {
        EXPECT_FALSE(x.VID == y.VID && x.PID == y.PID) << x.Name << ", " << y.Name;
      }
      if (x.Candidacy != Candidate::HubIsTarget && y.Candidacy != Candidate::HubIsTarget) {
        EXPECT_NE(x.Header, y.Header) << x.Name << ", " << y.Name;
      }
    }
  }
}

// A row's name is its header word as the docs write it (a row of a 5A3C
// hub: the hub), and the lookup by header word finds exactly its row.
TEST(KindRows, NamedForTheirHeaderWordAndFoundByIt) {
  for (const ImageKind& kind : Kinds) {
    if (kind.Candidacy == Candidate::HubIsTarget) {
      char hub[16];
      (void)std::snprintf(hub, sizeof hub, "%04X:%04X", kind.VID, kind.PID);
      EXPECT_STREQ(hub, kind.Name);
      continue;
    }
    EXPECT_EQ(Hex4(kind.Header), kind.Name);
    EXPECT_EQ(&kind, KindOf(kind.Header)) << kind.Name;
    EXPECT_TRUE(IsImageKind(kind.Header)) << kind.Name;
  }
}

// The hub types each kind is built for, written out by hand as the docs say
// them: every type is built for by exactly this kind, or by none.
struct TypeCase {
  int hubType;
  const char* kind; // "" when no kind is built for the type
};

const TypeCase Types[] = {
    {0, ""},        {1, "5A3C:0457"}, {2, "5A3C:0458"}, {3, "0x0D12"},  {4, "0x0D12"},
    {5, "0x0D12"},  {6, "0x0D12"},    {7, "0x0D12"},    {8, "0x0D12"},  {9, "0x0507"},
    {10, "0x0531"}, {11, "0x0518"},   {12, "0x0538"},   {13, "0x0545"}, {14, "0x0553"},
    {15, ""},       {255, ""},
};

TEST(KindRows, EachHubTypeIsBuiltForByTheKindTheDocsName) {
  for (const TypeCase& c : Types) {
    std::vector<std::string> serving;
    for (const ImageKind& kind : Kinds)
      if (c.hubType >= kind.FirstType && c.hubType <= kind.LastType) serving.push_back(kind.Name);
    std::vector<std::string> expected;
    if (*c.kind) expected.push_back(c.kind);
    EXPECT_EQ(expected, serving) << "hub type " << c.hubType;
    const ImageKind* found = KindServing(c.hubType);
    EXPECT_EQ(std::string(c.kind), found ? found->Name : "") << "hub type " << c.hubType;
  }
  // Every row builds for one type at least, and every type it names is above.
  for (const ImageKind& kind : Kinds) {
    EXPECT_GE(kind.FirstType, 1) << kind.Name;
    EXPECT_LE(kind.FirstType, kind.LastType) << kind.Name;
    for (int type = kind.FirstType; type <= kind.LastType; ++type) {
      bool listed = false;
      for (const TypeCase& c : Types)
        listed |= c.hubType == type && std::string(c.kind) == kind.Name;
      EXPECT_TRUE(listed) << kind.Name << " type " << type;
    }
  }
}

// Every field a row names is a field of the layout table.
TEST(KindRows, NameOnlyFieldsOfTheLayoutTable) {
  for (const ImageKind& kind : Kinds) {
    for (FieldSet set : {kind.ChoiceReads, kind.ReportReads.Entry1, kind.ReportReads.Other,
                         kind.ReportReads.Entry3}) {
      for (Field field : FieldsIn(set)) {
        ASSERT_LT(static_cast<size_t>(field), FieldCount) << kind.Name;
        EXPECT_EQ(field, Layout[static_cast<size_t>(field)].id) << kind.Name;
      }
    }
  }
}

// The members of a row agree with one another: a test that gives its row's
// one type takes one type; a row of a 5A3C hub takes the image as it is; a
// kind the report passes over has no report type and reads nothing for it.
TEST(KindRows, MembersAgree) {
  for (const ImageKind& kind : Kinds) {
    if (kind.Test != KindTest::Variant) {
      EXPECT_EQ(kind.FirstType, kind.LastType) << kind.Name;
    }
    if (kind.Candidacy == Candidate::TargetOrHubType) {
      EXPECT_EQ(kind.FirstType, kind.LastType) << kind.Name;
    }
    if (kind.Candidacy == Candidate::HubIsTarget) {
      EXPECT_EQ(0, kind.Header) << kind.Name;
      EXPECT_EQ(KindTest::None, kind.Test) << kind.Name;
      EXPECT_EQ(0u, kind.ChoiceReads) << kind.Name;
    }
    EXPECT_NE(CompareRule::Module, kind.Compare) << kind.Name;
    EXPECT_EQ(kind.Report == ReportRead::None, kind.ReportType == 0) << kind.Name;
    if (kind.Report == ReportRead::None) {
      EXPECT_EQ(0u, EveryReport(kind)) << kind.Name;
    }
  }
}

// The variant table gives each type of the variant kind's row once, and no
// other type.
TEST(KindRows, TheVariantTableHasEachTypeOfItsKindOnce) {
  for (const ImageKind& kind : Kinds) {
    if (kind.Test != KindTest::Variant) continue;
    for (int type = 0; type <= 255; ++type) {
      int rows = 0;
      for (const Variant& v : Variants)
        rows += v.HubType == type;
      bool built = type >= kind.FirstType && type <= kind.LastType;
      EXPECT_EQ(built ? 1 : 0, rows) << kind.Name << " hub type " << type;
    }
  }
}

// --- docs/images.md's kind table and variant table ---

std::string FieldList(FieldSet set) {
  std::string text;
  for (Field field : FieldsIn(set))
    text += (text.empty() ? "`" : ", `") + std::string(FieldOf(field).name) + "`";
  return text.empty() ? "none" : text;
}

std::string TypesText(const ImageKind& kind) {
  std::string text = std::to_string(kind.FirstType);
  if (kind.LastType != kind.FirstType) text += " to " + std::to_string(kind.LastType);
  return text;
}

std::string CandidateText(const ImageKind& kind) {
  switch (kind.Candidacy) {
  case Candidate::HubIsTarget:
    return std::string("the hub is ") + kind.Name;
  case Candidate::TargetHeader:
    return "`TarHeader` is " + Hex4(kind.Header);
  case Candidate::TargetOrHubType:
    return "`TarHeader` is " + Hex4(kind.Header) + " or the hub's type is " + TypesText(kind);
  }
  return "?";
}

std::string TestText(KindTest test) {
  switch (test) {
  case KindTest::None:
    return "always";
  case KindTest::Variant:
    return "the variant table gives a type";
  case KindTest::Marker:
    return "`BinVer1` or `BinVer2` is " + Hex4(Marker0507);
  case KindTest::PdFit:
    return "the PD value fits the hub";
  }
  return "?";
}

std::string ReportText(ReportRead report) {
  switch (report) {
  case ReportRead::None:
    return "not reported";
  case ReportRead::Signed0D12:
    return "`ReportVersion0D12` plus bits 6-4 of byte 2, when `W2` is " + Hex4(Sig459A) + " or " +
           Hex4(Sig459B);
  case ReportRead::Word0507:
    return "`Report0507Entry1` (entry 1), `Report0507Entry3` (entry 3), else "
           "`Report0507Other`; plus bits 6-4 of byte 2";
  case ReportRead::Zero:
    return "0";
  case ReportRead::DataSide:
    return "the data-side version (below)";
  }
  return "?";
}

// The line of docs/images.md's kind table that shows the row.
std::string DocLine(const ImageKind& kind) {
  std::string header = kind.Candidacy == Candidate::HubIsTarget ? "= `TarHeader`" : kind.Name;
  std::string type = kind.ReportType ? std::to_string(kind.ReportType) : "none";
  return "| " + header + " | " + TypesText(kind) + " | " + CandidateText(kind) + " | " +
         TestText(kind.Test) + " | " + FieldList(kind.ChoiceReads) + " | `" +
         CompareRuleName(kind.Compare) + "` | " + type + " | " + ReportText(kind.Report) + " | " +
         FieldList(EveryReport(kind)) + " |";
}

const char* const TableHead =
    "| header word | built for hub type | a candidate when | taken when | the choice reads | "
    "comparison | /fwb type | /fwb version | /fwb reads |";

const char* const VariantHead =
    "| hub type | byte 2 bit 7 | 459 signature | byte 2 bit 3 | byte 2 bit 2 |";

std::string BitText(Bit bit, const char* set, const char* clear) {
  switch (bit) {
  case Bit::Any:
    return "any";
  case Bit::Set:
    return set;
  case Bit::Clear:
    return clear;
  }
  return "?";
}

std::string VariantLine(const Variant& v) {
  return "| " + std::to_string(v.HubType) + " | " + BitText(v.Option7, "set", "clear") + " | " +
         BitText(v.Signature, "yes", "no") + " | " + BitText(v.Option3, "set", "clear") + " | " +
         BitText(v.Option2, "set", "clear") + " |";
}

// The lines of the table under head, up to the first line that is none.
std::vector<std::string> DocTable(const std::string& doc, const char* head) {
  std::vector<std::string> lines;
  size_t at = doc.find(std::string(head) + "\n");
  if (at == std::string::npos) return lines;
  at = doc.find('\n', doc.find('\n', at) + 1); // past the head and its rule line
  while (at != std::string::npos && at + 1 < doc.size() && doc[at + 1] == '|') {
    size_t end = doc.find('\n', at + 1);
    lines.push_back(doc.substr(at + 1, end - at - 1));
    at = end;
  }
  return lines;
}

TEST(KindDocs, TheKindTableShowsEveryRowInOrder) {
  std::string doc = testfiles::ReadBytes(updatestations::SourceDir() + "/docs/images.md");
  ASSERT_NE(std::string::npos, doc.find(TableHead)) << "docs/images.md has no kind table";
  std::vector<std::string> expected;
  for (const ImageKind& kind : Kinds)
    expected.push_back(DocLine(kind));
  EXPECT_EQ(expected, DocTable(doc, TableHead));
}

TEST(KindDocs, TheVariantTableShowsEveryVariantInOrder) {
  std::string doc = testfiles::ReadBytes(updatestations::SourceDir() + "/docs/images.md");
  ASSERT_NE(std::string::npos, doc.find(VariantHead)) << "docs/images.md has no variant table";
  std::vector<std::string> expected;
  for (const Variant& v : Variants)
    expected.push_back(VariantLine(v));
  EXPECT_EQ(expected, DocTable(doc, VariantHead));
}

} // namespace
