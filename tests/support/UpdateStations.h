// The stations of the end-to-end suite on which the update (/u) runs, in one
// table: the update's own tests build their stations from here, and the
// checker's cross-check runs HubFWCheck and then /u on every one of them.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ImageBuilder.h"
#include "tests/support/Station.h"

namespace updatestations {

struct UpdateStation {
  std::string name;
  std::function<void(const station::Station&)> prepare;
  int runs = 1; // /u runs in a row: a later run finds what the earlier one left
};

void PrintTo(const UpdateStation& station, std::ostream* os);

// Every station below, in one list.
const std::vector<UpdateStation>& All();

// The repository's folder.
std::string SourceDir();
// The example in the repository's file docName ("docs/checker.md"): the
// text after mark up to the next fence ("```"); false when the file has no
// mark or the example no closing fence.
bool DocExample(const std::string& docName, const std::string& mark, std::string& example);
// The demo station of examples/station (scripts/demo.sh), its images made
// by the example generator; false when that could not be done.
bool ExampleStation(const station::Station& s);

// --- the update's stations (FirmwareUpdate) ---
namespace firmware {
inline const std::string Targets = "[TargetID_U2]\r\n5A3C0601=0531\r\n5A3C0602=0D12\r\n"
                                   "[TargetID_U3]\r\n5A3C0603=0545\r\n";
inline const std::string ThreeHubChain =
    "[HUBModule]\r\nHUBNumber=3\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n"
    "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\nNO.2HUBWantUpdateBinFile=B.BIN\r\n"
    "NO.3HUBDepth=1\r\nNO.3HUBConnectionPortIndex=2\r\nNO.3HUBWantUpdateBinFile=C.BIN\r\n";
inline const std::string TwoHubChain =
    "[HUBModule]\r\nHUBNumber=2\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n"
    "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=1\r\nNO.2HUBWantUpdateBinFile=B.BIN\r\n";
// A 0x5A3C hub of the given product ID, version and type.
nlohmann::json Hub(const char* pid, const char* fwVer, int hubType, int depth = 0, int port = 0);
imagebuilder::Image Kind0531();
void PutImage(const station::Station& s, const std::string& name, const imagebuilder::Image& image);

void ThreeHubsAtTheSameLevel(const station::Station& s);
void FailingSecondHubAndWrittenFirstHub(const station::Station& s);
void SharedFlashFailingHub(const station::Station& s);
void SharedFlashWrittenHub(const station::Station& s);
// Hub 1: a type-3 hub with a 0x0D12 image; hub 2: a type-13 hub with a
// data-side image. Both images are one version ahead of the hubs.
void VersionStation(const station::Station& s);
void HubWithoutImage(const station::Station& s);

// A 0x0D12 image for a type-8 hub (the 459 signature) whose version is
// version both for the update's comparison and for the image version
// report, read as entry 1 or 2 (or, with entry3, as entry 3). fill grows
// it, so that two images of one version differ in their bytes.
imagebuilder::Image Signed0D12(uint16_t version, bool entry3 = false, size_t fill = 0);
// Three type-8 hubs at 0100 (VID:PID 5A3C:0602) on the three-hub chain, each
// with an image that /fwb reads at 0120 and the update writes. Every write
// returns 0. Hub 1's takes; hub 2's changes nothing (no afterUpdate); hub 3's
// flash takes the image while the hub keeps running 0100 (afterUpdate with
// flashVer alone).
void FalseSuccessStation(const station::Station& s);
// The same hubs and images, every write taking.
void EveryWriteTakes(const station::Station& s);
} // namespace firmware

// --- stations with a list of approved images (Binfile\SHA256SUMS) ---
namespace approval {
// sha256sum's own lines for the named images of the station's Binfile
// ("A.BIN B.BIN"), as it prints them there.
std::string Sha256sumList(const station::Station& s, const std::string& names);
// Flips the lowest bit of the image's last byte.
void ChangeByAByte(const station::Station& s, const std::string& name);
// EveryWriteTakes with a list of its three images.
void EveryImageApproved(const station::Station& s);
// The same, C.BIN changed by a byte after the list was made.
void ImageChangedAfterApproval(const station::Station& s);
// The same, B.BIN not listed.
void ImageNotListed(const station::Station& s);
// The same, the second line's hash one digit short.
void MalformedList(const station::Station& s);
// SharedFlashWrittenHub with an empty list: no image is listed.
void SharedFlashNothingListed(const station::Station& s);
// The example station, DOCK_DATA.BIN not listed: hubs at the same level
// and newer are reported as always, the two that would be written fail.
void ExampleStationOneNotListed(const station::Station& s);
} // namespace approval

// --- the hub stations (HubVersionCheck) ---
namespace hub {
inline const std::string Targets =
    "[TargetID_U2]\r\n5A3C0457=9000\r\n[TargetID_U3]\r\n5A3C0601=0531\r\n";
inline const std::string TwoHubChain =
    "[HUBModule]\r\nHUBNumber=2\r\nNO.1HUBWantUpdateBinFile=A.BIN\r\n"
    "NO.2HUBDepth=1\r\nNO.2HUBConnectionPortIndex=3\r\n"
    "NO.2HUBWantUpdateBinFile=B.BIN\r\n";
inline const std::string ModuleMisc =
    "[Misc]\r\nReturnLog=1\r\nModuleType=1\r\nModuleTotalNumber=2\r\n";
// Module 1 never fits two hubs; module 2 does, through the first hub.
std::string Modules(const char* fwVer, const char* fw2Ver);
nlohmann::json Hub(const char* pid, const char* fwVer, int hubType);
// Hub 1: a 0457 hub at the top; hub 2 below it on port 3.
nlohmann::json TwoHubs();
// Module mode, no [HUBModule], the two hubs.
void ModuleModeWithoutHubModule(const station::Station& s);
} // namespace hub

// --- settings and machine files that no one should write (BadInput) ---
namespace badinput {
struct BadSettings {
  const char* name;
  std::string text;
};
void PrintTo(const BadSettings& c, std::ostream* os);
// Deterministic noise with the grammar's special bytes mixed in.
std::string Noise(size_t size, uint32_t seed);
// The settings texts, each run in every mode.
std::vector<BadSettings> Cases();
// A bad settings text, a noise image and two 5A3C:0457 hubs.
void BadSettingsStation(const station::Station& s, const std::string& text);
// A sound Setting.ini with a binary bench.json.
void BinaryBench(const station::Station& s);
} // namespace badinput

// --- run control (ApiVersionMismatch; the outputs and library loading tests) ---
namespace runcontrol {
// One plain hub, a target entry for it and a one-node chain.
void OneHubStation(const station::Station& s, const std::string& misc);
// The same with a library of interface version 833.
void ApiVersion833(const station::Station& s);
} // namespace runcontrol

// --- a recording for the support bundle's tests ---
namespace recording {
// A small recording of one /u run in hubrec/, as the recorder leaves it (its
// journal, bench, the run's result file and the lock file).
void PutRecording(const station::Station& s);
} // namespace recording

} // namespace updatestations
