// Console colours, clear screen and the pause prompt: escape codes only on a
// terminal, one byte of standard input for the pause, none at its end.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "PlatformFixture.h"
#include "platform/Platform.h"
#include "tests/support/stage/Terminal.h"

namespace {

using platformtest::StdoutToPipe;
using stagetest::StdoutToTerminal;

void ColouredMessage(uint16_t attribute) {
  void* console = platform::StdOutHandle();
  platform::SetTextAttribute(console, attribute);
  std::printf("Update FW Success!!\n");
  platform::SetTextAttribute(console, 0x07);
}

TEST(Console, PipeGetsTextWithoutEscapeCodes) {
  for (uint16_t attribute :
       {uint16_t{0x0C}, uint16_t{0x2F}, uint16_t{0xE0}, uint16_t{0x20}, uint16_t{0x07}}) {
    EXPECT_EQ(StdoutToPipe([&] { ColouredMessage(attribute); }), "Update FW Success!!\n")
        << attribute;
  }
  EXPECT_EQ(StdoutToPipe([] {
              std::printf("before ");
              platform::ClearScreen();
              std::printf("after");
            }),
            "before after");
}

TEST(Console, TerminalGetsAnsiColours) {
  struct Case {
    uint16_t attribute;
    const char* escape;
  } cases[] = {
      {0x07, "\x1b[0m"},        // the reset after each coloured message
      {0x0C, "\x1b[0;91;40m"},  // bright red on black: errors
      {0x2F, "\x1b[0;97;42m"},  // bright white on green: no update needed
      {0xE0, "\x1b[0;30;103m"}, // black on bright yellow: the warning banner
      {0x20, "\x1b[0;30;42m"},  // black on green: success
      {0x19, "\x1b[0;94;44m"},  // Windows blue bit is ANSI blue, not red
      {0x4E, "\x1b[0;93;41m"},
  };
  for (const Case& c : cases) {
    std::string written;
    if (!StdoutToTerminal(
            [&] { platform::SetTextAttribute(platform::StdOutHandle(), c.attribute); }, written))
      GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(written, c.escape) << c.attribute;
  }
}

TEST(Console, TerminalIsCleared) {
  std::string written;
  if (!StdoutToTerminal([] { platform::ClearScreen(); }, written))
    GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(written, "\x1b[H\x1b[2J");
}

TEST(Console, TextBeforeColourChangeComesFirst) {
  std::string written;
  if (!StdoutToTerminal(
          [] {
            std::printf("plain ");
            platform::SetTextAttribute(platform::StdOutHandle(), 0x0C);
            std::printf("red");
            platform::SetTextAttribute(platform::StdOutHandle(), 0x07);
          },
          written))
    GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(written, "plain \x1b[0;91;40mred\x1b[0m");
}

constexpr const char* Prompt = "Press any key to continue . . . \n";

// The indicator of a long call: on a terminal the seconds count up in place
// and are erased before the next line; elsewhere nothing at all.
TEST(Console, ProgressOnATerminalCountsSecondsAndIsErasedBeforeTheNextLine) {
  std::string written;
  if (!StdoutToTerminal(
          [] {
            std::printf("Device(1) Update A.BIN In Progress...\n");
            platform::Progress* progress = platform::StartProgress();
            EXPECT_NE(progress, nullptr);
            usleep(2500 * 1000);
            platform::StopProgress(progress);
            std::printf("Device(1): Update FW => SUCCESS\n");
          },
          written))
    GTEST_SKIP() << "no pseudo-terminal here";
  int seconds = 0;
  EXPECT_EQ(stagetest::WithoutProgress(written, seconds),
            "Device(1) Update A.BIN In Progress...\nDevice(1): Update FW => SUCCESS\n")
      << written;
  EXPECT_GE(seconds, 1) << written;
  EXPECT_LE(seconds, 2) << written;
  // The first count stands where the next line will start.
  EXPECT_EQ(written.rfind("Device(1) Update A.BIN In Progress...\n\r  1 s", 0), 0u) << written;
}

TEST(Console, ProgressShorterThanASecondLeavesTheTerminalAlone) {
  std::string written;
  if (!StdoutToTerminal(
          [] {
            std::printf("a\n");
            platform::StopProgress(platform::StartProgress());
            std::printf("b\n");
          },
          written))
    GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(written, "a\nb\n");
}

TEST(Console, ProgressOnAPipePrintsNothing) {
  EXPECT_EQ(StdoutToPipe([] {
              std::printf("In Progress...\n");
              platform::Progress* progress = platform::StartProgress();
              EXPECT_EQ(progress, nullptr);
              usleep(1300 * 1000);
              platform::StopProgress(progress);
              std::printf("done\n");
            }),
            "In Progress...\ndone\n");
}

TEST(Console, PauseAtEndOfInputReturnsAtOnce) {
  std::string out;
  platformtest::WithStdinFrom("", [&] { out = StdoutToPipe([] { platform::Pause(); }); });
  EXPECT_EQ(out, Prompt);
}

TEST(Console, PauseWithClosedInputReturnsAtOnce) {
  std::string out;
  // The pipe exists before standard input closes, so it cannot take descriptor 0.
  out = StdoutToPipe([] { platformtest::WithStdinClosed([] { platform::Pause(); }); });
  EXPECT_EQ(out, Prompt);
}

TEST(Console, StartupReopensClosedStandardInputOnNullDevice) {
  int state = 0;
  ssize_t got = -2;
  platformtest::WithStdinClosed([&] {
    platform::Startup();
    state = fcntl(STDIN_FILENO, F_GETFD);
    char c;
    got = read(STDIN_FILENO, &c, 1);
    close(STDIN_FILENO);
  });
  EXPECT_NE(state, -1) << "descriptor 0 is open again";
  EXPECT_EQ(got, 0) << "and at end of file";
}

TEST(Console, PauseTakesOneByteOfInput) {
  std::string out;
  std::string rest;
  platformtest::WithStdinFrom("xy\n", [&] {
    out = StdoutToPipe([] { platform::Pause(); });
    char buf[8];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) rest.assign(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(out, Prompt);
  EXPECT_EQ(rest, "y\n");
}

TEST(Console, PauseOnTerminalTakesOneKeyWithoutEnter) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_EQ(write(master, "k", 1), 1); // a key, no line end
  std::string out;
  termios after{};
  platformtest::WithStdinFrom("", [&] {
    dup2(slave, STDIN_FILENO);
    alarm(10); // a pause that waits for a whole line would hang here
    out = StdoutToPipe([] { platform::Pause(); });
    alarm(0);
    tcgetattr(STDIN_FILENO, &after);
  });
  close(slave);
  close(master);
  EXPECT_EQ(out, Prompt);
  EXPECT_TRUE(after.c_lflag & ICANON) << "line mode is back after the pause";
  EXPECT_TRUE(after.c_lflag & ECHO);
}

} // namespace
