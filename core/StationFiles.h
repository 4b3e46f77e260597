// The files a run of HubFWUpdate leaves in its station folder: the one
// place their names are written. Each run deletes every one of them first
// (an earlier run's), so that after a run at most one result file exists
// and it is that run's. Data only: the updater, the checker, the recorder
// and the benchmark take the names from here.
#pragma once

#include <cstddef>

// What a station output is.
enum class OutputKind {
  Log,        // a debug log
  ResultFile, // a mode's result file, which a calling tool reads for the run's outcome
};

struct StationOutput {
  const char* Name;
  OutputKind Kind;
  // The option of the mode that writes it ("/u"); null for a file that no
  // mode names: the debug log of every mode, or a file of an earlier
  // version that is only deleted.
  const char* Mode;
};

constexpr const char* DebugLogFileName = "debug_UI.log";
constexpr const char* CheckResultFileName = "FWVersionResult.txt";
constexpr const char* UpdateResultFileName = "UpdateFWResult.txt";
constexpr const char* BinFileResultFileName = "Version_BinFile.txt";
constexpr const char* FlashResultFileName = "Version_HubSPI.txt";

// In the order a run deletes them.
constexpr StationOutput StationOutputs[] = {
    {DebugLogFileName, OutputKind::Log, nullptr},
    {"debug.log", OutputKind::Log, nullptr},
    {CheckResultFileName, OutputKind::ResultFile, "/i"},
    {UpdateResultFileName, OutputKind::ResultFile, "/u"},
    {BinFileResultFileName, OutputKind::ResultFile, "/fwb"},
    {FlashResultFileName, OutputKind::ResultFile, "/fwc"},
    {"Result.txt", OutputKind::ResultFile, nullptr},
};
constexpr size_t StationOutputCount = sizeof StationOutputs / sizeof StationOutputs[0];
