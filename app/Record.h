// The updater's hooks into the station's record (history/): the run's start
// and end, the update's hubs and writes, the filter-driver bracket's
// installation and removal. Each writes nothing when the record is off.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/Firmware.h"

// Opens the run's record in the current folder and writes its start record:
// the mode from the argument, or for a run without one from FunctionType
// when settingsRead (else "none").
void RecordRunStart(int argc, char** argv, bool settingsRead);
// The library's interface version, as ApiVersionMatches read it.
void RecordLibraryInterface(int32_t version);
// The end record (once): the status and the result file named by the run
// switches of core/Writers.h.
void RecordRunEnd(int32_t status);

// The bracket: the filter installed by this run, or removed (by: 0 this
// run's, else the cut run's id), each with the filter list read again
// (silently) just after.
void RecordDriverInstalled();
void RecordDriverRemoved(int64_t by);
// The id of a cut run whose filter this run is to remove; 0 when none.
int64_t FilterLeftByCutRun();

// The update's hubs and writes into the record.
class RecordedUpdate final : public UpdateObserver {
public:
  ImageChoiceObserver& Choice() override { return notes_; }
  void Decided(const HubContext& ctx, int index, ShareRole role, BinFileStatus status,
               const char* path) override;
  void Writing(const HubContext& ctx, int index, const char* path, uint8_t shareSPIType) override;
  void Written(int index, int32_t result, bool success) override;
  void Finished(uint32_t failureMask) override;

private:
  // What the image choice of the hub being decided told.
  struct ChoiceNotes final : ImageChoiceObserver {
    int ChainEntry = 0;
    int ImageVersion = -1;
    ChoiceEnd End = ChoiceEnd::NoImage;
    void Wanted(int chainEntry, const char* /*name*/, bool /*everyEntry*/) override {
      ChainEntry = chainEntry;
    }
    void Comparison(const VersionComparison& c) override { ImageVersion = c.BinFileFWVer; }
    void Outcome(const ChoiceOutcome& o) override { End = o.End; }
  };
  ChoiceNotes notes_;
  int64_t writeBegan_ = 0;
};
