// Image bytes for any hub: the image choice (GetBinFile with its version
// comparison), the image version report (ChainEntryImageVersion for every chain
// entry through DoGetBinFileFWVersion) and the kind test itself, on one
// image in Binfile. The input's first HubBytes bytes describe the hub and
// the settings (ImageInput), the rest is the image file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Context.h"
#include "core/Writers.h"
#include "firmware/Firmware.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Inputs.h"
#include "platform/Platform.h"
#include "settings/Settings.h"

namespace {

// The result file of the run under test, as the updater writes it.
ResultFileSink resultFile;

constexpr const char* ImageName = "FUZZ.BIN";

// The 0xA5 fill gives every byte that the input does not describe the same nonzero value on each
// run, so a result that depends on such a byte can be reproduced from the input alone.
HubInfo HubOf(const fuzzinputs::ImageInput& in) {
  HubInfo hub;
  std::memset(&hub, 0xA5, sizeof hub);
  hub.VID = in.VID;
  hub.PID = in.PID;
  hub.FWVer = in.FWVer;
  hub.HUBType = in.HUBType;
  hub.Port = in.Port;
  hub.Depth = in.Depth;
  hub.HUBIs459 = in.Flags & fuzzinputs::Flag459 ? 1 : 0;
  hub.HUBIsQ7 = in.Flags & fuzzinputs::FlagQ7 ? 1 : 0;
  hub.HUBIsPD = in.Flags & fuzzinputs::FlagPD ? 1 : 0;
  hub.KT7746Value = in.KT7746Value;
  hub.TailFlag = 0;
  return hub;
}

// Describes a station that fits the hub: the only target ID is the hub's own, each chain entry has
// its depth and port, and the listed records are copies of it.
void Configure(HubContext& ctx, const fuzzinputs::ImageInput& in, const HubInfo& hub) {
  ctx.TargetIdTable.TargetIdCount = 1;
  // The cast comes before the shift because a promoted 16-bit VID of 0x8000 or more would overflow
  // a signed int. VID 0x5A3C with PID 0x0457 gives 0x5A3C0457, the form of the keys in the
  // settings texts.
  ctx.TargetIdTable.Entries[0].TargetId = static_cast<uint32_t>(in.VID) << 16 | in.PID;
  ctx.TargetIdTable.Entries[0].TarHeader = in.TarHeader;
  ctx.TargetIdTable.Entries[0].SectionU = in.Settings & fuzzinputs::SettingU3 ? 3 : 2;

  AppSettings& s = ctx.AppSettings;
  s.FWCompare = in.Settings & fuzzinputs::SettingCompare ? 1 : 0;
  s.ModuleType = in.Settings & fuzzinputs::SettingModule ? 1 : 0;
  s.SPIShareType = in.Settings & fuzzinputs::SettingShare ? 1 : 0;
  s.ModuleFWVer1 = in.ModuleFWVer1;
  s.ModuleFWVer2 = in.ModuleFWVer2;
  // Bits 4 to 6 hold the length, so Settings 0x41 means FWCompare on and four entries; 0 leaves no
  // hub listed.
  s.HUBNumber = fuzzinputs::ChainLength(in.Settings);
  s.HubChain = BuildHubChain(s.HUBNumber);
  for (HubModuleEntry* e = s.HubChain.get(); e; e = e->Next.get()) {
    e->HUBDepth = hub.Depth;
    e->HUBConnectionPortIndex = hub.Port;
    // The copy has no bound of its own and relies on ImageName staying short: FUZZ.BIN takes nine
    // bytes with its terminator.
    std::strcpy(e->HUBWantUpdateBinFile, ImageName);
  }
  ctx.HubInfoList.HubCount = s.HUBNumber;
  for (int h = 0; h < s.HUBNumber && h < MaxHubs; ++h)
    ctx.HubInfoList.Hubs[h] = hub;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Enter("image");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinputs::ImageInput in;
  if (!fuzzinputs::ReadImageInput(data, size, in)) return -1;
  fuzzsupport::FreshRun();
  ResultFileEnabled = true;
  ResultFileName = "result.txt";
  fuzzsupport::WriteFile(std::string("Binfile/") + ImageName, data + fuzzinputs::HubBytes,
                         size - fuzzinputs::HubBytes);

  HubContext ctx{};
  ctx.ConsoleHandle = platform::StdOutHandle();
  const HubInfo hub = HubOf(in);
  Configure(ctx, in, hub);

  ImagePath path = {};
  (void)GetBinFile(ctx, hub, path);
  ImageCatalogue catalogue;
  ImageChoiceObserver none;
  (void)GetBinFile(ctx, hub, path, catalogue, none);
  (void)DoGetBinFileFWVersion(ctx, resultFile);
  for (int entry = 1; entry <= 4; ++entry) {
    uint16_t version = 0;
    (void)ChainEntryImageVersion(ctx, entry, &version);
  }

  ImagePath imagePath = {};
  if (MakeImagePath(ImageName, imagePath)) {
    ImageFile image;
    if (image.Open(imagePath)) {
      ImageFields fields;
      ReadImageFields(image, fields);
      ImageLook look;
      (void)ClassifyImage(fields, in.TarHeader, hub, look);
    }
  }
  return 0;
}
