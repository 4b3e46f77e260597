// Where DoUpdateFW colours its console text: standard output on a
// pseudo-terminal, where the console attributes show as escape codes, each
// read back as <attribute>.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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

// The escape codes of the attributes that the update uses.
struct Escape {
  const char* code;
  const char* mark;
};
constexpr Escape Escapes[] = {
    {"\x1b[0m", "<07>"},       {"\x1b[0;97;42m", "<2F>"}, {"\x1b[0;30;103m", "<E0>"},
    {"\x1b[0;91;40m", "<0C>"}, {"\x1b[0;30;42m", "<20>"},
};

// The escape codes of known attributes become their marks; anything else is
// kept as written.
std::string Marked(const std::string& raw) {
  std::string out;
  for (size_t at = 0; at < raw.size();) {
    bool matched = false;
    for (const Escape& e : Escapes) {
      std::string code(e.code);
      if (raw.compare(at, code.size(), code) == 0) {
        out += e.mark;
        at += code.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += raw[at++];
  }
  return out;
}

// Runs fn with standard output on a raw pseudo-terminal; false when the host
// has none.
bool OnTerminal(const std::function<void()>& fn, std::string& written) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  termios raw;
  if (tcgetattr(slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  fn();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  written.clear();
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<size_t>(n));
  close(master);
  return true;
}

const std::string BannerMarked = "Please wait while FW is updated...\n"
                                 "<E0>---------------------------------------------------\n"
                                 "|  DO NOT DISCONNECT THE AC ADAPTER OR USB CABLE  |\n"
                                 "---------------------------------------------------\n<07>";

class Colours : public fwtest::FirmwareTest {
protected:
  std::string RunOnTerminal() {
    std::string written;
    if (!OnTerminal([&] { status = DoUpdateFW(ctx); }, written)) return "<no terminal>";
    return Marked(written);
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
