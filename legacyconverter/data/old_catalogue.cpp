/*
 * Reads course and library entries out of the registry catalogue. An Init call builds a
 * CourseRegEntry from the GUID and base key, then copies the values into members, refusing an
 * entry that lacks its key, name or file name.
 */
#include "legacyconverter/data/old_catalogue.h"

#include <cstring>
#include <vector>

#include "outside/utils/guid_utils.h"

namespace Sablemoor {

namespace {

std::string EntryPath(const GUID& guid, const char* base) {
  return std::string(base ? base : "") + "\\" + CGUIDUtils::StringFromGUID(guid);
}

// Assembles the four bytes low byte first, whatever the host's byte order: 01 02 00 00 gives
// 0x0201, or 513. A value that does not come back as exactly four bytes reads as 0.
unsigned long ReadNumber(const RegEntry& entry, const char* name) {
  unsigned char bytes[4] = {};
  if (entry.GetValue(name, bytes, sizeof bytes) != sizeof bytes) return 0;
  unsigned long v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[i];
  return v;
}

}  // namespace

CourseRegEntry::CourseRegEntry(const GUID& guid, const char* base)
    : RegEntry(platform::HKEY_LOCAL_MACHINE, EntryPath(guid, base).c_str()), m_Guid(guid) {}

// The length is bounded by both n and the first zero byte, so a value stored without a terminator
// ends at n. A value holding just a terminator succeeds with an empty string.
bool CourseRegEntry::GetString(const char* name, std::string& value) const {
  std::vector<unsigned char> buffer(4096);
  const unsigned long n = GetValue(name, buffer.data(), static_cast<unsigned long>(buffer.size()));
  if (n == 0) return false;
  value.assign(reinterpret_cast<const char*>(buffer.data()), strnlen(reinterpret_cast<const char*>(buffer.data()), n));
  return true;
}

bool CourseInfoC::Init(CourseRegEntry& entry, GUID guid) {
  m_Guid = guid;
  if (!entry.DoesKeyExist() || !entry.GetString("Name", m_Name) || !entry.GetString("Filename", m_FileName))
    return false;
  entry.GetString("Picture", m_Picture);
  entry.GetString("Music", m_Music);
  entry.GetString("AVI", m_Avi);
  entry.GetString("Text", m_Text);
  m_FullSwap = static_cast<int>(ReadNumber(entry, "IsFullSwap"));
  m_SwapSize = ReadNumber(entry, "SwapFileSize");
  return true;
}

bool CourseInfoC::Init(GUID guid, const char* base) {
  CourseRegEntry entry(guid, base);
  return Init(entry, guid);
}

bool LibraryInfoC::Init(CourseRegEntry& entry, GUID guid) {
  m_Guid = guid;
  // Value names are matched without regard to case: "FileName" is "Filename".
  return entry.DoesKeyExist() && entry.GetString("Name", m_Name) && entry.GetString("FileName", m_FileName);
}

bool LibraryInfoC::Init(GUID guid) {
  CourseRegEntry entry(guid, kPredecessorLibraries);
  return Init(entry, guid);
}

}  // namespace Sablemoor
