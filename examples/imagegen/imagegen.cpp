// Writes the demo station's firmware images into the folder given on the
// command line. Each image is 64 KiB of erased flash (0xFF) with the fields
// that the program reads for its hub.
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Writes the image to path; false with the system's reason when the file
// cannot be made or not every byte reaches it.
bool Save(const std::string& path, const Image& image, std::string& reason) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    reason = errno ? std::strerror(errno) : "cannot be created";
    return false;
  }
  bool written = std::fwrite(image.Bytes().data(), 1, image.Size(), file) == image.Size();
  int writeError = errno;
  bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  int error = !written ? writeError : errno;
  reason = error ? std::strerror(error) : "not every byte was written";
  return false;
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
    std::string reason;
    if (!Save(path, entry.image, reason)) {
      (void)std::fprintf(stderr, "imagegen: cannot write %s: %s\n", path.c_str(), reason.c_str());
      return 1;
    }
  }
  return 0;
}
