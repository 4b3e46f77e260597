// The recording's journal lines: the simulator's journal keys, in its order,
// so that a replay's journal compares line by line, then "ms" and "out".
#include <cmath>

#include "recorder/Recorder.h"

namespace recorder {

std::string HexWord(uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex = "0x";
  for (int shift = 12; shift >= 0; shift -= 4)
    hex += digits[(value >> shift) & 0x0F];
  return hex;
}

namespace {

// Milliseconds to the microsecond: enough to tell a slow call, and short in
// the file.
Json Milliseconds(double ms) { return std::round(ms * 1000.0) / 1000.0; }

} // namespace

Json ApiVersionLine(const int32_t* version, double ms) {
  Json line;
  line["call"] = "QZ_GetAPIVersion";
  line["apiVersion"] = version ? Json(*version) : Json();
  line["ms"] = Milliseconds(ms);
  line["out"] = version ? Json(HexBytes(version, sizeof *version)) : Json();
  return line;
}

Json EnumerationLine(const char* call, const int32_t* mode, const TargetIdTable* targets,
                     const HubInfoList* list, double ms) {
  Json line;
  line["call"] = call;
  if (mode) line["mode"] = *mode;
  line["targets"] = targets ? Json(HexBytes(targets, sizeof *targets)) : Json();
  line["hubCount"] = list ? Json(list->HubCount) : Json();
  line["ms"] = Milliseconds(ms);
  line["out"] = list ? Json(HexBytes(list, sizeof *list)) : Json();
  return line;
}

Json UpdateLine(int32_t index, const char* path, int32_t mode, uint8_t share, int32_t result,
                double ms) {
  Json line;
  line["call"] = "QZ_UpdateISP";
  line["index"] = index;
  line["path"] = path ? Json(path) : Json();
  line["mode"] = mode;
  line["share"] = share;
  line["result"] = result;
  line["ms"] = Milliseconds(ms);
  line["out"] = ""; // the write fills no buffer of the caller's
  return line;
}

std::string JournalText(const Json& line) {
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace recorder
