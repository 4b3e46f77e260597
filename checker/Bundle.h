// --bundle FOLDER: what support needs of the station, in one folder.
#pragma once

#include <string>

namespace checker {

struct BundleOptions {
  std::string Folder;    // as given: outside the station, new or empty
  bool NoImages = false; // the images listed with their SHA-256, not copied
};

// Writes the bundle of the station in the current directory and says what it
// holds: ExitAllFine when it is whole, ExitSomeFail when a station file could
// not be read whole (the manifest names it), ExitCannotRun when no bundle
// was made (the folder inside the station or the recording, not empty, not
// to be made) or a write into it failed.
int RunBundle(const BundleOptions& options);

// Whether path is folder or lies inside it: both full paths, separators '/'
// and '\\' alike, letters without regard to case, as on Windows.
bool PathWithin(const std::string& path, const std::string& folder);

} // namespace checker
