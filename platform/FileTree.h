// Folders and whole files, for HubFWCheck's support bundle: the full path a
// path names, a folder's entries with their kinds, a folder made, and a file
// written only when it is new (a file is read with OpenDiskFile, Platform.h).
// Paths are Windows paths as the program builds them (POSIX: the simulated
// Windows' rules, host paths taken as they are).
#pragma once

#include <string>
#include <vector>

namespace platform {

// The separator of the paths FullPath gives: '\\' on Windows, '/' on POSIX.
char FullPathSeparator();

// The full path that path names now: made absolute against the current
// directory, "." and ".." and repeated or trailing separators folded, and
// as far as it exists resolved as the host finds it (links and junctions
// followed, names in the case the folder holds them, Windows' short names
// made long); the part that does not exist yet follows as written. Empty
// when it cannot be had.
std::string FullPath(const char* path);

enum class EntryKind {
  None,   // nothing of that name
  File,   // a file (a link to one counts as the file)
  Folder, // a folder, not a link or junction to one
  Other,  // anything else: a link or junction to a folder, a pipe, a device, a socket
};
// What path names, without opening it.
EntryKind KindOf(const char* path);
// True when the last component of path is itself a link (POSIX: a symbolic
// link; Windows: a reparse point, a symbolic link or a junction), whatever
// it points to; FullPath gives what it points to.
bool IsLink(const char* path);

struct FolderEntry {
  std::string Name;
  EntryKind Kind = EntryKind::None;
};
// The entries of a folder, without "." and "..", in the host's order; false
// when it cannot be listed (missing, not a folder).
bool ListFolder(const char* path, std::vector<FolderEntry>& entries);

// Makes one folder, its parent already there; false with the system's
// reason when it cannot (it exists, the parent is missing, no rights).
bool MakeFolder(const char* path, std::string& reason);

// Writes a new file: the last component of path as written, never a file
// that is there already (POSIX O_EXCL, Windows CREATE_NEW), nothing shared
// while it is written. False with the system's reason when it cannot be made
// or not every byte reached it.
bool WriteNewFile(const char* path, const std::string& bytes, std::string& reason);

} // namespace platform
