// Findings on Setting.ini and on the images of Binfile: what the program
// never reads as it is written, and images that no hub can take or that
// compete for one hub.
#include <string>

#include "checker/Checker.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "platform/Platform.h"

namespace checker {

namespace {

// FWHeader values of the image kinds table.
constexpr uint16_t KindHeaders[] = {0x0D12, 0x0507, 0x0531, 0x0518, 0x0538, 0x0545, 0x0553};

bool IsKindHeader(uint16_t header) {
  for (uint16_t kind : KindHeaders)
    if (kind == header) return true;
  return false;
}

// Images of Binfile whose header word is of no kind: no hub can take them,
// except a 5A3C:0457/0458 hub whose target header is that very word.
void ImagesOfNoKind(Plan& plan) {
  std::string name;
  platform::FindState* search = platform::FindFirst(BinFilePattern, name);
  if (!search) return;
  for (bool more = true; more; more = platform::FindNext(search, name)) {
    char path[ImagePathSize];
    if (!MakeImagePath(name.c_str(), path)) continue;
    ImageFile image;
    if (!image.Open(path)) continue;
    uint8_t header[16];
    image.Header(0, header);
    uint16_t fwHeader = static_cast<uint16_t>(header[0] << 8 | header[1]);
    if (IsKindHeader(fwHeader)) continue;
    plan.Findings.push_back({std::string("Binfile\\") + name, 0,
                             FormatMessage("header word %04X is of no image kind: only a "
                                           "5A3C:0457 or 5A3C:0458 hub whose target header is "
                                           "%04X takes it",
                                           fwHeader, fwHeader)});
  }
  platform::FindEnd(search);
}

} // namespace

void AddFindings(Plan& plan) { ImagesOfNoKind(plan); }

} // namespace checker
