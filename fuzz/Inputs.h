// The byte layouts of the harnesses' inputs, shared by the harnesses and
// the seed generator so that the seeds mean what the harnesses read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Records.h"

namespace fuzzinputs {

// --- image harness: HubBytes bytes of hub and settings, then the image ---
enum ImageFlag : uint8_t { Flag459 = 1, FlagQ7 = 2, FlagPD = 4 };
enum ImageSetting : uint8_t {
  SettingCompare = 1, // FWCompare
  SettingModule = 2,  // ModuleType
  SettingShare = 4,   // SPIShareType
  SettingU3 = 8,      // the target line is in [TargetID_U3]
  // bits 4 to 6: HUBNumber, the hub chain's length (0 to 7)
};
constexpr int ChainShift = 4;
constexpr uint8_t ChainLength(uint8_t settings) { return (settings >> ChainShift) & 7; }

struct ImageInput {
  uint8_t HUBType = 0;
  uint8_t Flags = 0;
  uint8_t KT7746Value = 0;
  uint8_t Settings = 0;
  uint8_t Port = 0;
  uint8_t Depth = 0;
  uint16_t VID = 0;
  uint16_t PID = 0;
  uint16_t FWVer = 0;
  uint16_t TarHeader = 0;
  uint16_t ModuleFWVer1 = 0;
  uint16_t ModuleFWVer2 = 0;
};
constexpr size_t HubBytes = 18;

// Little-endian words, bytes in the order of the members.
inline bool ReadImageInput(const uint8_t* data, size_t size, ImageInput& in) {
  if (size < HubBytes) return false;
  auto word = [data](size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
  in.HUBType = data[0];
  in.Flags = data[1];
  in.KT7746Value = data[2];
  in.Settings = data[3];
  in.Port = data[4];
  in.Depth = data[5];
  in.VID = word(6);
  in.PID = word(8);
  in.FWVer = word(10);
  in.TarHeader = word(12);
  in.ModuleFWVer1 = word(14);
  in.ModuleFWVer2 = word(16);
  return true;
}

inline std::string WriteImageInput(const ImageInput& in) {
  std::string bytes(HubBytes, '\0');
  auto put = [&bytes](size_t at, uint16_t w) {
    bytes[at] = static_cast<char>(w & 0xFF);
    bytes[at + 1] = static_cast<char>(w >> 8);
  };
  bytes[0] = static_cast<char>(in.HUBType);
  bytes[1] = static_cast<char>(in.Flags);
  bytes[2] = static_cast<char>(in.KT7746Value);
  bytes[3] = static_cast<char>(in.Settings);
  bytes[4] = static_cast<char>(in.Port);
  bytes[5] = static_cast<char>(in.Depth);
  put(6, in.VID);
  put(8, in.PID);
  put(10, in.FWVer);
  put(12, in.TarHeader);
  put(14, in.ModuleFWVer1);
  put(16, in.ModuleFWVer2);
  return bytes;
}

// --- hub list harness: the HubInfoList bytes as the library would leave
// them (HubCount first, then the records; missing bytes read as 0). The
// first ListedRecords(size) records are the hubs of the simulated bench, the
// bytes of the rest are already in the list before the enumeration.
constexpr size_t ListedRecords(size_t size, size_t maxHubs) {
  constexpr size_t record = sizeof(HubInfo);
  size_t records = size <= 1 ? 0 : (size - 1 + record - 1) / record;
  return records < maxHubs ? records : maxHubs;
}

} // namespace fuzzinputs
