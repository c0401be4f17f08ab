/*
 * Answers queries on a mapped library file by turning a header slot and an index into a
 * descriptor, and that into a view of the item's bytes. Item getters end in Load, and Indexed
 * first looks the item's number up in a table of 16-bit entries. Descriptions are read out of info
 * records, and the gallery search keeps its result in two fields.
 */
#include "legacyconverter/data/old_library.h"

#include <strings.h>

#include <cstring>

#include "legacyconverter/data/course_text.h"

namespace Sablemoor {

bool LibraryC::ComputeDesiredSwapSize(int) {
  m_DesiredSwapSize = 0;
  return true;
}

void LibraryC::UnloadData() {
  for (tagDescriptor* d = m_Header.NextDescriptor(nullptr); d; d = m_Header.NextDescriptor(d))
    if (d->IsInRam()) UnloadMemObject(*d);
}

// A library file holds its items: each must lie inside the file.
bool LibraryC::CheckItems() {
  // The end is computed in unsigned 64 bits, so it cannot wrap. With a file of 1000 bytes, an item
  // at 900 of size 100 passes and one of size 101 fails. Items of size 0 or less are not checked.
  for (tagDescriptor* d = m_Header.NextDescriptor(nullptr); d; d = m_Header.NextDescriptor(d))
    if (d->size > 0 && (d->cdLocation < 0 || uint64_t(uint32_t(d->cdLocation)) + uint32_t(d->size) > m_SourceSize))
      return Fail("the file is truncated: an item lies beyond its end");
  return true;
}

std::string LibraryC::GetName() const {
  const tagCourse& h = m_Header.Header();
  // A name that fills all 40 bytes has no terminator, so the length is capped at the field.
  return std::string(h.name, strnlen(h.name, sizeof h.name));
}

ItemBytes LibraryC::Load(uint32_t slot, int i) {
  tagDescriptor* d = m_Header.Descriptor(slot, i);
  if (!d) return {};
  LoadMemObject(*d);
  return Bytes(*d);
}

ItemBytes LibraryC::Indexed(uint32_t indexSlot, uint32_t slot, int i) {
  const int index = m_Header.Int16Entry(indexSlot, i, -1);
  return index < 0 ? ItemBytes{} : Load(slot, index);
}

ItemBytes LibraryC::GetTopViewObject(int i) {
  if (i >= GetObjectCount()) return {};
  return Indexed(kOldTopViewIndex, kOldTopViewObjects, i);
}

ItemBytes LibraryC::GetPanBlock(int i, bool first) {
  if (!first) {
    const tagDescriptor* second = m_Header.Descriptor(kOldPanBlocks2, i);
    if (second && second->size > 0) return Load(kOldPanBlocks2, i);
  }
  return Load(kOldPanBlocks1, i);
}

ItemBytes LibraryC::GetLieIndicator(int i) {
  const int n = GetNumLieIndicators();
  // Only the low 16 bits are compared, so a sign-extended -1 matches 0xFFFF. With 10 indicators,
  // -1 gives 7, -3 gives 8 and -2 gives 9.
  switch (static_cast<uint16_t>(i)) {
    case 0xFFFC:
    case 0xFFFF: i = n - 3; break;
    case 0xFFFD: i = n - 2; break;
    case 0xFFFE: i = n - 1; break;
    default: break;
  }
  return Load(kOldLieIndicators, i);
}

int LibraryC::GetSoundSize(int i) {
  // Bounded matches GetSound: an index out of range yields the size of sound 0.
  const tagDescriptor* d = m_Header.Descriptor(kOldSounds, Bounded(i, GetSoundCount()));
  return d ? d->size : 0;
}

ItemBytes LibraryC::GetTextureInfo(int i) {
  if (i < 0 || i >= GetTextureInfoCount()) return {};
  return Load(kOldTextureInfos, i);
}

ItemBytes LibraryC::GetPanInfo(int i) {
  // Equal offsets mean the pan info table is empty; Load would otherwise reach into the binary
  // infos that share its start.
  if (m_Header.Header().Slot(kOldPanInfo) == m_Header.Header().Slot(kOldBinaryInfos)) return {};
  return Load(kOldPanInfo, i);
}

bool LibraryC::InfoText(const ItemBytes& info, std::string* text) {
  // The text needs at least one byte after offset 9. A 12-byte record yields at most 3 characters,
  // terminated or not.
  if (!info || info.size <= 9) return false;
  const char* start = reinterpret_cast<const char*>(info.data + 9);
  text->assign(start, strnlen(start, info.size - 9));
  return true;
}

std::string LibraryC::Description(const ItemBytes& info) {
  std::string text;
  if (!InfoText(info, &text)) return TranslateCourseText(nullptr);
  return TranslateCourseText(text.c_str());
}

int LibraryC::GetNumSubTerrains(int i) const {
  const tagTerrainSection* s = m_Header.Section(i);
  return s ? s->numSubTerrains : 0;
}

int LibraryC::GetTextureIndex(int i) const {
  const int entry = m_Header.Int16Entry(kOldTextureRemap, i, 255);
  return entry == 255 ? i : entry;
}

int LibraryC::GetTextureIdByType(int type) const {
  // The header stores 12 unsigned bytes, so a real entry can't be mistaken for -1.
  if (type < 0 || type >= 12) return -1;
  return m_Header.Header().textureTypes[type];
}

const tagPanorama* LibraryC::GetPanDesc() const {
  return reinterpret_cast<const tagPanorama*>(m_Header.Bytes() + 102);
}

const tagPanoramaBlock* LibraryC::GetPanBlockDesc(int i, bool first) const {
  return reinterpret_cast<const tagPanoramaBlock*>(
      m_Header.Entry(first ? kOldPanBlockDescs1 : kOldPanBlockDescs2, i, sizeof(tagPanoramaBlock)));
}

const tagCourseObjectHeader* LibraryC::GetObjectHeader(bool first, int i) const {
  return reinterpret_cast<const tagCourseObjectHeader*>(
      m_Header.Entry(first ? kOldObjectHeaders1 : kOldObjectHeaders2, i, sizeof(tagCourseObjectHeader)));
}

void LibraryC::GetTournamentIndexes(int& first, int& last) {
  // Both fields stay -1 when nothing matches, so such a library is searched again on each call.
  // Only the first run counts: matches at 4, 5, 6 and 9 give 4 and 6.
  if (m_FirstGallery == -1 && m_LastGallery == -1) {
    auto isGallery = [this](int i) {
      std::string text;
      return InfoText(GetTournInfo(i), &text) && strcasecmp(text.c_str(), "standing gallery") == 0;
    };
    for (int i = 0; i < GetTournInfoCount(); ++i)
      if (isGallery(i)) {
        m_FirstGallery = m_LastGallery = i;
        while (m_LastGallery + 1 < GetTournInfoCount() && isGallery(m_LastGallery + 1)) ++m_LastGallery;
        break;
      }
  }
  first = m_FirstGallery;
  last = m_LastGallery;
}

}  // namespace Sablemoor
