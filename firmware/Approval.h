// Approved images: the station's list of image hashes, Binfile\SHA256SUMS in
// the format sha256sum writes and "sha256sum -c" checks. Without the list a
// run writes as it always did; with it, a run that writes hubs writes only
// images whose name the list holds (ASCII case aside) with the SHA-256 of
// the file's bytes, and none at all when one of its images is not approved.
//
// The list is read and judged here; the update and HubFWCheck's plan ask the
// same functions, so that the plan cannot foretell another answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The list's path as the program opens it, and as its messages name it.
constexpr const char* ApprovalListPath = ".\\Binfile\\SHA256SUMS";
constexpr const char* ApprovalListName = "Binfile\\SHA256SUMS";
// The most a list may hold: a station's list has a line per image, some
// hundred bytes each. A larger file is a list that cannot be read.
constexpr size_t MaxApprovalListSize = size_t{1024} * 1024;

// One line of the list that names an image.
struct ApprovalEntry {
  std::string Name;   // the file name as the line spells it
  std::string Sha256; // 64 lower-case hexadecimal digits
  int Line = 0;       // 1-based
};

enum class ApprovalListState : uint8_t {
  Absent, // no such file: every image is written as before
  Loaded, // read and well formed
  Failed, // cannot be read or malformed: the run writes nothing
};

struct ApprovalList {
  ApprovalListState State = ApprovalListState::Absent;
  std::vector<ApprovalEntry> Entries;
  int FailedLine = 0;  // the line at fault; 0 when the file as a whole is
  std::string Failure; // why, in a few words
};

// Parses the list's text. Blank lines and lines starting with '#' are passed
// over; CR LF line ends are taken as LF. Any other line is 64 hexadecimal
// digits (either case), then two blanks or a blank and '*', then a name. A
// name listed twice with two hashes is a fault; twice with one hash is not.
// The result is Loaded, or Failed with the line and reason.
ApprovalList ParseApprovalList(std::string_view text);

// The list of the station in the current folder: Absent when Binfile holds
// no entry of that name; Failed when the entry is no disk file, cannot be
// read, is larger than MaxApprovalListSize, or is malformed.
ApprovalList LoadApprovalList();

// The console line of a failed list: "Binfile\SHA256SUMS:LINE: REASON" (the
// line 0 when the file as a whole failed).
std::string ApprovalFailureText(const ApprovalList& list);

enum class ApprovalVerdict : uint8_t {
  Approved,
  NotListed,   // no line names the image
  HashDiffers, // a line names it with another SHA-256
  CannotHash,  // the image could not be read or hashed: not approved
};

// What the list says of one image.
struct ImageApproval {
  ApprovalVerdict Verdict = ApprovalVerdict::NotListed;
  bool Listed = false;
  bool HashMatches = false;
  int Line = 0;        // the line that names it; 0 when none does
  std::string Name;    // the image's file name, the last part of its path
  std::string Sha256;  // the file's SHA-256; empty when it could not be had
  std::string Problem; // why it could not be hashed (CannotHash)
};

// Names as the list compares them: ASCII letters without regard to case,
// every other byte as it is.
char LowerAscii(char c);
bool EqualAsciiCase(std::string_view a, std::string_view b);
bool LessAsciiCase(std::string_view a, std::string_view b);

// The file name of an image path (what follows its last '\' or '/').
std::string ImageFileName(std::string_view path);

// The entry that names an image, ASCII case aside; null when none does.
const ApprovalEntry* FindApprovalEntry(const ApprovalList& list, std::string_view name);

// Judges the image at path against a loaded list: its name looked up, its
// bytes read and hashed now.
ImageApproval ApproveImage(const ApprovalList& list, const char* path);

// Judges an image by its file name and a SHA-256 already taken (64
// lower-case hexadecimal digits; empty when none could be had, which is
// CannotHash): what --verify asks of the image a hub was written with.
ImageApproval ApproveHash(const ApprovalList& list, std::string_view name, std::string_view sha256);

// The name of a verdict in HubFWCheck's JSON document: "approved",
// "notListed", "hashDiffers", "cannotHash".
const char* ApprovalVerdictName(ApprovalVerdict verdict);

// The words of a verdict in the messages: "not listed", "hash differs", or
// the reason the image could not be hashed.
std::string ApprovalWords(const ImageApproval& approval);

struct HubContext;
class ImageCatalogue;

// Every image the update is going to write, in the update's own order, each
// judged once against a loaded list before the first write: the ones not
// approved. The choice is asked as the update asks it (DecideHubUpdate),
// with nothing on the console and the debug log paused, so that the update's
// lines stay where they stand; HubFWCheck's plan asks the same.
std::vector<ImageApproval> ImagesNotApproved(const HubContext& ctx, int count,
                                             ImageCatalogue& catalogue, const ApprovalList& list);

// "Image not approved: NAME (WORDS)" with its line end, the same text on the
// console and in the debug log.
std::string NotApprovedText(const ImageApproval& approval);
