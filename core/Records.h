// The byte-exact records shared with the hub access library, checked on
// size and on every named offset. Data only: nothing here calls anything.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the hub access library records are little-endian");

constexpr int MaxHubs = 32;
constexpr int MaxTargetIds = 100;
constexpr int MaxModules = 4;

#pragma pack(push, 1)

// One attached hub as the library reports it. The Lib* bytes belong to the
// library and are never read here.
struct HubInfo {
  uint8_t LibData0[263];
  uint16_t VID;
  uint16_t PID;
  uint16_t FWVer;
  uint8_t LibData1[259];
  uint8_t HUBType;
  uint8_t LibData2;
  uint8_t Port;
  uint8_t Depth;
  uint8_t LibData3[2];
  uint8_t HUBIs459;
  uint8_t KT7746Value;
  uint8_t HUBIsQ7;
  uint8_t HUBIsPD;
  uint8_t LibData4[239];
  uint8_t TailFlag;
};

struct HubInfoList {
  uint8_t HubCount;
  HubInfo Hubs[MaxHubs];
};

// The hubs held by the list: HubCount, at most MaxHubs (the library may
// report more than the list can hold).
inline int HubsInList(const HubInfoList& list) {
  return list.HubCount < MaxHubs ? list.HubCount : MaxHubs;
}

struct TargetIdEntry {
  uint32_t TargetId;  // vendor ID << 16 | product ID
  uint16_t TarHeader; // header word the hub's image must carry
  uint8_t SectionU;   // 2 or 3: the [TargetID_Un] section of the line
};

struct TargetIdTable {
  uint8_t TargetIdCount;
  TargetIdEntry Entries[MaxTargetIds];
};

#pragma pack(pop)

static_assert(sizeof(HubInfo) == 778);
static_assert(offsetof(HubInfo, VID) == 263);
static_assert(offsetof(HubInfo, PID) == 265);
static_assert(offsetof(HubInfo, FWVer) == 267);
static_assert(offsetof(HubInfo, HUBType) == 528);
static_assert(offsetof(HubInfo, Port) == 530);
static_assert(offsetof(HubInfo, Depth) == 531);
static_assert(offsetof(HubInfo, HUBIs459) == 534);
static_assert(offsetof(HubInfo, KT7746Value) == 535);
static_assert(offsetof(HubInfo, HUBIsQ7) == 536);
static_assert(offsetof(HubInfo, HUBIsPD) == 537);
static_assert(offsetof(HubInfo, TailFlag) == 777);
static_assert(sizeof(HubInfoList) == 24897);
static_assert(offsetof(HubInfoList, Hubs) == 1);
static_assert(sizeof(TargetIdEntry) == 7);
static_assert(offsetof(TargetIdEntry, TargetId) == 0);
static_assert(offsetof(TargetIdEntry, TarHeader) == 4);
static_assert(offsetof(TargetIdEntry, SectionU) == 6);
static_assert(sizeof(TargetIdTable) == 701);
static_assert(offsetof(TargetIdTable, Entries) == 1);
