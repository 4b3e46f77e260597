// The image a hub takes, read whole by the checker itself and hashed: the
// proof of the file in Binfile at plan and verify time. The image choice
// keeps reading only the blocks it needs.
#include <cstdio>
#include <string>
#include <vector>

#include "checker/Plan.h"
#include "core/Writers.h"
#include "platform/Platform.h"
#include "platform/Sha256.h"

namespace checker {

ImageFileUse HashImage(const std::string& path) {
  ImageFileUse use;
  use.Path = path;
  std::string bytes;
  switch (platform::ReadDiskFile(path.c_str(), static_cast<size_t>(MaxHashedImageSize), bytes)) {
  case platform::WholeRead::Read:
    break;
  case platform::WholeRead::NotOpened:
    use.Problem = "it cannot be opened";
    return use;
  case platform::WholeRead::TooLarge:
    use.Problem = "it is larger than " + std::to_string(MaxHashedImageSize) +
                  " bytes, the most the checker reads whole";
    return use;
  case platform::WholeRead::Failed:
    use.Problem = "it could not be read whole";
    return use;
  }
  if (!platform::Sha256Hex(bytes, use.Sha256)) {
    use.Problem = "the system's SHA-256 provider failed";
    return use;
  }
  use.Read = true;
  use.Size = bytes.size();
  return use;
}

} // namespace checker
