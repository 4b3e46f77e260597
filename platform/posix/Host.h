// The simulated Windows' path rules, shared by the files of platform/posix:
// Windows paths made host paths, names looked up without regard to case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {
struct AppendResult;
}

namespace platform::host {

// One append to a resolved path (created when missing), as AppendToFile
// promises; with flushError, the file is also flushed to the device before
// it is closed, and the flush's errno (0 when it went well) goes there.
AppendResult Append(const std::string& resolvedPath, const char* data, size_t size,
                    int* flushError);
// fsync with its interruptions retried; 0 also for what cannot be synced (a
// pipe, a device), else the errno.
int Sync(int fd);

// The host's current directory of any length; empty when it cannot be had.
std::string CurrentDirectory();
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
// Splits at separator, dropping empty parts: the components of a path
// ('/'), the folders of a search list (':').
std::vector<std::string> Split(const std::string& text, char separator);
// One component below dir: as written when it exists, else the entry that
// matches it without regard to case, else as written (a name to create).
std::string ResolveIn(const std::string& dir, const std::string& part);
// A Windows path as the program builds it, made a host path: backslashes
// become slashes, repeated separators fold, and each component that does not
// exist as written is looked up without regard to case, as on NTFS.
std::string HostPath(const char* winPath);

} // namespace platform::host
