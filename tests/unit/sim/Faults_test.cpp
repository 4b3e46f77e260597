// The fault plan's two forms: each kind with its value, the ranges, and the
// plans that are malformed as a whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/Faults.h"

namespace {

using hubsim::Fault;
using hubsim::FaultKind;
using hubsim::FaultPlan;
using Json = nlohmann::ordered_json;

std::string Describe(const FaultPlan& plan) {
  if (plan.Malformed) return "malformed";
  std::string text;
  for (const Fault& f : plan.Faults) {
    if (!text.empty()) text += ";";
    // Appended piece by piece: a const char* + std::string here is one of
    // GCC 12's -Wrestrict false positives at -O3.
    text.append(std::to_string(f.Call)).append(":").append(hubsim::FaultWord(f.Kind));
    if (f.Kind == FaultKind::Error) text.append(":").append(std::to_string(f.Value));
    if (f.Kind == FaultKind::Vanish) text.append(":").append(std::to_string(f.Hub));
    if (f.Kind == FaultKind::Slow) text.append(":").append(std::to_string(f.Ms));
  }
  return text;
}

struct TextCase {
  const char* Text;
  const char* Expect; // the plan read back, or "malformed"
};

TEST(FaultPlan, TextForm) {
  const TextCase cases[] = {
      {.Text = "", .Expect = ""},
      {.Text = "9:cut", .Expect = "9:cut"},
      {.Text = "7:slow:3000;3:error:21;4:vanish:1;9:cut",
       .Expect = "7:slow:3000;3:error:21;4:vanish:1;9:cut"},
      {.Text = "3:error:0x15", .Expect = "3:error:21"},
      {.Text = "3:error:-2", .Expect = "3:error:-2"},
      // The 32-bit pattern is kept, as the bench's numbers keep it.
      {.Text = "3:error:0xFFFFFFFF", .Expect = "3:error:-1"},
      {.Text = "3:error:0x100000000", .Expect = "malformed"},
      {.Text = "1:slow:60000", .Expect = "1:slow:60000"},
      {.Text = "1:slow:60001", .Expect = "malformed"},
      {.Text = "1:slow:-1", .Expect = "malformed"},
      {.Text = "2:vanish:254", .Expect = "2:vanish:254"},
      {.Text = "2:vanish:255", .Expect = "malformed"},
      {.Text = "0:cut", .Expect = "malformed"},
      {.Text = "-1:cut", .Expect = "malformed"},
      {.Text = "1000001:cut", .Expect = "malformed"},
      {.Text = "99999999999999999999999:cut", .Expect = "malformed"},
      {.Text = "1:cut:5", .Expect = "malformed"},
      {.Text = "1:error", .Expect = "malformed"},
      {.Text = "1:slow", .Expect = "malformed"},
      {.Text = "1:CUT", .Expect = "malformed"},
      {.Text = "1:burn", .Expect = "malformed"},
      {.Text = " 1:cut", .Expect = "malformed"},
      {.Text = "1:cut;", .Expect = "malformed"},
      {.Text = "1:cut;;2:cut", .Expect = "malformed"},
      {.Text = "x:cut", .Expect = "malformed"},
      {.Text = "1:error:0x", .Expect = "malformed"},
      {.Text = "1:error:12a", .Expect = "malformed"},
      // One call, one fault: which would fire is left open otherwise.
      {.Text = "4:cut;4:slow:10", .Expect = "malformed"},
      // A bad fault spoils the good ones beside it.
      {.Text = "1:cut;2:nonsense", .Expect = "malformed"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(Describe(hubsim::ParseFaultText(c.Text)), c.Expect) << "text: " << c.Text;
}

struct MemberCase {
  const char* Json;
  const char* Expect;
};

TEST(FaultPlan, BenchForm) {
  const MemberCase cases[] = {
      {.Json = "null", .Expect = ""},
      {.Json = "[]", .Expect = ""},
      {.Json = R"([{"call": 7, "kind": "slow", "ms": 3000}, {"call": 3, "kind": "error",
                  "value": 21}, {"call": 4, "kind": "vanish", "hub": 1}, {"call": 9, "kind": "cut"}])",
       .Expect = "7:slow:3000;3:error:21;4:vanish:1;9:cut"},
      {.Json = R"([{"call": "0x3", "kind": "error", "value": "0x15"}])", .Expect = "3:error:21"},
      {.Json = R"([{"call": 3, "kind": "error", "value": -5}])", .Expect = "3:error:-5"},
      {.Json = R"({"call": 3, "kind": "cut"})", .Expect = "malformed"},
      {.Json = R"([3])", .Expect = "malformed"},
      {.Json = R"([{"kind": "cut"}])", .Expect = "malformed"},
      {.Json = R"([{"call": 0, "kind": "cut"}])", .Expect = "malformed"},
      {.Json = R"([{"call": "3", "kind": "cut"}])", .Expect = "malformed"},
      {.Json = R"([{"call": 3.5, "kind": "cut"}])", .Expect = "malformed"},
      {.Json = R"([{"call": 3, "kind": "error"}])", .Expect = "malformed"},
      {.Json = R"([{"call": 3, "kind": "slow", "ms": 70000}])", .Expect = "malformed"},
      {.Json = R"([{"call": 3, "kind": "vanish", "hub": -1}])", .Expect = "malformed"},
      {.Json = R"([{"call": 3, "kind": 1}])", .Expect = "malformed"},
      {.Json = R"([{"call": 3, "kind": "cut"}, {"call": 3, "kind": "cut"}])",
       .Expect = "malformed"},
  };
  for (const MemberCase& c : cases)
    EXPECT_EQ(Describe(hubsim::ParseFaultMember(Json::parse(c.Json))), c.Expect)
        << "member: " << c.Json;
}

TEST(FaultPlan, MalformedSaysWhy) {
  EXPECT_EQ(hubsim::ParseFaultText("4:cut;4:cut").Problem, "call 4 is named twice");
  EXPECT_EQ(hubsim::ParseFaultText("4:burn").Problem, "\"4:burn\" is not CALL:KIND[:VALUE]");
  EXPECT_EQ(hubsim::ParseFaultMember(Json::parse(R"([{"call": 1, "kind": "slow"}])")).Problem,
            "faults[0].ms is missing or out of its range");
}

TEST(FaultPlan, FaultAtFindsTheCall) {
  FaultPlan plan = hubsim::ParseFaultText("2:cut;5:slow:1");
  ASSERT_NE(hubsim::FaultAt(plan, 5), nullptr);
  EXPECT_EQ(hubsim::FaultAt(plan, 5)->Kind, FaultKind::Slow);
  EXPECT_EQ(hubsim::FaultAt(plan, 2)->Kind, FaultKind::Cut);
  EXPECT_EQ(hubsim::FaultAt(plan, 1), nullptr);
  EXPECT_EQ(hubsim::FaultAt(plan, 3), nullptr);
}

} // namespace
