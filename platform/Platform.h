// The one interface to the host. win32/ calls the real Windows services;
// posix/ is a simulated Windows whose machine state (registry, version,
// WOW64) lives in the folder HUBSIM_DIR (default "hubsim" in the start
// directory). Paths given here are Windows paths as the program builds them.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Call first in main. POSIX: resolves the simulated machine folder once and
// opens /dev/null on a closed standard stream. Windows: nothing.
void Startup();

// --- console ---
void* StdOutHandle();
// Flushes standard output, then sets the Windows text attribute (on POSIX an
// ANSI colour code, only when standard output is a terminal; 0x07 resets).
void SetTextAttribute(void* console, uint16_t attribute);

// The console text attributes the program uses.
constexpr uint16_t ColourNormal = 0x07;   // grey on black, after every coloured passage
constexpr uint16_t ColourError = 0x0C;    // bright red on black: errors and failures
constexpr uint16_t ColourNoUpdate = 0x2F; // bright white on green: no update needed
constexpr uint16_t ColourBanner = 0xE0;   // black on bright yellow: the warning banner
constexpr uint16_t ColourSuccess = 0x20;  // black on green: the closing success message

// Prints the formatted text in the attribute, then returns to ColourNormal.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
inline void
PrintInColour(void* console, uint16_t attribute, const char* format, ...) {
  SetTextAttribute(console, attribute);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  SetTextAttribute(console, ColourNormal);
}
// While quiet, whatever the program prints on standard output goes to the
// null device; false puts the real standard output back. HubFWCheck runs the
// updater's stages this way and prints its plan in place of their messages.
void SetConsoleQuiet(bool quiet);
// While a long call runs (a hub's write): on a terminal only, the seconds
// since the start on the line below the cursor ("  12 s"), rewritten in
// place each second by a thread of its own. Null, and nothing ever printed,
// when standard output is not a terminal.
struct Progress;
Progress* StartProgress();
// Ends the indicator's thread and erases what it printed, so the next line
// starts where the indicator stood; nothing for null.
void StopProgress(Progress* progress);
// The "cls" command (POSIX: clears only a terminal).
void ClearScreen();
// The "PAUSE" command: prompt, wait for one key (none at end of input).
void Pause();

// --- files ---
// fopen with a Windows path; mode is a C mode such as "rb", "wb", "ab".
std::FILE* OpenFile(const char* path, const char* mode);
// Reads up to size bytes at offset of a file opened for reading, by
// positioned reads past the stream's buffer (POSIX pread; Windows ReadFile at
// an OVERLAPPED offset, which moves the handle's position: a file read this
// way is read only this way). The count read: short at the end of the file,
// 0 at or beyond it or on a failure.
size_t ReadAt(std::FILE* file, uint64_t offset, void* data, size_t size);
// The bytes of a file opened for reading, from where its stream stands to
// the end (up to a failed read, what came before it); the caller closes it.
std::string ReadToEnd(std::FILE* file);
// Deletes a file; false when it could not be deleted (e.g. missing).
bool RemoveFile(const char* path);
// The host's name for a Windows path, as OpenFile would find it now (POSIX:
// the case-insensitive look-up; Windows: the path unchanged). A relative
// path stays relative. For a file that is opened again and again: a path
// resolved before CurrentDirGeneration() changed may name another file now.
std::string ResolvePath(const char* path);
// How an append went: opened is false when the file could not be opened or
// created, written false when not every byte reached it; error is the
// system's reason as a C errno value (Windows: the value the C runtime gives
// that system error, so both builds say the same), 0 when all went well.
struct AppendResult {
  bool opened = false;
  bool written = false;
  int error = 0;
};
// Appends the bytes to the file at a resolved path, creating it when it is
// missing, with one open, one write and one close (no sharing restriction).
AppendResult AppendToFile(const std::string& resolvedPath, const char* data, size_t size);

// Deletes a file that an earlier run left, clearing its read-only attribute
// first (DeleteFileA refuses a read-only file). True when no file of that
// name is left: there was none, it went, or the name is a folder (which is
// no file of a run). False, with the system's reason, when the file is still
// there (held open without sharing, no rights); a read-only file that stays
// keeps its attribute.
bool RemoveOldFile(const char* path, std::string& reason);

// True when Windows maps the last component of path to a device: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 or LPT1 to LPT9, COM and LPT
// with a superscript 1, 2 or 3 (in UTF-8 or the ANSI code page's byte), in any case, with any
// extension ("nul.bin", "COM1.x.BIN") and with blanks before it ("CON .BIN").
// The same rule on both hosts, so that both builds refuse the same names.
bool IsDeviceName(const char* path);
// Opens an existing disk file for reading ("rb"). Null, with nothing opened,
// for a device name (above); null, with the file opened and closed at once,
// for anything that is not a disk file (a folder, a named pipe, a device;
// POSIX opens it without blocking and asks S_ISREG, Windows asks
// GetFileType for FILE_TYPE_DISK), and for a file that cannot be opened.
std::FILE* OpenDiskFile(const char* path);

// How a bounded read of a whole disk file went.
enum class WholeRead : uint8_t {
  Read,      // bytes holds the whole file
  NotOpened, // no disk file by OpenDiskFile's rule, or it cannot be opened
  TooLarge,  // it holds more than the bound (nothing past the bound is read)
  Failed,    // a read failed before its end
};
// Reads a whole file through OpenDiskFile, at most maxBytes of it, in binary:
// a named pipe, a device or a link to one is NotOpened, never waited on; a
// file longer than maxBytes is TooLarge, never read to its end. bytes holds
// the file only when Read (else it is empty). The one reader of every file
// the programs, the recorder and the simulator take in whole; the bound of
// each kind of file is in docs/platform.md.
WholeRead ReadDiskFile(const char* path, size_t maxBytes, std::string& bytes);
// The same for a file already opened for reading, from where its stream
// stands; the caller closes it.
WholeRead ReadWithin(std::FILE* file, size_t maxBytes, std::string& bytes);

struct FindState;
// Starts a wildcard search ("dir\\*.BIN"); null when nothing matches or the
// folder is missing. The first entry's name goes to name.
FindState* FindFirst(const char* pattern, std::string& name);
// Next entry in the host's order; false at the end.
bool FindNext(FindState* search, std::string& name);
void FindEnd(FindState* search);

// One folder search over FindFirst/FindNext/FindEnd, ended when it goes out
// of scope, so that every exit of a scan ends its search:
//   for (FolderSearch s(pattern); s.HasEntry(); s.Next()) use(s.Name());
class FolderSearch {
public:
  explicit FolderSearch(const char* pattern) : state_(FindFirst(pattern, name_)) {
    hasEntry_ = state_ != nullptr;
  }
  ~FolderSearch() { FindEnd(state_); }
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;

  // False when the search could not start (no folder, nothing matches).
  bool Started() const { return state_ != nullptr; }
  // True while Name() holds an entry; false once the entries ran out.
  bool HasEntry() const { return hasEntry_; }
  const std::string& Name() const { return name_; }
  // Moves to the next entry in the host's order; false at the end.
  bool Next() {
    if (hasEntry_) hasEntry_ = FindNext(state_, name_);
    return hasEntry_;
  }

private:
  std::string name_;
  FindState* state_;
  bool hasEntry_ = false;
};

// The current directory; false when it cannot be had within MAX_PATH.
bool GetCurrentDir(std::string& path);
bool SetCurrentDir(const char* path);
// Goes up each time SetCurrentDir changes the current directory.
unsigned CurrentDirGeneration();

// --- registry ---
enum class RegRoot { LocalMachine, CurrentUser };
// What a read of a value found.
enum class RegRead : uint8_t {
  Read,       // data holds its bytes
  Missing,    // the key or the value does not exist
  TooLong,    // its data is longer than maxBytes
  Unreadable, // it could not be read for another reason (access refused, ...)
};
// Reads the raw bytes of a value into data (untouched unless Read).
RegRead ReadRegistryValue(RegRoot root, const char* key, const char* value, size_t maxBytes,
                          std::vector<uint8_t>& data);
// ReadRegistryValue's Read: false when the key cannot be opened, the value is
// missing, or its data is longer than maxBytes.
bool RegReadValue(RegRoot root, const char* key, const char* value, size_t maxBytes,
                  std::vector<uint8_t>& data);
// Creates (or opens) the key and sets value to the REG_DWORD data; false on
// the first failing step.
bool RegSetDword(RegRoot root, const char* key, const char* value, uint32_t data);
// The registry types that RegWriteValue writes (Windows type numbers).
enum class RegType : uint32_t { Sz = 1, Binary = 3, Dword = 4, MultiSz = 7 };
// Creates (or opens) the key and sets value to the raw data bytes of the
// given type; false on the first failing step. Used by the test tools.
bool RegWriteValue(RegRoot root, const char* key, const char* value,
                   const std::vector<uint8_t>& data, RegType type);

// --- system ---
// The plain version record; false (and 0.0) when the query fails.
bool GetOsVersion(uint32_t& major, uint32_t& minor);
// True when the process runs under WOW64 (IsWow64Process looked up at run time).
bool RunsUnderWow64();
// Starts the command line as a hidden process, waits for it and stores its
// exit code; false (exitCode untouched) when it cannot be started.
bool RunHidden(const char* commandLine, uint32_t& exitCode);
// UTF-16LE bytes to the 8-bit default code page, code unit for code unit
// (NUL units included).
std::string WideToAnsi(const uint8_t* utf16le, size_t byteCount);

// --- the machine lock: one update at a time on a machine ---
// Windows: the named mutex Global\HubFWUpdate.MachineLock (the hubs belong
// to the whole machine, across logon sessions). POSIX: the file
// HubFWUpdate.lock of the simulated machine folder, held with fcntl
// (F_SETLK), which says which process holds it and since when. The system
// lets go of both when the process ends, however it ends.
enum class LockState {
  Owned,    // this process holds it now
  Held,     // another process holds it
  Unlocked, // POSIX only: the machine folder cannot hold the lock file
};
// Who holds the lock, as far as the system tells (Windows tells nothing).
struct LockHolder {
  uint32_t Pid = 0;  // 0 when unknown
  std::string Since; // local time "2025-01-31 08:15:02"; empty when unknown
};
struct MachineLock;
// Takes the lock without waiting. Owned: the returned lock holds it until
// ReleaseMachineLock. Held: null, holder says who holds it; on Windows a
// mutex that cannot even be made counts as held, with the reason. Unlocked:
// null, reason says why no lock file could be had.
MachineLock* TakeMachineLock(LockState& state, LockHolder& holder, std::string& reason);
// Lets go of the lock; nothing for null.
void ReleaseMachineLock(MachineLock* lock);
// Whether another process holds the lock now, without taking it (POSIX:
// F_GETLK; Windows: the mutex exists, or may not be opened).
bool MachineLockHeld(LockHolder& holder);

// --- libraries ---
// The folder of the running program, without a trailing separator (Windows:
// the module file's folder; POSIX: the executable's); empty when unknown.
std::string ProgramFolder();
// The folder of the module (program or shared library) that holds address;
// empty when unknown. A library finds its own folder with the address of one
// of its functions.
std::string ModuleFolder(const void* address);
// Loads fileName from folder only, never through a search path (Windows: the
// full path with LoadLibraryExA, critical-error dialogs off; POSIX: dlopen of
// the full path). Null on failure, with the system's reason in reason
// (Windows: "The specified module could not be found. (126)").
void* LoadLibraryFrom(const std::string& folder, const char* fileName, std::string& reason);
// The address of an exported function (undecorated name); null when absent,
// with the system's reason in reason.
void* LibrarySymbol(void* library, const char* name, std::string& reason);
void UnloadLibrary(void* library);

// --- the running process, as a recording names it ---
// The running program's file as a full path; empty when unknown.
std::string ProgramFile();
// The process's command line and its words, the program's first: Windows
// gives the line as the process was started and the words as the C runtime
// splits it; POSIX gives the words as the process received them and the line
// they make, quoted as Windows would need it.
void ProcessCommandLine(std::string& line, std::vector<std::string>& words);
// A command line split into words as the Windows C runtime does: the program
// name (quotes only group), then the arguments with the runtime's backslash
// and quote rules. JoinCommandLine is its inverse.
std::vector<std::string> SplitCommandLine(const char* line);
std::string JoinCommandLine(const std::vector<std::string>& words);
// The file version of a program's version resource ("1.3.4.2"); false when
// it has none. POSIX programs have none. (Windows: in a source of its own, so
// that only a module that asks for it imports the version library.)
bool FileVersion(const std::string& path, std::string& version);

// --- locks between processes ---
// The exclusive lock on a file of the host (a host path, made when missing and
// left in place), waiting up to timeoutMs while another process holds it;
// null when it cannot be had, with the system's reason or "held by another
// process". The lock ends with UnlockHostFile or with the process.
struct HostLock;
HostLock* LockHostFile(const std::string& path, int timeoutMs, std::string& reason);
void UnlockHostFile(HostLock* lock);

// --- the station's record ---
// AppendToFile, then the file flushed to the device before it is closed
// (POSIX: fsync on the same descriptor; Windows: FlushFileBuffers on a handle
// opened for it after the append). flushError: 0, or the flush's reason as a
// C errno value (as AppendResult's error); not set when the append failed.
AppendResult AppendAndFlush(const std::string& resolvedPath, const char* data, size_t size,
                            int& flushError);
// Renames the file at a resolved path to another, replacing a file of that
// name (POSIX rename, Windows MoveFileExA with MOVEFILE_REPLACE_EXISTING); 0,
// or the reason as a C errno value.
int RenameReplacing(const std::string& fromResolved, const std::string& toResolved);
// True when the file at a resolved path has the read-only attribute (POSIX:
// no write permission at all), which Windows keeps every user from writing,
// the administrator too; false for a folder or a missing file.
bool IsReadOnlyFile(const std::string& resolvedPath);
// The station's name: Windows the computer name (GetComputerNameA); POSIX
// the simulated machine's, COMPUTERNAME when it is set and not empty, else
// the host's name. Empty when unknown.
std::string ComputerName();

// The process exit code for a run status (POSIX keeps 8 bits: the low byte,
// but a nonzero status never becomes 0).
int ExitCodeFor(int32_t status);

} // namespace platform
