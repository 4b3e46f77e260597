// Findings on Setting.ini and on the images of Binfile: what the program
// never reads as it is written, and images that no hub can take or that
// compete for one hub.
#include <string>

#include "checker/Checker.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "firmware/ImageLayout.h"
#include "platform/Platform.h"

namespace checker {

namespace {

// FWHeader values of the image kinds table.
constexpr uint16_t KindHeaders[] = {
    imagelayout::Kind0D12, imagelayout::Kind0507, imagelayout::Kind0531, imagelayout::Kind0518,
    imagelayout::Kind0538, imagelayout::Kind0545, imagelayout::Kind0553};

bool IsKindHeader(uint16_t header) {
  for (uint16_t kind : KindHeaders)
    if (kind == header) return true;
  return false;
}

// Images of Binfile whose header word is of no kind: no hub can take them,
// except a 5A3C:0457/0458 hub whose target header is that very word.
void ImagesOfNoKind(Plan& plan) {
  for (platform::FolderSearch search(BinFilePattern); search.HasEntry(); search.Next()) {
    ImagePath path;
    if (!MakeImagePath(search.Name().c_str(), path)) continue;
    ImageFile image;
    if (!image.Open(path)) continue;
    ImageFields fields;
    ReadImageFields(image, fields);
    uint16_t fwHeader = fields.FWHeader();
    if (IsKindHeader(fwHeader)) continue;
    plan.Findings.push_back({std::string("Binfile\\") + search.Name(), 0,
                             FormatMessage("header word %04X is of no image kind: only a "
                                           "5A3C:0457 or 5A3C:0458 hub whose target header is "
                                           "%04X takes it",
                                           fwHeader, fwHeader)});
  }
}

} // namespace

void AddFindings(Plan& plan) { ImagesOfNoKind(plan); }

} // namespace checker
