// Where DoUpdateFW colours its console text: standard output on a
// pseudo-terminal, where the console attributes show as escape codes, each
// read back as <attribute>.
#include <gtest/gtest.h>

#include "tests/support/stage/Terminal.h"

#include <cstdio>
#include <functional>
#include <string>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

using fwtest::BenchHub;
using imagebuilder::Image;
using nlohmann::json;

namespace {

constexpr uint16_t QZ = 0x5A3C;

const std::string BannerMarked = "Please wait while FW is updated...\n"
                                 "<E0>---------------------------------------------------\n"
                                 "|  DO NOT DISCONNECT THE AC ADAPTER OR USB CABLE  |\n"
                                 "---------------------------------------------------\n<07>";

class Colours : public fwtest::FirmwareTest {
protected:
  std::string RunOnTerminal() {
    std::string written;
    if (!stagetest::ConsoleOnTerminal([&] { status = DoUpdateFW(ctx); }, written))
      return "<no terminal>";
    return written;
  }
  int32_t status = -1;
};

// Hub 3 skips its image, hub 2 is at the level of its image, hub 1 is
// written and fails: the skip line comes after the reset, the warning alone
// is red, and there is no closing message.
TEST_F(Colours, OutcomesOfEachKind) {
  AddTarget(QZ, 0x0601, 0x0531);
  AddTarget(QZ, 0x0602, 0x0D12);
  ctx.AppSettings.FWCompare = 1;
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}, {1, 2, "x.bin"}});
  PutImage("A.BIN", Image(16).Header(0x0D12).Version0D12(0x0200, false));
  PutImage("B.BIN", Image(16).Header(0x0531));
  json failing = BenchHub(QZ, 0x0602, 0x0100, 3);
  failing["updateResult"] = 0x12;
  Enumerate({{"hubs",
              {failing, BenchHub(QZ, 0x0601, 0x0100, 10, 1, 1),
               BenchHub(QZ, 0x0601, 0x0100, 10, 1, 2)}}});

  std::string console = RunOnTerminal();
  if (console == "<no terminal>") GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(1, status);
  EXPECT_EQ("<2F><07>Device(3) Skip x.bin to Update FW\n"
            "<2F>Device(2) firmware version is at the same level. Update is unnecessary.\n\n<07>" +
                BannerMarked +
                "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                "<0C> => Warning!!! Upgrade FW Failed Write_ERROR!!!\n\a\a\a<07>",
            console);
}

TEST_F(Colours, NewerHubAndClosingSuccess) {
  AddTarget(QZ, 0x0601, 0x0531);
  AddTarget(QZ, 0x0457, 0x0D12);
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0D12));
  PutImage("B.BIN", Image(16).Header(0x0531));
  Enumerate({{"hubs", {BenchHub(QZ, 0x0457, 0x9013, 1), BenchHub(QZ, 0x0601, 0x0100, 9, 1, 1)}}});

  // FWCompare off: both are written; the closing message is black on green.
  std::string console = RunOnTerminal();
  if (console == "<no terminal>") GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(0, status);
  EXPECT_EQ(BannerMarked + "Device(2) Update .\\Binfile\\\\B.BIN In Progress...\n"
                           "Device(2): Update FW => SUCCESS\n"
                           "Device(1) Update .\\Binfile\\\\A.BIN In Progress...\n"
                           "Device(1): Update FW => SUCCESS\n"
                           "<20>\nFirmware Update Completely\n"
                           "Please Power-Cycle your device for the update to take effect!\n\n<07>",
            console);

  // FWCompare on: the type-1 hub is newer, in white on green like the
  // same-level message.
  ctx.AppSettings.FWCompare = 1;
  console = RunOnTerminal();
  EXPECT_EQ(0, status);
  EXPECT_EQ(
      0u, console.find(
              "<2F>Device(2) firmware version is at the same level. Update is unnecessary.\n\n<07>"
              "<2F>Device(1) firmware version is newer. Update is unnecessary.\n\n<07>"
              "<20>\nFirmware Update Completely\n"))
      << console;
}

} // namespace
