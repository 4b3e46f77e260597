// Writes the demo station's firmware images into the folder given on the
// command line. Each image is 64 KiB of erased flash (0xFF) with the fields
// that the program reads for its hub.
#include <cstdio>
#include <string>

#include "tests/support/ImageBuilder.h"

using imagebuilder::Image;
using namespace imagelayout;

namespace {

constexpr size_t ImageSize = 0x10000;

// Device 1, a 0x0457 hub whose target header is 0x0D12: the image carries
// that header and the signature word W2 that the image report looks for.
Image DockMain() {
  Image image(ImageSize, 0xFF);
  image.Header(Kind0D12).Option(0x00).Sig459(0x1000, 0x0000, 0x1000, Sig459A);
  image.ReportVersion0D12(0x0139);
  return image;
}

// Device 2, a type-3 hub: a 0x0D12 image without the 459 pair, version 0x0121.
Image DockUsb3() {
  Image image(ImageSize, 0xFF);
  image.Header(Kind0D12).Option(0x00).Sig459(0x1000, 0x1234, 0x1000, Sig459A);
  image.Version0D12(0x0121, false).ReportVersion0D12(0x0121);
  return image;
}

// Device 3, the data side of a type-11 Q8 hub: PD value 1, version 0x0211.
// It is chain entry 3, so the image report reads its header at
// HeaderAtEntry3 and its version through the pointer after DataSideBaseEntry3.
Image DockData() {
  Image image(ImageSize, 0xFF);
  image.Header(Kind0518).Option(0x00).PdValue(0x1000, 0x01).DataSideVersion(0x2400, 0x11, 0x02);
  image.Header(Kind0518, HeaderAtEntry3).Set(Field::OptionByte, 0x00, HeaderAtEntry3);
  image.ReportDataSide(3, 0x0100, 0x0211);
  return image;
}

// Device 4, a type-13 PD-side hub that already runs version 0x0300.
Image DockPd() {
  Image image(ImageSize, 0xFF);
  image.Header(Kind0545).Option(0x00).DataSideVersion(0x2400, 0x00, 0x03);
  return image;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: %s <Binfile folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    Image image;
  } images[] = {{"DOCK_MAIN.BIN", DockMain()},
                {"DOCK_USB3.BIN", DockUsb3()},
                {"DOCK_DATA.BIN", DockData()},
                {"DOCK_PD.BIN", DockPd()}};
  for (const auto& entry : images) {
    std::string path = folder + "/" + entry.name;
    if (!imagebuilder::SaveImage(path, entry.image)) {
      (void)std::fprintf(stderr, "imagegen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
