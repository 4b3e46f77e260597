/*
 * Builds the seed images and settings texts in memory; writing them to disk is left to the
 * callers. Each image is paired with a hub and settings, which the seed generator puts in front of
 * the image bytes, while the hub list harness uses only the name and the image. The settings texts
 * refer to the images by file name and to the hubs by VID and PID, so a name, ID or version
 * changed in one place has to be followed through the others. Images and SettingsTexts build new
 * values on each call and keep no state.
 */
#include "fuzz/Seeds.h"

namespace fuzzseeds {

using imagebuilder::Image;
using namespace imagelayout;
using fuzzinputs::ImageInput;

namespace {

// Each image starts from its own 16 erased bytes, and the builder calls chained onto it add the
// fields.
Image Erased() { return Image(16, ErasedByte); }

// Describes the hub for an image. Port, Depth, KT7746Value and the two module versions are not set
// here and stay 0.
ImageInput Hub(uint8_t hubType, uint16_t pid, uint16_t tarHeader, uint16_t fwVer, uint8_t flags = 0,
               uint8_t settings = fuzzinputs::SettingCompare) {
  ImageInput in;
  in.HUBType = hubType;
  in.Flags = flags;
  // Bit 4 is ORed in, so the chain is never empty: the default settings 0x01 become 0x11, one
  // entry, and a length of 4 passed by the caller becomes 5.
  in.Settings = static_cast<uint8_t>(settings | 1 << fuzzinputs::ChainShift);
  in.VID = 0x5A3C;
  in.PID = pid;
  in.FWVer = fwVer;
  in.TarHeader = tarHeader;
  return in;
}

} // namespace

std::vector<NamedImage> Images() {
  std::vector<NamedImage> images;
  // The hub's 0x9013 and the image's 0x0139 hold the same digits in a different order: the dotted
  // form of the hub listing shows 0x9013 as V1.39.
  images.push_back({"DOCK_MAIN.BIN",
                    Erased()
                        .Header(Kind0D12)
                        .Option(0x00)
                        .Sig459(0x1000, 0x0000, 0x1000, Sig459A)
                        .ReportVersion0D12(0x0139),
                    Hub(1, 0x0457, Kind0D12, 0x9013, fuzzinputs::Flag459)});
  // The image is one version above its hub, 0x0121 against 0x0120, with FWCompare on.
  images.push_back({"DOCK_USB3.BIN",
                    Erased()
                        .Header(Kind0D12)
                        .Option(0x00)
                        .Sig459(0x1000, 0x1234, 0x1000, Sig459A)
                        .Version0D12(0x0121, false)
                        .ReportVersion0D12(0x0121),
                    Hub(3, 0x0612, Kind0D12, 0x0120)});
  // Differs from the image before in its option byte, which includes OptionHighWord, and in the
  // true passed to Version0D12. Its version 0x0200 is above the hub's 0x0100.
  images.push_back({"HIGH_0D12.BIN",
                    Erased()
                        .Header(Kind0D12)
                        .Option(OptionHighWord | 0x30)
                        .Sig459(0x1000, Sig459B, 0x1000, Sig459B)
                        .Version0D12(0x0200, true),
                    Hub(5, 0x0613, Kind0D12, 0x0100, fuzzinputs::FlagQ7)});
  // Carries two headers, the second at HeaderAtEntry3 with an option byte of its own, so it is
  // built in steps. The version bytes 0x11 and 0x02, read low byte first, make 0x0211, one above
  // the hub's 0x0210.
  Image data = Erased();
  data.Header(Kind0518).Option(0x00).PdValue(0x1000, 0x01).DataSideVersion(0x2400, 0x11, 0x02);
  data.Header(Kind0518, HeaderAtEntry3).Set(Field::OptionByte, 0x00, HeaderAtEntry3);
  data.ReportDataSide(3, 0x0100, 0x0211);
  images.push_back(
      {"DOCK_DATA.BIN", data,
       Hub(11, 0x0518, Kind0518, 0x0210, 0, fuzzinputs::SettingCompare | fuzzinputs::SettingU3)});
  // The equal case: the bytes 0x00 and 0x03 make 0x0300, the version the hub already has.
  images.push_back({"DOCK_PD.BIN",
                    Erased().Header(Kind0545).Option(0x00).DataSideVersion(0x2400, 0x00, 0x03),
                    Hub(13, 0x0545, Kind0545, 0x0300, fuzzinputs::FlagPD,
                        fuzzinputs::SettingCompare | fuzzinputs::SettingU3)});
  // Has two report versions, 0x0150 and 0x0151, both above the hub's 0x0149.
  images.push_back({"MARK_0507.BIN",
                    Erased()
                        .Header(Kind0507)
                        .Markers0507(Marker0507, 0x0000)
                        .ReportVersion0507(1, 0x0150)
                        .ReportVersion0507(3, 0x0151),
                    Hub(7, 0x0507, Kind0507, 0x0149)});
  // Sets only a header and an option byte, so no version is ever written into this image.
  images.push_back(
      {"KIND_0531.BIN", Erased().Header(Kind0531).Option(0x10), Hub(8, 0x0531, Kind0531, 0x0100)});
  // The seed with ModuleType on. Both module versions in its hub input are 0, while the image's
  // bytes make 0x0105 against the hub's 0x0104.
  images.push_back({"KIND_0538.BIN", Erased().Header(Kind0538).DataSideVersion(0x2400, 0x05, 0x01),
                    Hub(12, 0x0538, Kind0538, 0x0104, 0,
                        fuzzinputs::SettingCompare | fuzzinputs::SettingModule)});
  // Combines a dummy header with a chain longer than one entry.
  images.push_back({"DUMMY_0553.BIN",
                    Erased().Header(Kind0553).DummyHeader(0x01).ReportDataSide(1, 0x0200, 0x0300),
                    Hub(14, 0x0553, Kind0553, 0x0100, 0,
                        fuzzinputs::SettingCompare | 4 << fuzzinputs::ChainShift)});
  return images;
}

// The chain that the dock hub list seeds follow. NO.1 gives no depth or port, and the first hub of
// those seeds has 0 for both. The file names must be among those in Images(), because the hub list
// harness fills Binfile from there.
const char* const StationSettings = "[Misc]\n"
                                    "ReturnLog=1\n"
                                    "FunctionType=0\n"
                                    "WantUpdateHUBName=Demo dock, four hubs\n"
                                    "FWCompare=1\n"
                                    "SPIShareType=0\n"
                                    "ModuleType=0\n"
                                    "\n"
                                    "[TargetID_U2]\n"
                                    "5A3C0457=0D12\n"
                                    "5A3C0612=0D12\n"
                                    "\n"
                                    "[TargetID_U3]\n"
                                    "5A3C0518=0518\n"
                                    "5A3C0545=0545\n"
                                    "\n"
                                    "[HUBModule]\n"
                                    "HUBNumber=4\n"
                                    "NO.1HUBWantUpdateBinFile=DOCK_MAIN.BIN\n"
                                    "NO.2HUBDepth=1\n"
                                    "NO.2HUBConnectionPortIndex=2\n"
                                    "NO.2HUBWantUpdateBinFile=DOCK_USB3.BIN\n"
                                    "NO.3HUBDepth=1\n"
                                    "NO.3HUBConnectionPortIndex=3\n"
                                    "NO.3HUBWantUpdateBinFile=DOCK_DATA.BIN\n"
                                    "NO.4HUBDepth=2\n"
                                    "NO.4HUBConnectionPortIndex=1\n"
                                    "NO.4HUBWantUpdateBinFile=DOCK_PD.BIN\n";

// The two modules share the VID and the first image, and differ in the first PID and the hub
// count: 0457 with one hub, 0458 with two. FW_Ver is written in the hub's digit order, 9013, and
// FW2_Ver is the version of DOCK_DATA.BIN.
const char* const ModuleSettings = "[Misc]\n"
                                   "ReturnLog=1\n"
                                   "FWCompare=1\n"
                                   "SPIShareType=1\n"
                                   "ModuleType=1\n"
                                   "ModuleTotalNumber=2\n"
                                   "\n"
                                   "[TargetID_U2]\n"
                                   "5A3C0457=0D12\n"
                                   "5A3C0458=0D12\n"
                                   "\n"
                                   "[TargetID_U3]\n"
                                   "5A3C0518=0518\n"
                                   "\n"
                                   "[Module_1]\n"
                                   "HubNum=1\n"
                                   "VID=5A3C\n"
                                   "PID=0457\n"
                                   "Hub_FW=DOCK_MAIN.BIN\n"
                                   "FW_Ver=9013\n"
                                   "\n"
                                   "[Module_2]\n"
                                   "HubNum=2\n"
                                   "VID=5A3C\n"
                                   "PID=0458\n"
                                   "Hub_FW=DOCK_MAIN.BIN\n"
                                   "FW_Ver=9013\n"
                                   "Hub2_PortIndex=3\n"
                                   "Hub2_FW=DOCK_DATA.BIN\n"
                                   "FW2_Ver=0211\n";

std::vector<std::string> SettingsTexts() {
  // Makes a file name of 304 characters, 300 letters and the extension, to try the reader and the
  // chain loader with a value far longer than the demo names.
  std::string longValue =
      "[HUBModule]\nHUBNumber=1\nNO.1HUBWantUpdateBinFile=" + std::string(300, 'A') + ".BIN\n";
  // The seed generator names the texts by position, text1.ini onwards, so a text inserted in the
  // middle renames those after it.
  return {
      StationSettings,
      ModuleSettings,
      // CR LF lines, a Ctrl-Z end, a NUL inside a line.
      "[Misc]\r\nReturnLog=1\r\nFunctionType=3\r\n[TargetID_U2]\r\n5A3C0457=0D12\r\n\x1A"
      "[HUBModule]\r\nHUBNumber=9\r\n",
      std::string("[Misc]\nModuleType=1\nModuleTotalNumber=7\n[Module_1]\nHubNum=40\nVID=5A3C\n"
                  "PID=0457\nHub_\0FW=A.BIN\n",
                  84),
      // Numbers beyond their fields, signs, prefixes, a repeated header.
      "[Misc]\nFWCompare=-1\nSPIShareType=300\n[TargetID_U2]\n0x5A3C0457=0x0D12\n-1=ffffffff1\n"
      "[TargetID_U2]\n5A3C0612=0D12\n[HUBModule]\nHUBNumber=255\nNO.200HUBDepth=1\n",
      longValue,
  };
}

} // namespace fuzzseeds
