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
  std::FILE* file = platform::OpenFile(path.c_str(), "rb");
  if (!file) {
    use.Problem = "it cannot be opened";
    return use;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::vector<uint8_t> bytes;
  bool whole = false;
  if (size >= 0 && size <= MaxHashedImageSize && std::fseek(file, 0, SEEK_SET) == 0) {
    bytes.resize(static_cast<size_t>(size));
    // One read of the whole file, and nothing after it: it did not grow.
    whole =
        std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fgetc(file) == EOF;
  }
  // Read only: nothing is lost when the close fails.
  static_cast<void>(std::fclose(file));
  if (size < 0) {
    use.Problem = "its size cannot be had";
    return use;
  }
  if (size > MaxHashedImageSize) {
    use.Problem = "it is larger than " + std::to_string(MaxHashedImageSize) +
                  " bytes, the most the checker reads whole";
    return use;
  }
  platform::Sha256Digest digest{};
  if (!whole) {
    use.Problem = "it could not be read whole";
    return use;
  }
  if (!platform::Sha256(bytes.data(), bytes.size(), digest)) {
    use.Problem = "the system's SHA-256 provider failed";
    return use;
  }
  use.Read = true;
  use.Size = static_cast<uint64_t>(size);
  use.Sha256 = platform::Sha256Hex(digest);
  return use;
}

} // namespace checker
