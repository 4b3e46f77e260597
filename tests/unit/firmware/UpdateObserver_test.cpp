// The update's observer: each hub's decision in the update's order, each
// write told before and after it, the mask at the end; the choices of the
// result pass are not told. (That the outputs stay those of the update
// without it, byte for byte, the end-to-end tests of the record show.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "firmware/Approval.h"
#include "firmware/Firmware.h"
#include "platform/Sha256.h"
#include "tests/support/TestFiles.h"

using imagebuilder::Image;

namespace {

const char* StatusName(BinFileStatus status) {
  switch (status) {
  case BinFileStatus::Found:
    return "found";
  case BinFileStatus::SameLevel:
    return "sameLevel";
  case BinFileStatus::HubNewer:
    return "newer";
  case BinFileStatus::SkipImage:
    return "skipImage";
  case BinFileStatus::NotFound:
  default:
    return "notFound";
  }
}

// Every call as one line of text, and how many choices it was told of.
class Told final : public UpdateObserver {
public:
  struct Outcomes final : ImageChoiceObserver {
    int count = 0;
    void Outcome(const ChoiceOutcome& /*outcome*/) override { ++count; }
  };
  ImageChoiceObserver& Choice() override { return outcomes; }
  void Decided(const HubContext& /*ctx*/, int index, ShareRole role, BinFileStatus status,
               const char* path, const ImageApproval* approval, bool refused) override {
    // Appended piece by piece: a const char* + std::string here is one of
    // GCC 12's -Wrestrict false positives at -O3.
    std::string line = "decided ";
    line.append(std::to_string(index));
    if (role == ShareRole::SkipLast)
      line.append(" skipLast");
    else
      line.append(" ").append(StatusName(status)).append(" ").append(path);
    if (approval) line.append(" ").append(ApprovalWords(*approval));
    if (refused) line.append(" refused");
    lines.push_back(line);
  }
  void Writing(const HubContext& /*ctx*/, int index, const char* path,
               uint8_t shareSPIType) override {
    lines.push_back("writing " + std::to_string(index) + " " + path + " share " +
                    std::to_string(shareSPIType));
  }
  void Written(int index, int32_t result, bool success) override {
    lines.push_back("written " + std::to_string(index) + " " + std::to_string(result) +
                    (success ? " success" : " failure"));
  }
  void Finished(uint32_t failureMask) override {
    lines.push_back("finished " + std::to_string(failureMask));
  }
  std::vector<std::string> lines;
  Outcomes outcomes;
};

class UpdateObserved : public fwtest::Type10Test {
protected:
  int32_t Run(UpdateObserver& observer) {
    ResultFileSink resultFile;
    CaptureConsole();
    int32_t status = DoUpdateFW(ctx, resultFile, approvals, observer);
    (void)Console(); // the capture ended; what the observer is told is the test's
    return status;
  }
  ApprovalList approvals; // none: every image is written as it is found
};

TEST_F(UpdateObserved, TellsEachDecisionAndEachWriteInTheUpdatesOrder) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}, {1, 2, "x.bin"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  PutImage("B.BIN", Image(16).Header(0x0531));
  Enumerate({{"hubs", {Hub10(), Hub10(1, 1, 0x12), Hub10(1, 2)}}});
  Told told;

  EXPECT_EQ(2, Run(told));
  std::vector<std::string> expected = {
      "decided 2 skipImage ",
      "decided 1 found .\\Binfile\\\\B.BIN",
      "writing 1 .\\Binfile\\\\B.BIN share 0",
      "written 1 18 failure",
      "decided 0 found .\\Binfile\\\\A.BIN",
      "writing 0 .\\Binfile\\\\A.BIN share 0",
      "written 0 0 success",
      "finished 2",
  };
  EXPECT_EQ(told.lines, expected);
  // The three choices of the update, none of the result pass's.
  EXPECT_EQ(told.outcomes.count, 3);
}

TEST_F(UpdateObserved, TellsTheShareRulesSkipAndTheSharedWrite) {
  ctx.AppSettings.SPIShareType = 1;
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  PutImage("B.BIN", Image(16).Header(0x0531));
  Enumerate({{"hubs", {Hub10(0, 0, 0x11), Hub10(1, 1)}}});
  Told told;

  EXPECT_EQ(3, Run(told));
  std::vector<std::string> expected = {
      "decided 1 skipLast",
      "decided 0 found .\\Binfile\\\\A.BIN",
      "writing 0 .\\Binfile\\\\A.BIN share 1",
      "written 0 17 failure",
      "finished 3",
  };
  EXPECT_EQ(told.lines, expected);
}

// With the station's list, each hub to be written is told with its image's
// judgement; one image not listed holds back every write, the approved
// image's too.
TEST_F(UpdateObserved, TellsEachImagesApprovalAndTheRefusal) {
  SetChain({{0, 0, "A.BIN"}, {1, 1, "B.BIN"}});
  PutImage("A.BIN", Image(16).Header(0x0531));
  PutImage("B.BIN", Image(32).Header(0x0531));
  Enumerate({{"hubs", {Hub10(), Hub10(1, 1)}}});
  // A list of A.BIN alone, with its hash.
  std::string bytes = testfiles::ReadBytes(PathOf("Binfile/A.BIN"));
  std::string sha;
  ASSERT_TRUE(platform::Sha256Hex(bytes, sha));
  approvals = ParseApprovalList(sha + "  A.BIN\n");
  ASSERT_EQ(approvals.State, ApprovalListState::Loaded);
  Told told;

  EXPECT_EQ(3, Run(told));
  std::vector<std::string> expected = {
      "decided 1 found .\\Binfile\\\\B.BIN not listed refused",
      "decided 0 found .\\Binfile\\\\A.BIN approved refused",
      "finished 3",
  };
  EXPECT_EQ(told.lines, expected);
  EXPECT_TRUE(UpdateCalls().empty());
}

} // namespace
