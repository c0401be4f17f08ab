// The conversion program's current BIG archive (read with the directory
// operations of formats/archive/big_archive.h) and loading files by name
// from the current archive or the disk. OpenArchive refuses an archive whose
// directory is damaged.
//
// One archive is current at a time and one more can be set aside (saved)
// while another is current. This state is process-wide and not guarded:
// the conversion program uses it from its main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/state/convert_request.h"
#include "formats/archive/big_archive.h"

namespace holtmere {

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
