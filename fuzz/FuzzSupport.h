// What every harness shares: a private working folder per harness process
// (the current directory, with the simulated machine folder inside it), the
// reset to the process-start state before each input, and file writes into
// that folder. Standard output goes to /dev/null: the stages print a great
// deal, and libFuzzer reports on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Makes the folder (once), sets HUBSIM_DIR to its hubsim/ and enters it.
// Call from LLVMFuzzerInitialize.
void Enter(const char* harness);

// Back to what a fresh process starts with: the writers and every run
// switch, and none of the files an earlier input left in the folder
// (debug log, result file, journal).
void FreshRun();

// Writes the bytes to a path relative to the working folder (parents made).
void WriteFile(const std::string& path, const void* data, size_t size);
void WriteFile(const std::string& path, const std::string& text);

// The folder itself, absolute.
const std::string& Folder();
// The simulated machine folder, absolute.
std::string MachineFolder();

} // namespace fuzzsupport
