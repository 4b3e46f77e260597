// EnumDevices and GetEnumDevices through the simulated library: preparing
// the list, what is passed to the library, the count line and the listing,
// with the colours a terminal shows.
#include <gtest/gtest.h>

#include "HubFixture.h"
#include "hub/Hub.h"

using hubtest::BenchHub;
using nlohmann::json;

namespace {

// One hub and the texts expected for it. The same hub goes through both enumerations, which may
// show it differently, so there is a line for each.
struct ListingCase {
  const char* name;
  json hub;              // the single hub of the bench
  const char* enumLine;  // its listing line after EnumDevices
  const char* flashLine; // after GetEnumDevices (flash version = fwVer); none: as enumLine
  const char* label;     // HubListingLabel in the form of enumLine
};

// Leaves the flag field out of the record when flag is null; value is then unused.
json Hub(const char* pid, const char* ver, int type, const char* flag = nullptr, int value = 0) {
  json h = BenchHub("0x5A3C", pid, ver, type);
  if (flag) h[flag] = value;
  return h;
}

// For product ids 0457 and 0458 EnumDevices is expected to show the third hex digit of the
// version, a point, the fourth digit and the first: 1234 gives V3.41, 9013 gives V1.39. The second
// digit and the type label do not appear. For other ids the type picks the label. Type 11 goes by
// the two low bits of kt7746Value, so F3 counts as 3 and gives Q8_PD. Types 12 and 13 go by bit 0,
// so FE counts as 0 and gives Q5 or Data. Type 8 also shortens the wording to FW Ver.
const ListingCase ListingCases[] = {
    {"pid458_version_form", Hub("0x0458", "0x0050", 10), "V/PID = 5A3C/0458, FW Version = V5.00\n",
     "V/PID = 5A3C/0458, FW Version = 0050\n", ""},
    {"pid457_version_form_ignores_type", Hub("0x0457", "0x1234", 11, "kt7746Value", 3),
     "V/PID = 5A3C/0457, FW Version = V3.41\n", "V/PID = 5A3C/0457, (Q8_PD), FW Version = 1234\n",
     ""},
    {"pid457_type8", Hub("0x0457", "0x9013", 8), "V/PID = 5A3C/0457, FW Version = V1.39\n",
     "V/PID = 5A3C/0457, (B3), FW Ver = 9013\n", ""},
    {"other_pid_plain", Hub("0x0601", "0x0050", 10), "V/PID = 5A3C/0601, FW Version = 0050\n",
     nullptr, ""},
    {"type8_b3", Hub("0x0601", "0x0050", 8), "V/PID = 5A3C/0601, (B3), FW Ver = 0050\n", nullptr,
     "(B3)"},
    {"type11_q7_data", Hub("0x0601", "0x0050", 11, "kt7746Value", 0),
     "V/PID = 5A3C/0601, (Q7_Data), FW Version = 0050\n", nullptr, "(Q7_Data)"},
    {"type11_q8_data", Hub("0x0601", "0x0050", 11, "kt7746Value", 1),
     "V/PID = 5A3C/0601, (Q8_Data), FW Version = 0050\n", nullptr, "(Q8_Data)"},
    {"type11_q7_pd", Hub("0x0601", "0x0050", 11, "kt7746Value", 2),
     "V/PID = 5A3C/0601, (Q7_PD), FW Version = 0050\n", nullptr, "(Q7_PD)"},
    {"type11_q8_pd_high_bits_ignored", Hub("0x0601", "0x0050", 11, "kt7746Value", 0xF3),
     "V/PID = 5A3C/0601, (Q8_PD), FW Version = 0050\n", nullptr, "(Q8_PD)"},
    {"type12_q7", Hub("0x0601", "0x0050", 12, "hubIsQ7", 1),
     "V/PID = 5A3C/0601, (Q7), FW Version = 0050\n", nullptr, "(Q7)"},
    {"type12_only_bit0_counts", Hub("0x0601", "0x0050", 12, "hubIsQ7", 0xFE),
     "V/PID = 5A3C/0601, (Q5), FW Version = 0050\n", nullptr, "(Q5)"},
    {"type13_pd", Hub("0x0601", "0xABCD", 13, "hubIsPD", 0x81),
     "V/PID = 5A3C/0601, (PD), FW Version = ABCD\n", nullptr, "(PD)"},
    {"type13_only_bit0_counts", Hub("0x0601", "0x0050", 13, "hubIsPD", 0xFE),
     "V/PID = 5A3C/0601, (Data), FW Version = 0050\n", nullptr, "(Data)"},
};

// One listing stage on a bench: what it returned and what it printed, marked
// (compare with Shown).
struct Listed {
  bool ok;
  std::string console;
};

class ListingTest : public hubtest::HubStageTest {
protected:
  // The bench has to be written before the stage runs, since the stage reads it through the
  // library, and the capture has to start before the first output. Both enumerations have this
  // signature, so either can be passed.
  Listed List(bool (*stage)(HubContext&), const json& bench) {
    SetBench(bench);
    CaptureConsole();
    bool ok = stage(ctx);
    return {ok, MarkedConsole()};
  }
};

class Listing : public ListingTest, public testing::WithParamInterface<ListingCase> {};

// Holds no port, because the listing leaves it out for the first hub.
const std::string OneHubAtTheRoot = "1 device found:\n(1)Device, Depth = 0, ";

TEST_P(Listing, EnumDevicesShowsTheVersionFormForTheTwoProductIds) {
  Listed listed = List(EnumDevices, {{"hubs", {GetParam().hub}}});
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.console, OneHubAtTheRoot + GetParam().enumLine);
  // With true the label is empty for 0457 even with types 8 and 11, which agrees with the version
  // form in enumLine.
  EXPECT_EQ(HubListingLabel(ctx.HubInfoList.Hubs[0], true), GetParam().label);
}

TEST_P(Listing, GetEnumDevicesLabelsEveryHubByType) {
  const ListingCase& c = GetParam();
  Listed listed = List(GetEnumDevices, {{"hubs", {c.hub}}});
  EXPECT_TRUE(listed.ok);
  // A null flashLine means that both stages print the same line. Ids 0457 and 0458 need their own,
  // since the flash listing shows the plain four digits and, for types 8 and 11, the label.
  EXPECT_EQ(listed.console, OneHubAtTheRoot + (c.flashLine ? c.flashLine : c.enumLine));
}

// GoogleTest builds the test names from these, so a case name must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hubs, Listing, testing::ValuesIn(ListingCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

using Enumeration = ListingTest;

// Between them the three hubs cover the version form, a type label with its flag unset and the B3
// wording. The second has type 12 without hubIsQ7, which is listed as Q5.
json ThreeHubs() {
  json a = BenchHub("0x5A3C", "0x0458", "0x0050", 1);
  json b = BenchHub("0x5A3C", "0x0601", "0x0102", 12);
  b["port"] = 3;
  b["depth"] = 1;
  json c = BenchHub("0x1A2B", "0x0C0D", "0x0E0F", 8);
  c["port"] = 12;
  c["depth"] = 2;
  // The inner braces become a JSON array because their elements are objects; a list of pairs that
  // start with a string would become an object.
  return {{"hubs", {a, b, c}}};
}

TEST_F(Enumeration, ListsEveryHubWithPortsAfterTheFirst) {
  Listed listed = List(EnumDevices, ThreeHubs());
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.console,
            "3 devices found:\n"
            "(1)Device, Depth = 0, V/PID = 5A3C/0458, FW Version = V5.00\n"
            "(2)Device, Depth = 1, Port = 3, V/PID = 5A3C/0601, (Q5), FW Version = 0102\n"
            "(3)Device, Depth = 2, Port = 12, V/PID = 1A2B/0C0D, (B3), FW Ver = 0E0F\n");
  EXPECT_EQ(ctx.HubInfoList.HubCount, 3);
}

TEST_F(Enumeration, FirstHubShowsNoPortEvenWhenItHasOne) {
  json hub = BenchHub("0x5A3C", "0x0601", "0x0001");
  // The bench does give a port, so its absence from the line comes from the place in the list and
  // not from the value.
  hub["port"] = 4;
  hub["depth"] = 2;
  Listed listed = List(EnumDevices, {{"hubs", {hub}}});
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.console,
            "1 device found:\n(1)Device, Depth = 2, V/PID = 5A3C/0601, FW Version = 0001\n");
}

TEST_F(Enumeration, NoHubIsReportedAndFails) {
  // Both stages have to give the same text, result and count; the trace names the one that did
  // not.
  for (bool flash : {false, true}) {
    SCOPED_TRACE(flash ? "GetEnumDevices" : "EnumDevices");
    Listed listed = List(flash ? GetEnumDevices : EnumDevices, {{"hubs", json::array()}});
    EXPECT_FALSE(listed.ok);
    EXPECT_EQ(listed.console, Shown("<0C>!!!No device found!\n<07>"));
    EXPECT_EQ(ctx.HubInfoList.HubCount, 0);
  }
}

TEST_F(Enumeration, PassesTheListAndTheTargetTableToTheLibrary) {
  ctx.TargetIdTable.TargetIdCount = 2;
  // Two filled entries with different bytes, so a table passed on incompletely or in another order
  // would change the journal.
  ctx.TargetIdTable.Entries[0] = {0x5A3C0457, 0x1234, 2};
  ctx.TargetIdTable.Entries[1] = {0xAB12CD34, 0xBEEF, 3};
  SetBench(ThreeHubs());
  CaptureConsole();
  EnumDevices(ctx);
  GetEnumDevices(ctx);
  (void)Console();

  std::vector<json> calls = Journal();
  // One call from each stage, in the order they ran. The mode belongs to the first call alone.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["call"], "QZ_EnumHubInfo");
  EXPECT_EQ(calls[0]["mode"], 1);
  EXPECT_EQ(calls[0]["targets"], hubtest::TableHex(ctx.TargetIdTable));
  EXPECT_EQ(calls[1]["call"], "QZ_EnumHubFWInfo");
  EXPECT_FALSE(calls[1].contains("mode"));
  EXPECT_EQ(calls[1]["targets"], hubtest::TableHex(ctx.TargetIdTable));
  // Sixteen digits are the first 8 bytes: the count 02, then the first entry as 57 04 3c 5a, 34 12
  // and 02, low byte first and with no gap after the count.
  EXPECT_EQ(calls[0]["targets"].get<std::string>().substr(0, 16), "0257043c5a341202");
}

TEST_F(Enumeration, GetEnumDevicesReadsTheFlashVersion) {
  json hub = BenchHub("0x5A3C", "0x0601", "0x0102");
  // Differs from fwVer, so the listing shows which of the two versions was read.
  hub["flashVer"] = "0x0777";
  EXPECT_EQ(List(GetEnumDevices, {{"hubs", {hub}}}).console,
            "1 device found:\n(1)Device, Depth = 0, V/PID = 5A3C/0601, FW Version = 0777\n");
  // The flash version is also what the record keeps. Unary plus makes an int value of the field,
  // so the macro binds its reference to a temporary and not to the field itself.
  EXPECT_EQ(+ctx.HubInfoList.Hubs[0].FWVer, 0x0777);
}

TEST_F(Enumeration, PreparesDepthAndTailFlagOfAllRecordsOnly) {
  // Non-zero values in all records, so that a cleared field and an untouched one can be told apart
  // afterwards.
  for (HubInfo& hub : ctx.HubInfoList.Hubs) {
    hub.Depth = 7;
    hub.TailFlag = 9;
    hub.Port = 5;
    hub.FWVer = 0x1111;
  }
  SetBench({{"hubs", {BenchHub("0x5A3C", "0x0601", "0x0102")}}});
  CaptureConsole();
  EnumDevices(ctx);
  (void)Console();
  // Record 0 is left out because the library fills it with the hub of the bench. The others keep
  // their old Port and FWVer, so a record beyond the count can hold values from before the
  // enumeration.
  for (int i = 1; i < MaxHubs; ++i) {
    const HubInfo& hub = ctx.HubInfoList.Hubs[i];
    EXPECT_EQ(hub.Depth, 0) << i;
    EXPECT_EQ(hub.TailFlag, 0) << i;
    EXPECT_EQ(hub.Port, 5) << i;
    EXPECT_EQ(+hub.FWVer, 0x1111) << i;
  }
}

TEST_F(Enumeration, PrepareHubListTouchesNothingElse) {
  HubInfoList list{};
  auto* bytes = reinterpret_cast<uint8_t*>(&list);
  // Neighbouring bytes get different values, 1, 8, 15 and so on, so a write to the wrong place
  // shows.
  for (size_t i = 0; i < sizeof list; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  HubInfoList before = list;
  PrepareHubList(list);
  const auto* old = reinterpret_cast<const uint8_t*>(&before);
  for (size_t i = 0; i < sizeof list; ++i) {
    // Byte 0 is the hub count and the records start at byte 1, so i - 1 modulo the record size is
    // the offset within a record. For i = 0 the subtraction wraps round, and the condition i >= 1
    // discards that result. One offset per field is enough as long as Depth and TailFlag are
    // single bytes.
    size_t within = (i - 1) % sizeof(HubInfo);
    bool cleared =
        i >= 1 && (within == offsetof(HubInfo, Depth) || within == offsetof(HubInfo, TailFlag));
    EXPECT_EQ(bytes[i], cleared ? 0 : old[i]) << "byte " << i;
  }
}

// A library that reports more hubs than the list holds: the count is cut to
// 32, said so on the console and in the log, and the listing ends at hub 32.
TEST_F(Enumeration, HubCountAboveTheListIsCutTo32) {
  // The bench holds a real 33rd hub, so a listing that ran on past the limit would have something
  // to show.
  json hubs = json::array();
  for (int i = 0; i < 33; ++i)
    hubs.push_back(BenchHub("0x5A3C", "0x0601", "0x0100"));
  for (bool flash : {false, true}) {
    SCOPED_TRACE(flash ? "GetEnumDevices" : "EnumDevices");
    Listed listed = List(flash ? GetEnumDevices : EnumDevices, {{"hubCount", 40}, {"hubs", hubs}});
    EXPECT_TRUE(listed.ok);
    const std::string& out = listed.console;
    EXPECT_EQ(ctx.HubInfoList.HubCount, MaxHubs);
    EXPECT_EQ(out.rfind(Shown("<0C>!!!Error 40 devices reported, only the first 32 are used!\n<07>"
                              "32 devices found:\n"),
                        0),
              0u)
        << out;
    // The hub at the limit must still be listed. Its port shows as 0 because the bench gives none.
    EXPECT_NE(out.find("\n(32)Device, Depth = 0, Port = 0, V/PID = 5A3C/0601, FW Version = 0100\n"),
              std::string::npos);
    EXPECT_EQ(out.find("(33)"), std::string::npos);
  }
  EXPECT_NE(DebugLog().find("HubCount 40 is above 32, only the first 32 hubs are used\r\n"),
            std::string::npos);
}

TEST_F(Enumeration, HubCountOf32IsNotReportedAsTooMany) {
  // The limit itself is valid: at exactly 32 hubs no notice appears.
  json hubs = json::array();
  for (int i = 0; i < 32; ++i)
    hubs.push_back(BenchHub("0x5A3C", "0x0601", "0x0100"));
  Listed listed = List(EnumDevices, {{"hubs", hubs}});
  EXPECT_TRUE(listed.ok);
  const std::string& out = listed.console;
  EXPECT_EQ(out.rfind("32 devices found:\n", 0), 0u) << out.substr(0, 200);
  EXPECT_EQ(out.find("!!!"), std::string::npos);
}

TEST_F(Enumeration, DebugLinesNameTheStage) {
  SetBench({{"hubs", {BenchHub("0x5A3C", "0x0601", "0x0102")}}});
  CaptureConsole();
  EnumDevices(ctx);
  GetEnumDevices(ctx);
  (void)Console();
  // The whole log is compared, so a normal run adds no line beyond the name of the stage. Both
  // stages carry the number 1.3.
  EXPECT_EQ(DebugLog(), "1.3 EnumDevices()\r\n1.3 GetEnumDevices()\r\n");
}

} // namespace
