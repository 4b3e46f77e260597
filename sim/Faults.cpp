/*
 * Turns the two written forms of a fault plan, a line of text or a JSON array, into a FaultPlan,
 * and finds the fault planned for a call number. Both readers use the same ranges, read the kind
 * with KindOf, store the value with SetValue and put the fault in through Add, so limits and
 * duplicates are treated alike. The first problem drops the faults gathered so far and returns a
 * plan that holds just the reason. Nothing is kept between calls.
 */
#include "sim/Faults.h"

#include <cstdint>

namespace hubsim {

namespace {

using Json = nlohmann::ordered_json;

struct Range {
  int64_t Low;
  int64_t High;
};

// Starts at 1 because the simulator raises its counter before it looks a call up: the first call
// is 1, and 0 would match none.
constexpr Range CallRange{1, MaxFaultCall};
constexpr Range ErrorRange{INT32_MIN, UINT32_MAX}; // the 32-bit pattern is kept
constexpr Range HubRange{0, MaxFaultHub};
constexpr Range SlowRange{0, MaxSlowMs};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal integer (a leading "-" allowed) or "0x" and hexadecimal digits,
// within range; nothing else, no blanks.
bool ParseNumber(const std::string& text, Range range, int64_t& value) {
  // With "0x" alone the size test fails, so the text is read as decimal and refused at the x.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  bool negative = !hex && !text.empty() && text[0] == '-';
  size_t first = hex ? 2 : (negative ? 1 : 0);
  if (first >= text.size()) return false;
  int64_t v = 0;
  for (size_t i = first; i < text.size(); ++i) {
    int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    // v is at most 4294967296 before this step, so v * 16 + d stays far inside int64_t however
    // long the text is.
    v = v * (hex ? 16 : 10) + d;
    // Beyond either end of every range: stop before the number overflows.
    if (v > UINT32_MAX + int64_t{1}) return false;
  }
  v = negative ? -v : v;
  if (v < range.Low || v > range.High) return false;
  value = v;
  return true;
}

// A bench number: a JSON integer or a "0x" string, within range.
bool JsonNumber(const Json& member, Range range, int64_t& value) {
  // Asked first because is_number_integer is true for unsigned numbers as well:
  // 18446744073709551615 read as int64_t would come out as -1 and pass ErrorRange.
  if (member.is_number_unsigned()) {
    uint64_t u = member.get<uint64_t>();
    if (u > static_cast<uint64_t>(range.High)) return false;
    value = static_cast<int64_t>(u);
    return value >= range.Low;
  }
  if (member.is_number_integer()) {
    value = member.get<int64_t>();
    return value >= range.Low && value <= range.High;
  }
  if (!member.is_string()) return false;
  const std::string& text = member.get_ref<const std::string&>();
  // The prefix is required here: ParseNumber would also take "12", but a decimal in the bench must
  // be a JSON number.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return hex && ParseNumber(text, range, value);
}

bool KindOf(const std::string& word, FaultKind& kind) {
  // Compared with FaultWord, so the words read and the words journalled stay the same; a new kind
  // must join this list to be readable.
  for (FaultKind k : {FaultKind::Cut, FaultKind::Error, FaultKind::Vanish, FaultKind::Slow}) {
    if (word == FaultWord(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// The value a kind takes, with its range; cut takes none.
Range ValueRange(FaultKind kind) {
  switch (kind) {
  case FaultKind::Error:
    return ErrorRange;
  case FaultKind::Vanish:
    return HubRange;
  case FaultKind::Slow:
    return SlowRange;
  case FaultKind::Cut:
    break;
  }
  return Range{0, 0};
}

void SetValue(Fault& fault, int64_t value) {
  switch (fault.Kind) {
  case FaultKind::Error:
    // Both spellings of a 32-bit pattern end up equal: 4294967295 and -1 each become 0xFFFFFFFF
    // and are stored as -1.
    fault.Value = static_cast<int32_t>(static_cast<uint32_t>(value));
    break;
  case FaultKind::Vanish:
    fault.Hub = static_cast<int>(value);
    break;
  case FaultKind::Slow:
    fault.Ms = static_cast<int32_t>(value);
    break;
  case FaultKind::Cut:
    break;
  }
}

// Null tells ParseFaultMember that the kind takes no value.
const char* ValueKey(FaultKind kind) {
  switch (kind) {
  case FaultKind::Error:
    return "value";
  case FaultKind::Vanish:
    return "hub";
  case FaultKind::Slow:
    return "ms";
  case FaultKind::Cut:
    break;
  }
  return nullptr;
}

FaultPlan Malformed(const std::string& problem) {
  FaultPlan plan;
  plan.Malformed = true;
  plan.Problem = problem;
  return plan;
}

// Two faults at one call would leave open which one fires.
bool Add(FaultPlan& plan, const Fault& fault, std::string& problem) {
  if (FaultAt(plan, fault.Call)) {
    problem = "call " + std::to_string(fault.Call) + " is named twice";
    return false;
  }
  plan.Faults.push_back(fault);
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(separator, from);
    // Empty parts are kept: "9:cut;" gives "9:cut" and "", and the empty item then makes the plan
    // malformed.
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

bool ParseOne(const std::string& item, Fault& fault, std::string& problem) {
  std::vector<std::string> fields = Split(item, ':');
  // Set before the checks so that each early return already has its message; on success the caller
  // does not read it.
  problem = "\"" + item + "\" is not CALL:KIND[:VALUE]";
  int64_t call = 0;
  if (fields.size() < 2 || !ParseNumber(fields[0], CallRange, call)) return false;
  if (!KindOf(fields[1], fault.Kind)) return false;
  fault.Call = call;
  bool wantsValue = fault.Kind != FaultKind::Cut;
  // The count must be exact: "9:cut:1" has a field too many and "7:slow" one too few.
  if (fields.size() != (wantsValue ? 3u : 2u)) return false;
  int64_t value = 0;
  if (wantsValue && !ParseNumber(fields[2], ValueRange(fault.Kind), value)) return false;
  SetValue(fault, value);
  return true;
}

} // namespace

const char* FaultWord(FaultKind kind) {
  switch (kind) {
  case FaultKind::Cut:
    return "cut";
  case FaultKind::Error:
    return "error";
  case FaultKind::Vanish:
    return "vanish";
  case FaultKind::Slow:
    return "slow";
  }
  return "cut";
}

FaultPlan ParseFaultText(const std::string& text) {
  FaultPlan plan;
  // Split would give one empty item here, which ParseOne refuses.
  if (text.empty()) return plan;
  for (const std::string& item : Split(text, ';')) {
    Fault fault;
    std::string problem;
    if (!ParseOne(item, fault, problem) || !Add(plan, fault, problem)) return Malformed(problem);
  }
  return plan;
}

FaultPlan ParseFaultMember(const Json& faults) {
  FaultPlan plan;
  if (faults.is_null()) return plan;
  if (!faults.is_array()) return Malformed("faults is not an array");
  for (size_t i = 0; i < faults.size(); ++i) {
    const Json& entry = faults[i];
    std::string where = "faults[" + std::to_string(i) + "]";
    if (!entry.is_object()) return Malformed(where + " is not an object");
    Fault fault;
    auto call = entry.find("call");
    int64_t number = 0;
    if (call == entry.end() || !JsonNumber(*call, CallRange, number))
      return Malformed(where + ".call is not a call number from 1 to " +
                       std::to_string(MaxFaultCall));
    fault.Call = number;
    auto kind = entry.find("kind");
    if (kind == entry.end() || !kind->is_string() || !KindOf(kind->get<std::string>(), fault.Kind))
      return Malformed(where + ".kind is not cut, error, vanish or slow");
    if (const char* key = ValueKey(fault.Kind)) {
      auto value = entry.find(key);
      if (value == entry.end() || !JsonNumber(*value, ValueRange(fault.Kind), number))
        return Malformed(where + "." + key + " is missing or out of its range");
      SetValue(fault, number);
    }
    std::string problem;
    if (!Add(plan, fault, problem)) return Malformed(problem);
  }
  return plan;
}

// The pointer leads into plan.Faults and holds until that vector is changed. Add keeps call
// numbers unique, so the first match is the one match.
const Fault* FaultAt(const FaultPlan& plan, int64_t call) {
  for (const Fault& fault : plan.Faults)
    if (fault.Call == call) return &fault;
  return nullptr;
}

} // namespace hubsim
