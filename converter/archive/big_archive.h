// BIG archives of old courses (the .viv texture archives and the .hbf hole
// archives) and loading files by name from the current archive or the disk.
//
// Two kinds of archive are recognised by their first bytes, all numbers
// big-endian, member offsets from the start of the archive:
//   kind 1: C0 FB, directory length D (2 bytes; the directory ends at D + 4),
//           member count (2), entries of offset (3), size (3), name + NUL;
//   kind 2: "BIGF", 4 unread bytes, member count (4), directory end (4),
//           entries of offset (4), size (4), name + NUL.
// Member names compare case-insensitively.
//
// Archives come from outside: every lookup is bounded by the bytes really
// there, an entry whose member does not lie inside the archive is never
// served, and OpenArchive refuses an archive whose directory is damaged.
//
// One archive is current at a time and one more can be set aside (saved)
// while another is current. This state is process-wide and not guarded:
// the conversion program uses it from its main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/state/convert_request.h"

namespace holtmere {

// ---- Directory operations on an archive in memory ----------------------

// 0 (not an archive, or shorter than its header), 1 or 2.
int ArchiveKind(const uint8_t* data, size_t size);

// Finds an entry: with a name, the first entry whose name equals it
// case-insensitively; with a null name, entry number `index` (from 0).
// Returns the entry's name inside `data`, or null on a miss; writes the
// member's offset and size when given (both 0 on a miss). An entry whose
// member lies outside the archive is a miss.
const char* BIG_locateentry(const uint8_t* data, size_t size, const char* name, int index,
                            int* offset, int* memberSize);

// The member's bytes inside `data`, or null. Sets the size found last.
const uint8_t* ArchiveMemberByName(const uint8_t* data, size_t size, const char* name);
const uint8_t* ArchiveMemberByIndex(const uint8_t* data, size_t size, int index);

// Member count from the header (kind 0: 0), but never more than the entries
// the directory really holds, so that a loop over the members stays short.
int ArchiveMemberCount(const uint8_t* data, size_t size);

// Copies the name of entry `index` into `buffer` (NUL-terminated). False,
// with an empty string, on a miss or when the name does not fit.
bool ArchiveMemberName(const uint8_t* data, size_t size, int index, char* buffer, size_t bufferSize);

// `names` is a comma-separated list; each is looked up in turn and its member
// (or null) stored in the next of `results` (room for `maxResults`). The
// commas are put back. Returns the number of names looked up.
int BIG_locatemany(const uint8_t* data, size_t size, char* names, const uint8_t** results,
                   int maxResults);

// The size of the member found last by a lookup (0 after a miss).
int LastMemberSize();

// Checks a whole archive: a known kind, every directory entry complete and
// NUL-terminated inside the data, and every member inside the archive. On
// failure `error` says what is wrong.
bool CheckArchive(const uint8_t* data, size_t size, std::string* error);

// ---- The current archive ------------------------------------------------

// Reads the file "folder/name" (resolved case-insensitively) whole and makes
// it the current archive; an archive that was current becomes the saved one.
// A file that cannot be opened leaves no current archive (the saved one stays
// saved); a file that cannot be read or is not a sound archive restores the
// saved archive as current. Both give false.
bool OpenArchive(const ConvertRequest* file);

// Frees the current archive; the saved one becomes current.
void CloseArchive();

// Whether an archive is current, and its bytes (null and 0 when none).
bool HasCurrentArchive();
const uint8_t* CurrentArchiveData(size_t* size);

// Member count and member names of the current archive (0 / false when none).
int CurrentArchiveMemberCount();
bool CurrentArchiveMemberName(int index, char* buffer, size_t bufferSize);

// The name of the first member of the current archive whose text from its
// last '.' equals `extension` (".MIS") case-insensitively, copied into
// `buffer`; returns `buffer`, or null when none, when there is no current
// archive or when the name does not fit.
char* FindMemberByExtension(const char* extension, char* buffer, size_t bufferSize);

// ---- Loading files ------------------------------------------------------

// A regular file that can be opened for reading (resolved case-insensitively).
bool FileExists(const char* path);

// Frees what *buffer holds (a buffer from these functions, or null), then
// loads `name`: a copy of the current archive's member of that name, else
// the whole file of that path from disk (resolved case-insensitively).
// Returns the new buffer, also stored in *buffer, with its size in *size;
// null (and size 0) when missing or unreadable. Buffers are freed with
// std::free by the caller.
void* LoadFileData(const char* name, void** buffer, int* size);

// Like LoadFileData, but the member or file must be packed: *size is its
// unpacked size and the buffer (that size plus 1024 zero bytes) holds the
// unpacked data. Null when the data are not packed or cannot be unpacked.
void* LoadPackedFile(const char* name, void** buffer, int* size);

// Why the last OpenArchive, LoadFileData or LoadPackedFile failed.
const std::string& LastArchiveError();

// ---- Text files ---------------------------------------------------------

struct TextFile;

// Loads "folder/name" with LoadPackedFile when packed, else LoadFileData.
// Null when that fails.
TextFile* OpenTextFile(const ConvertRequest* file, bool packed);

// The next line with its LF (and a CR before it) kept, or null at the end.
// A line runs to and including the next LF, or to the end of the data; a line
// longer than 1023 bytes is cut to 1023 and the rest of it skipped. The text
// is valid until the next call.
const char* ReadLine(TextFile* file);

void CloseTextFile(TextFile* file);

}  // namespace holtmere
