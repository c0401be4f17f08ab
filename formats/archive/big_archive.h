// BIG archives of old courses (the .viv texture archives and the .hbf hole
// archives): directory operations on an archive in memory.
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
// there, and an entry whose member does not lie inside the archive is never
// served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

// 0 (not an archive, or shorter than its header), 1 or 2.
int ArchiveKind(const uint8_t* data, size_t size);

// Finds an entry: with a name, the first entry whose name equals it
// case-insensitively; with a null name, entry number `index` (from 0).
// Returns the entry's name inside `data`, or null on a miss; writes the
// member's offset and size when given (both 0 on a miss). An entry whose
// member lies outside the archive is a miss.
const char* BIG_locateentry(const uint8_t* data, size_t size, const char* name, int index,
                            int* offset, int* memberSize);

// Called on every miss of BIG_locateentry and BIG_locatemany with the name
// looked up (null for a look-up by index) and the index. None by default:
// a miss is silent. Answers the reporter installed before.
using ArchiveMissReporter = void (*)(const char* name, int index);
ArchiveMissReporter SetArchiveMissReporter(ArchiveMissReporter reporter);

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

// The size of the member found last by ArchiveMemberByName,
// ArchiveMemberByIndex or BIG_locatemany (0 after a miss). Callers read it
// right after the lookup, so it is kept with the lookups: one value for the
// whole program (each program or library that links this code has its own),
// not guarded, for use from one thread.
int LastMemberSize();

// Checks a whole archive: a known kind, every directory entry complete and
// NUL-terminated inside the data, and every member inside the archive. On
// failure `error` says what is wrong.
bool CheckArchive(const uint8_t* data, size_t size, std::string* error);

// Copies into `buffer` the name of the first directory entry whose text from
// its last '.' equals `extension` (".MIS") case-insensitively; every entry
// counts, whether or not its member lies inside the archive. False when there
// is none, when data or extension is null, or when the name does not fit
// (then with an empty string).
bool ArchiveMemberNameByExtension(const uint8_t* data, size_t size, const char* extension, char* buffer,
                                  size_t bufferSize);

}  // namespace formats
