// The simulator's fault plan: which library call of the process fails, and
// how. A plan is a list of faults, each the k-th call of the process (every
// one of the four operations counts, in the order the program makes them)
// and a kind: the process cut off during the call, an error value returned,
// a hub gone from that call on, or the call slowed down. It comes from
// HUBSIM_FAULT ("7:slow:3000;3:error:21;4:vanish:1;9:cut") or from the
// bench's top-level member "faults"; the environment wins when it is set and
// not empty. Plain values only: the simulator acts on them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hubsim {

enum class FaultKind { Cut, Error, Vanish, Slow };

struct Fault {
  int64_t Call = 0; // 1-based number of the call in the process
  FaultKind Kind = FaultKind::Cut;
  int32_t Value = 0; // error: the value returned
  int Hub = 0;       // vanish: 0-based index in the bench's hubs
  int32_t Ms = 0;    // slow: how much longer the call takes
};

struct FaultPlan {
  std::vector<Fault> Faults;
  bool Malformed = false;
  std::string Problem; // why a malformed plan is malformed
};

// The most a slow fault may add to a call: as a write's own time, a
// mistyped plan cannot hang a station.
constexpr int32_t MaxSlowMs = 60000;
// A call number beyond this names no call a run makes.
constexpr int64_t MaxFaultCall = 1000000;
// A hub index beyond this names no hub of a bench.
constexpr int MaxFaultHub = 254;

// The journal's word for the kind: "cut", "error", "vanish", "slow".
const char* FaultWord(FaultKind kind);

// The text form: faults separated by ";", each CALL:KIND[:VALUE]. An empty
// text is an empty plan. Any fault that does not read, or two faults at one
// call, make the whole plan malformed (no fault at all).
FaultPlan ParseFaultText(const std::string& text);

// The bench form: an array of {"call": N, "kind": "slow", "ms": N} objects
// ("value" for error, "hub" for vanish; numbers as the bench's numbers). A
// missing or null member is an empty plan.
FaultPlan ParseFaultMember(const nlohmann::ordered_json& faults);

// The fault planned for call, or null.
const Fault* FaultAt(const FaultPlan& plan, int64_t call);

} // namespace hubsim
