// GetBinFile's target lookup, wanted name, skip name and folder scan.
#include <gtest/gtest.h>

#include <string>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"
#include "tests/support/TestFiles.h"

using fwtest::Crlf;
using fwtest::MakeHub;
using imagebuilder::Image;

namespace {

using enum BinFileStatus;

constexpr uint16_t QZ = 0x5A3C;
constexpr uint16_t Pid = 0x0601;

Image Kind(uint16_t header) { return Image(16).Header(header); }

class Scan : public fwtest::FirmwareTest {
protected:
  // A type-10 hub whose images are 0x0531.
  HubInfo hub = MakeHub(QZ, Pid, 0x0100, 10);
  char path[ImagePathSize] = {};

  void SetUp() override {
    FirmwareTest::SetUp();
    AddTarget(QZ, Pid, 0x0531);
  }

  size_t Count(const std::string& text) const { return testfiles::Count(DebugLog(), text); }
};

TEST_F(Scan, HubOutsideTheTargetsIsNotSupported) {
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Kind(0x0531));
  CaptureConsole();
  // 0x1234/0xABCD has no target entry, so the call gives up before it looks at the folder. A.BIN
  // lies there to show it: the whole log is the heading, with no "Check FW" line.
  EXPECT_EQ(NotFound, GetBinFile(ctx, MakeHub(0x1234, 0xABCD, 0, 10), path));
  EXPECT_EQ("This Firmware update tool does not support this HUB_Vid[1234]_Pid[ABCD]\n"
            "Please add this HUB info to SpiFlash.ini file\n",
            Console());
  EXPECT_EQ(Crlf("2.1 GetBinFile()\n"), DebugLog());
}

TEST_F(Scan, FirstTargetEntryOfTheKeyGivesTarHeader) {
  AddTarget(QZ, Pid, 0x0538); // second entry for the same hub
  SetChain({{0, 0, ""}});
  // The image carries the second entry's header. If the lookup took the last match, or tried both,
  // the image would be accepted; the log pins the comparison as 0531 against 0538.
  PutImage("A.BIN", Kind(0x0538));
  EXPECT_EQ(NotFound, GetBinFile(ctx, MakeHub(QZ, Pid, 0, 0), path));
  EXPECT_NE(std::string::npos, DebugLog().find("TarHeader: 0531, FWHeader: 0538"));
}

TEST_F(Scan, OnlyTheCountedTargetEntriesAreSearched) {
  AddTarget(0x1111, 0x2222, 0x0531);
  // SetUp's entry comes first and the one just added second, so a count of 1 puts the matching
  // entry out of reach and the hub counts as unsupported.
  ctx.TargetIdTable.TargetIdCount = 1;
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Kind(0x0531));
  CaptureConsole();
  EXPECT_EQ(NotFound, GetBinFile(ctx, MakeHub(0x1111, 0x2222, 0, 10), path));
  EXPECT_NE(std::string::npos, Console().find("HUB_Vid[1111]_Pid[2222]"));
}

TEST_F(Scan, SkipNameLeavesTheFolderAlone) {
  // With the folder gone, a search would print the error line that MissingFolderIsASearchError
  // expects. The empty console shows that the skip is decided before a search starts.
  RemoveBinfile();
  SetChain({{0, 0, "x.bin"}});
  CaptureConsole();
  EXPECT_EQ(SkipImage, GetBinFile(ctx, hub, path));
  EXPECT_EQ("", Console());
  EXPECT_EQ(Crlf("2.1 GetBinFile()\nSkip this FW: x.bin\n"), DebugLog());
  EXPECT_STREQ("", path);
}

TEST_F(Scan, SkipNameIsComparedByteForByte) {
  // Two entries, because with a chain of one the scan does not go by the wanted name. Both names
  // differ from the skip name x.bin by case alone, so they are looked for as ordinary files.
  SetChain({{0, 0, "X.bin"}, {1, 1, "x.BIN"}});
  PutImage("A.BIN", Kind(0x0531));
  EXPECT_EQ(NotFound, GetBinFile(ctx, hub, path)); // X.bin is examined and missing
  EXPECT_NE(std::string::npos, DebugLog().find("***Fail to fopen bin File: .\\Binfile\\\\X.bin"));
  EXPECT_EQ(NotFound, GetBinFile(ctx, MakeHub(QZ, Pid, 0, 10, 1, 1), path));
}

TEST_F(Scan, OneHubTakesTheFirstAcceptedImageInListingOrder) {
  SetChain({{0, 0, "C.BIN"}});
  PutImage("A.BIN", Kind(0x0553));
  // Listing order ignores case here: A, b, C. In byte order C.BIN would come before b.BIN and
  // would be the image returned.
  PutImage("b.BIN", Kind(0x0531));
  PutImage("C.BIN", Kind(0x0531));
  PutImage("D.TXT", Kind(0x0531));
  EXPECT_EQ(Found, GetBinFile(ctx, hub, path));
  EXPECT_STREQ(".\\Binfile\\\\b.BIN", path);
  EXPECT_EQ(1u, Count("Check FW: A.BIN"));
  EXPECT_EQ(0u, Count("Check FW: C.BIN"));
}

TEST_F(Scan, NoAcceptedImageIsNotFound) {
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Kind(0x0553));
  PutImage("B.BIN", Kind(0x0538));
  EXPECT_EQ(NotFound, GetBinFile(ctx, hub, path));
  EXPECT_STREQ("", path);
  EXPECT_EQ(1u, Count("Check FW: B.BIN"));
}

TEST_F(Scan, CandidateThatCannotBeOpenedEndsTheScan) {
  SetChain({{0, 0, ""}});
  PutImage("A.BIN", Kind(0x0553));
  // The directory matches *.BIN and is listed, but cannot be opened as a file. Unlike a refused
  // image such as A.BIN, this stops the scan before the acceptable C.BIN.
  MakeDir("Binfile/B.BIN");
  PutImage("C.BIN", Kind(0x0531));
  EXPECT_EQ(NotFound, GetBinFile(ctx, hub, path));
  EXPECT_NE(std::string::npos,
            DebugLog().find(Crlf("***Fail to fopen bin File: .\\Binfile\\\\B.BIN\n")));
  EXPECT_EQ(0u, Count("Check FW: C.BIN"));
}

TEST_F(Scan, HubChainEntryByDepthAndPort) {
  // The entries are out of order, so a lookup by index would give wrong names. At depth 1 the port
  // decides between P3.BIN and P2.BIN.
  SetChain({{1, 3, "P3.BIN"}, {0, 0, "ROOT.BIN"}, {1, 2, "P2.BIN"}, {0, 0, "ROOT2.BIN"}});
  for (const char* name : {"P2.BIN", "P3.BIN", "ROOT.BIN", "ROOT2.BIN"})
    PutImage(name, Kind(0x0531));
  EXPECT_EQ(Found, GetBinFile(ctx, MakeHub(QZ, Pid, 0, 10, 1, 3), path));
  EXPECT_STREQ(".\\Binfile\\\\P3.BIN", path);
  EXPECT_EQ(Found, GetBinFile(ctx, MakeHub(QZ, Pid, 0, 10, 1, 2), path));
  EXPECT_STREQ(".\\Binfile\\\\P2.BIN", path);
  // Depth 0 takes the first entry at depth 0, whatever the hub's port.
  EXPECT_EQ(Found, GetBinFile(ctx, MakeHub(QZ, Pid, 0, 10, 0, 7), path));
  EXPECT_STREQ(".\\Binfile\\\\ROOT.BIN", path);
}

TEST_F(Scan, NoChainEntryForTheHub) {
  // Three entries are filled in but the count is 2, so a hub at depth 2, port 3 finds nothing,
  // although the third entry fits it exactly.
  SetChain({{0, 0, "A.BIN"}, {1, 2, "B.BIN"}, {2, 3, "C.BIN"}}, 2);
  PutImage("C.BIN", Kind(0x0531));
  char name[262];
  EXPECT_FALSE(GetWantedBinFile(ctx, MakeHub(QZ, Pid, 0, 10, 2, 3), name)); // beyond HUBNumber
  EXPECT_FALSE(GetWantedBinFile(ctx, MakeHub(QZ, Pid, 0, 10, 1, 3), name));
  ASSERT_TRUE(GetWantedBinFile(ctx, MakeHub(QZ, Pid, 0, 10, 1, 2), name));
  EXPECT_STREQ("B.BIN", name);
  CaptureConsole();
  EXPECT_EQ(NotFound, GetBinFile(ctx, MakeHub(QZ, Pid, 0, 10, 2, 3), path));
  EXPECT_EQ("Please Check [HUBModule] setting\n", Console());
}

TEST_F(Scan, WantedFileIsExaminedOncePerFolderEntry) {
  SetChain({{0, 0, "W.bin"}, {1, 1, "Z.BIN"}});
  PutImage("A.BIN", Kind(0x0531));
  PutImage("B.BIN", Kind(0x0531));
  PutImage("C.BIN", Kind(0x0531));
  PutImage("W.bin", Kind(0x0553));
  // The search matches *.BIN: A, B, C and W.bin (case does not count in the
  // match on this host) — four passes over the same refused file.
  EXPECT_EQ(NotFound, GetBinFile(ctx, hub, path));
  EXPECT_EQ(4u, Count("Check FW: W.bin\r\n"));
  EXPECT_EQ(0u, Count("Check FW: A.BIN"));
}

TEST_F(Scan, AcceptedWantedFileIsExaminedOnce) {
  // W.IMG does not match *.BIN, so A.BIN and B.BIN merely drive the loop. The first pass accepts
  // W.IMG and returns; a refused file would have been examined twice.
  SetChain({{0, 0, "W.IMG"}, {1, 1, "Z.BIN"}});
  PutImage("A.BIN", Kind(0x0553));
  PutImage("B.BIN", Kind(0x0553));
  PutImage("W.IMG", Kind(0x0531));
  EXPECT_EQ(Found, GetBinFile(ctx, hub, path));
  EXPECT_STREQ(".\\Binfile\\\\W.IMG", path);
  EXPECT_EQ(1u, Count("Check FW: W.IMG"));
}

TEST_F(Scan, WantedFileWithoutAnyBinInTheFolderIsASearchError) {
  // The wanted file would be accepted, but the passes are driven by *.BIN entries. There are none,
  // so the search fails before W.IMG is examined.
  SetChain({{0, 0, "W.IMG"}, {1, 1, "Z.BIN"}});
  PutImage("W.IMG", Kind(0x0531));
  CaptureConsole();
  EXPECT_EQ(NotFound, GetBinFile(ctx, hub, path));
  EXPECT_EQ("!!!Error searching directory: .\\Binfile\\*.BIN\n", Console());
}

TEST_F(Scan, MissingFolderIsASearchError) {
  RemoveBinfile();
  SetChain({{0, 0, ""}});
  CaptureConsole();
  EXPECT_EQ(NotFound, GetBinFile(ctx, hub, path));
  EXPECT_EQ("!!!Error searching directory: .\\Binfile\\*.BIN\n", Console());
}

TEST_F(Scan, ModuleModeExaminesTheWantedFile) {
  SetChain({{0, 0, "M.BIN"}});
  // Module mode makes the wanted name count even with one chain entry. A.BIN and M.BIN give two
  // passes, both over M.BIN, and the acceptable A.BIN stays unread.
  ctx.AppSettings.ModuleType = 1;
  PutImage("A.BIN", Kind(0x0531));
  PutImage("M.BIN", Kind(0x0553));
  EXPECT_EQ(NotFound, GetBinFile(ctx, hub, path));
  EXPECT_EQ(2u, Count("Check FW: M.BIN"));
  EXPECT_EQ(0u, Count("Check FW: A.BIN"));
}

TEST_F(Scan, NoHubNumberScansEveryImage) {
  SetChain({}, 0);
  PutImage("A.BIN", Kind(0x0531));
  EXPECT_EQ(Found, GetBinFile(ctx, hub, path));
  EXPECT_STREQ(".\\Binfile\\\\A.BIN", path);
}

// A name that would make the path longer than 259 characters is passed
// over like a refused image; the path buffer is never overrun.
TEST_F(Scan, OverlongFolderEntryIsPassedOver) {
  SetChain({{0, 0, ""}});
  std::string longName = std::string(245, 'A') + ".BIN"; // path of 260 characters
  PutImage(longName, Kind(0x0531));
  PutImage("B.BIN", Kind(0x0531));
  EXPECT_EQ(Found, GetBinFile(ctx, hub, path));
  EXPECT_STREQ(".\\Binfile\\\\B.BIN", path);
  EXPECT_EQ(1u, Count("***Skip bin File, path too long: " + longName + "\r\n"));
}

TEST_F(Scan, LongestFittingNameIsExamined) {
  SetChain({{0, 0, ""}});
  std::string name = std::string(244, 'A') + ".BIN"; // path of 259 characters
  PutImage(name, Kind(0x0531));
  EXPECT_EQ(Found, GetBinFile(ctx, hub, path));
  EXPECT_EQ(".\\Binfile\\\\" + name, std::string(path));
}

TEST_F(Scan, OverlongWantedNameIsNotFound) {
  // 11 + 250 + 4 = 265 characters, over the limit. The folder holds two *.BIN entries, so the skip
  // line is logged twice, and B.BIN is not tried in place of the wanted file.
  std::string longName = std::string(250, 'W') + ".BIN";
  SetChain({{0, 0, longName}, {1, 1, "Z.BIN"}});
  PutImage(longName, Kind(0x0531));
  PutImage("B.BIN", Kind(0x0531));
  EXPECT_EQ(NotFound, GetBinFile(ctx, hub, path));
  EXPECT_STREQ("", path);
  EXPECT_EQ(2u, Count("***Skip bin File, path too long: "));
}

} // namespace
