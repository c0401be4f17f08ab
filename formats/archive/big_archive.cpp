/*
 * Looks up members of an archive held in memory by reading its directory afresh on each call; no
 * index is built. WalkDirectory decodes and bounds the entries for both kinds and hands each to a
 * visitor, and the lookups, the count, the extension search and the whole-archive check differ
 * mainly in that visitor. Names and member pointers handed back point into the caller's data, so
 * they last only as long as it does. Two globals are shared: the size of the last member, set by
 * the ArchiveMember lookups that return bytes, and the miss reporter.
 */
#include "formats/archive/big_archive.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace formats {

namespace {

uint32_t Be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

struct Entry {
  uint32_t offset;
  uint32_t size;
  // Points into the archive data, not to a copy; the walk has already found its NUL.
  const char* name;
  size_t nameLength;
  bool inside;  // the member lies inside the archive
};

enum class Walk { Done, Stopped, Damaged };

// Visits the directory entries in order, counting from 0, while the entry's
// start lies before the directory end. `visit` returns true to stop.
// Damaged when an entry runs past the end of the data.
template <typename Visit>
Walk WalkDirectory(const uint8_t* data, size_t size, Visit visit, std::string* error = nullptr) {
  const int kind = ArchiveKind(data, size);
  if (kind == 0) return Walk::Done;
  const int field = kind == 1 ? 3 : 4;
  // The first entry follows the header, whose 6 or 16 bytes ArchiveKind has already found present,
  // so pos starts no further than size.
  size_t pos = kind == 1 ? 6 : 16;
  const size_t dirEnd = kind == 1 ? size_t(Be(data + 2, 2)) + 4 : size_t(Be(data + 12, 4));
  for (int index = 0; pos < dirEnd; ++index) {
    // The directory end comes from the header and may exceed size, so each entry is checked
    // against the data itself. The subtraction cannot wrap: pos is at most size here, since each
    // step ends just past a NUL found inside the data. The extra 1 is the least a name can take,
    // its NUL.
    if (size - pos < size_t(2 * field) + 1) {
      if (error) *error = "directory entry " + std::to_string(index) + " runs past the end of the archive";
      return Walk::Damaged;
    }
    Entry e;
    e.offset = Be(data + pos, field);
    e.size = Be(data + pos + field, field);
    e.name = reinterpret_cast<const char*>(data + pos + 2 * field);
    const void* nul = std::memchr(e.name, 0, size - pos - size_t(2 * field));
    if (nul == nullptr) {
      if (error) *error = "name of directory entry " + std::to_string(index) + " is not terminated";
      return Walk::Damaged;
    }
    e.nameLength = size_t(static_cast<const char*>(nul) - e.name);
    // Subtracting after the offset test avoids the overflow that offset + size could have. With
    // 100 bytes of data, offset 90 and size 10 is inside, size 11 is not.
    e.inside = e.offset <= size && e.size <= size - e.offset;
    if (visit(e, index)) return Walk::Stopped;
    // A kind 1 entry named "a.fsh" takes 6 + 5 + 1 = 12 bytes, so from 6 the next entry starts at
    // 18.
    pos += size_t(2 * field) + e.nameLength + 1;
  }
  return Walk::Done;
}

int g_lastMemberSize = 0;

// Finds an entry by name (or by index when name is null); only entries whose
// member lies inside the archive are found.
std::optional<Entry> Locate(const uint8_t* data, size_t size, const char* name, int index) {
  std::optional<Entry> found;
  if (data == nullptr) return found;
  const std::string_view wanted = name ? std::string_view(name) : std::string_view();
  WalkDirectory(data, size, [&](const Entry& e, int i) {
    const bool match = name ? EqualNoCase(std::string_view(e.name, e.nameLength), wanted) : i == index;
    if (!match) return false;
    // The walk stops at the first match even when its member lies outside, so a later entry of the
    // same name is not served in its place.
    if (e.inside) found = e;
    return true;
  });
  return found;
}

const uint8_t* Member(const uint8_t* data, size_t size, const char* name, int index) {
  const std::optional<Entry> e = Locate(data, size, name, index);
  // Written on a miss too, so a stale size never outlasts a failed lookup.
  g_lastMemberSize = e ? int(e->size) : 0;
  return e ? data + e->offset : nullptr;
}

bool CopyName(std::string_view name, char* buffer, size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return false;
  if (name.size() + 1 > bufferSize) {
    buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = 0;
  return true;
}

}  // namespace

int ArchiveKind(const uint8_t* data, size_t size) {
  if (data == nullptr) return 0;
  if (size >= 6 && data[0] == 0xC0 && data[1] == 0xFB) return 1;
  if (size >= 16 && std::memcmp(data, "BIGF", 4) == 0) return 2;
  return 0;
}

namespace {
ArchiveMissReporter g_missReporter = nullptr;
void ReportMiss(const char* name, int index) {
  if (g_missReporter) g_missReporter(name, index);
}
}  // namespace

ArchiveMissReporter SetArchiveMissReporter(ArchiveMissReporter reporter) {
  const ArchiveMissReporter before = g_missReporter;
  g_missReporter = reporter;
  return before;
}

const char* BIG_locateentry(const uint8_t* data, size_t size, const char* name, int index,
                            int* offset, int* memberSize) {
  const std::optional<Entry> e = Locate(data, size, name, index);
  if (offset) *offset = e ? int(e->offset) : 0;
  if (memberSize) *memberSize = e ? int(e->size) : 0;
  if (!e) ReportMiss(name, index);
  return e ? e->name : nullptr;
}

const uint8_t* ArchiveMemberByName(const uint8_t* data, size_t size, const char* name) {
  // A null name would make Locate search by index and return member 0.
  if (name == nullptr) {
    g_lastMemberSize = 0;
    return nullptr;
  }
  return Member(data, size, name, 0);
}

const uint8_t* ArchiveMemberByIndex(const uint8_t* data, size_t size, int index) {
  return Member(data, size, nullptr, index);
}

int ArchiveMemberCount(const uint8_t* data, size_t size) {
  const int kind = ArchiveKind(data, size);
  if (kind == 0) return 0;
  const uint32_t declared = kind == 1 ? Be(data + 4, 2) : Be(data + 8, 4);
  uint32_t entries = 0;
  // Stops once the declared count is reached. With 5 declared and 3 entries present the result is
  // 3; with 2 declared it is 2.
  WalkDirectory(data, size, [&](const Entry&, int) { return ++entries >= declared; });
  return int(entries < declared ? entries : declared);
}

bool ArchiveMemberName(const uint8_t* data, size_t size, int index, char* buffer, size_t bufferSize) {
  const std::optional<Entry> e = Locate(data, size, nullptr, index);
  if (!e) {
    // Leaves an empty string in the buffer, if there is one.
    CopyName("", buffer, bufferSize);
    return false;
  }
  return CopyName(std::string_view(e->name, e->nameLength), buffer, bufferSize);
}

int BIG_locatemany(const uint8_t* data, size_t size, char* names, const uint8_t** results,
                   int maxResults) {
  if (names == nullptr) return 0;
  int count = 0;
  char* start = names;
  for (;;) {
    char* comma = std::strchr(start, ',');
    // Each name is terminated in place, so the list must be writable; the comma goes back only
    // after the lookup and the miss report have used the name.
    if (comma) *comma = 0;
    // Names beyond maxResults are stepped over without a lookup. An empty stretch counts as a
    // name: "a,,b" fills three results.
    if (count < maxResults) {
      results[count] = ArchiveMemberByName(data, size, start);
      if (!results[count]) ReportMiss(start, count);
      ++count;
    }
    if (!comma) break;
    *comma = ',';
    start = comma + 1;
  }
  return count;
}

int LastMemberSize() { return g_lastMemberSize; }

bool CheckArchive(const uint8_t* data, size_t size, std::string* error) {
  std::string why;
  // Tested first because a walk over an unknown kind visits nothing and still ends as Done.
  if (ArchiveKind(data, size) == 0) {
    why = "not a BIG archive";
  } else {
    const Walk w = WalkDirectory(
        data, size,
        [&](const Entry& e, int index) {
          if (e.inside) return false;
          why = "member " + std::to_string(index) + " (" + std::string(e.name, e.nameLength) +
                ") lies outside the archive";
          return true;
        },
        &why);
    // Otherwise `why` is already filled, by the visitor when it stopped or by the walk when an
    // entry was damaged.
    if (w == Walk::Done) return true;
  }
  if (error) *error = why;
  return false;
}

bool ArchiveMemberNameByExtension(const uint8_t* data, size_t size, const char* extension, char* buffer,
                                  size_t bufferSize) {
  if (data == nullptr || extension == nullptr) return false;
  const std::string_view wanted(extension);
  std::optional<std::string_view> found;
  WalkDirectory(data, size, [&](const Entry& e, int) {
    const std::string_view name(e.name, e.nameLength);
    const size_t dot = name.rfind('.');
    // The dot is part of the comparison: "hole.1.mis" yields ".mis", which equals ".MIS" but not
    // "MIS".
    if (dot == std::string_view::npos || !EqualNoCase(name.substr(dot), wanted)) return false;
    found = name;
    return true;
  });
  // Without a match the buffer is left untouched, as CopyName is not reached.
  return found && CopyName(*found, buffer, bufferSize);
}

}  // namespace formats
