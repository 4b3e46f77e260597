#include "tests/support/RecordBuilder.h"

#include <cstdio>
#include <string>

namespace recordbuilder {

using Json = nlohmann::ordered_json;

Record& Record::Line(const char* kind, long long run, const Json& members) {
  int second = lines_++;
  char time[40];
  static_cast<void>(std::snprintf(time, sizeof time, "2027-01-04T%02d:%02d:%02d.000Z",
                                  10 + second / 3600, second / 60 % 60, second % 60));
  Json line = {{"schema", 1}, {"record", kind}, {"run", run}, {"time", time}};
  for (auto it = members.begin(); it != members.end(); ++it)
    line[it.key()] = it.value();
  text_ += line.dump() + "\n";
  return *this;
}

Record& Record::Start(long long run, const std::string& mode) {
  return Line("start", run,
              {{"program", "HubFWUpdate"},
               {"version", "1.3.4.2"},
               {"mode", mode},
               {"arguments", Json::array({"/u"})},
               {"startFolder", "C:\\station"},
               {"station", "STATION-7"},
               {"libraryInterface", nullptr}});
}

Record& Record::Hub(long long run, int hub, const std::string& vidPid, const std::string& decision,
                    const std::string& image, int chainEntry) {
  Json imageJson;
  if (!image.empty())
    imageJson = {{"path", image}, {"size", 16174}, {"sha256", FakeSha(image)}, {"version", "0120"}};
  return Line("hub", run,
              {{"hub", hub},
               {"position", chainEntry > 0 ? Json{{"chainEntry", chainEntry}} : Json()},
               {"vidPid", vidPid},
               {"running", "0100"},
               {"flash", "0100"},
               {"image", imageJson},
               {"why", image.empty() ? Json("no image fits") : Json()},
               {"decision", decision}});
}

Record& Record::Writing(long long run, int hub, const std::string& vidPid, const std::string& image,
                        const std::string& sha256) {
  return Line("writing", run,
              {{"hub", hub},
               {"vidPid", vidPid},
               {"image", {{"path", image}, {"size", 16174}, {"sha256", sha256}}},
               {"share", 0},
               {"versionBefore", "0100"}});
}

Record& Record::Written(long long run, int hub, long long result, bool success, long long ms) {
  return Line("written", run, {{"hub", hub}, {"result", result}, {"success", success}, {"ms", ms}});
}

Record& Record::Driver(long long run, const std::string& action, const nlohmann::json& by) {
  return Line("driver", run, {{"action", action}, {"by", by}, {"registeredAfter", nullptr}});
}

Record& Record::End(long long run, long long status, const std::string& resultFile,
                    const std::string& sha256, long long ms) {
  Json file;
  if (!resultFile.empty())
    file = {{"name", resultFile}, {"sha256", sha256.empty() ? Json() : Json(sha256)}};
  return Line("end", run,
              {{"status", status},
               {"failureMask", status > 0 ? status : 0},
               {"resultFile", file},
               {"libraryInterface", 834},
               {"ms", ms}});
}

Record& Record::UpdateRun(long long run, int hub, const std::string& vidPid, long long result,
                          bool success) {
  std::string image = ".\\Binfile\\\\" + std::string(1, static_cast<char>('A' + hub - 1)) + ".BIN";
  Start(run, "update");
  Hub(run, hub, vidPid, "write", image, hub);
  Writing(run, hub, vidPid, image, FakeSha(image));
  Written(run, hub, result, success);
  return End(run, success ? 0 : (1 << (hub - 1)), "UpdateFWResult.txt", FakeSha("result"));
}

Record& Record::Raw(const std::string& text) {
  text_ += text;
  return *this;
}

std::string FakeSha(const std::string& name) {
  unsigned long long h = 1469598103934665603ull;
  for (char c : name)
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string hex;
  char part[17];
  for (int k = 0; k < 4; ++k) {
    static_cast<void>(std::snprintf(part, sizeof part, "%016llx", h));
    hex += part;
    h = h * 6364136223846793005ull + 1442695040888963407ull;
  }
  return hex;
}

} // namespace recordbuilder
