/*
 * Summarizes installed courses and libraries straight from their files, without a course manager.
 * SummarizeCatalogue walks the two registry catalogues and fills in each record's GUID, name and
 * file name before ReadCourseFile or ReadLibraryFile completes it. Both readers load the whole
 * file into memory, let CourseHeaderBlock parse it and check stored offsets against the file size
 * before following them. A failed read is kept in the record as fileRead and error, so the walk
 * goes on, and PrintSummary later turns it into a false result.
 */
#include "testsupport/course_summary.h"

#include <cstring>

#include "formats/course/catalogue_keys.h"
#include "formats/course/header_block.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "testsupport/file_io.h"

namespace testsupport::summary {

namespace {

using formats::CourseHeaderBlock;

// Copies a T out of the file, or returns false and leaves *out alone. T must be trivially
// copyable; the copy also avoids misaligned access.
template <typename T>
bool ReadAt(const std::vector<uint8_t>& file, uint64_t offset, T* out) {
  // Testing the offset first keeps the subtraction from wrapping. In a 100-byte file, a 4-byte
  // read at 98 fails because only 2 bytes remain.
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

// Triangles of the terrain poly object of a patch, read from its data block.
int PatchTriangles(const std::vector<uint8_t>& file, const tagPatch& patch) {
  // These fields are signed, so they are tested before the casts below, which would turn a
  // negative value into a huge offset.
  if (patch.poly1 <= 0 || patch.data.size <= 0 || patch.data.cdLocation < 0) return 0;
  // poly1 is an offset from the start of the patch's data block and must fall inside it.
  if (patch.poly1 >= patch.data.size) return 0;
  const uint64_t object = uint64_t(patch.data.cdLocation) + uint64_t(patch.poly1);
  tagPolyObjectHead head;
  // The upper limit bounds the loop when a damaged file gives an absurd group count.
  if (!ReadAt(file, object, &head) || head.numGroups < 0 || head.numGroups > 65535) return 0;
  int triangles = 0;
  for (int g = 0; g < head.numGroups; ++g) {
    tagPolyGroup group;
    // Groups lie back to back from kPolyGroupOffset, so group 2 starts two group sizes after it.
    // If the file ends early, the triangles summed so far are kept.
    if (!ReadAt(file, object + kPolyGroupOffset + sizeof(tagPolyGroup) * uint64_t(g), &group)) break;
    if (group.numTriangles > 0) triangles += group.numTriangles;
  }
  return triangles;
}

void ReadCourseFile(CourseSummary& c) {
  const std::vector<uint8_t> file = ReadBytes(c.filename);
  CourseHeaderBlock block;
  if (file.empty() || !block.Load(file.data(), file.size(), &c.error)) {
    // An empty file never reaches Load, so no error text has been set and this one stands in.
    if (c.error.empty()) c.error = "cannot read " + c.filename;
    return;
  }
  c.fileRead = true;
  const tagCourse& header = block.Header();
  // The name may fill its whole field without a terminator, so its length is limited to the field.
  c.fileName.assign(header.name, strnlen(header.name, sizeof header.name));
  for (int h = 0; h < block.HoleCount(); ++h) {
    const tagHoleInfo* hole = block.Hole(h);
    if (!hole || hole->par <= 0) continue;
    c.holes.push_back({h + 1, hole->par, hole->handicap, static_cast<int>(block.Tees(h).size()),
                       static_cast<int>(block.Pins(h).size())});
  }
  c.patches = block.PatchCount();
  for (int p = 0; p < c.patches; ++p)
    if (const tagPatch* patch = block.Patch(p)) {
      c.triangles += PatchTriangles(file, *patch);
      // Negative counts are left out, so they cannot lower the total.
      if (patch->numObjects > 0) c.objects += patch->numObjects;
    }
  // Limited by the table size as well as the stored count, which comes from the file.
  for (int slot = 0; slot < header.numLibraries && slot < kMaxLibraries; ++slot)
    c.libraries.push_back(CGUIDUtils::StringFromGUID(header.LibraryId(slot)));
}

void ReadLibraryFile(LibrarySummary& l) {
  const std::vector<uint8_t> file = ReadBytes(l.filename);
  CourseHeaderBlock block;
  if (file.empty() || !block.Load(file.data(), file.size(), &l.error)) {
    if (l.error.empty()) l.error = "cannot read " + l.filename;
    return;
  }
  l.fileRead = true;
  l.textures = block.Header().numTextures;
  l.panBlocks = block.Header().numPanBlocks;
  for (int i = 0; i < l.textures; ++i) {
    const tagDescriptor* d = block.TableEntry(kSlotTextureNames, i);
    // Stops at the first unusable entry and does not skip it, so textureNames[i] always belongs to
    // texture i. The list can therefore be shorter than the texture count.
    if (!d || d->size <= 0 || d->cdLocation < 0) break;
    const uint64_t at = static_cast<uint64_t>(d->cdLocation), size = static_cast<uint64_t>(d->size);
    if (at > file.size() || file.size() - at < size) break;
    const char* text = reinterpret_cast<const char*>(file.data() + at);
    // The descriptor's size caps the search for a terminator, so a name without one ends with its
    // block.
    l.textureNames.emplace_back(text, strnlen(text, size));
  }
}

}  // namespace

CatalogueSummary SummarizeCatalogue() {
  CatalogueSummary s;
  for (const char* catalogue : {formats::kCoursesCatalogue, formats::kLibrariesCatalogue}) {
    CRegistry key(platform::HKEY_LOCAL_MACHINE, catalogue);
    std::vector<std::string> guids;
    // A catalogue that is missing or cannot be listed leaves its list empty, and the other one is
    // still read.
    if (!key.KeyExists() || !key.EnumKeys(guids)) continue;
    for (const std::string& guid : guids) {
      CRegistry entry(platform::HKEY_LOCAL_MACHINE, (std::string(catalogue) + "\\" + guid).c_str());
      // New strings for each entry, so no value carries over from the one before.
      std::string name, filename;
      entry.GetString(formats::kCatalogueName, name);
      entry.GetString(formats::kCatalogueFilename, filename);
      if (std::strcmp(catalogue, formats::kCoursesCatalogue) == 0) {
        CourseSummary c;
        c.guid = guid, c.name = name, c.filename = filename;
        ReadCourseFile(c);
        s.courses.push_back(std::move(c));
      } else {
        LibrarySummary l;
        l.guid = guid, l.name = name, l.filename = filename;
        ReadLibraryFile(l);
        s.libraries.push_back(std::move(l));
      }
    }
  }
  return s;
}

// Prints the unreadable entries with their reason and carries on, returning false at the end. An
// empty summary returns true.
bool PrintSummary(const CatalogueSummary& s, std::ostream& out) {
  bool ok = true;
  out << "Courses in the catalogue: " << s.courses.size() << "\n";
  for (const CourseSummary& c : s.courses) {
    out << "  " << c.name << " " << c.guid << "\n    file " << c.filename << "\n";
    if (!c.fileRead) {
      out << "    cannot be read: " << c.error << "\n";
      ok = false;
      continue;
    }
    out << "    name in the file \"" << c.fileName << "\", " << c.holes.size() << " holes, " << c.patches
        << " patches, " << c.triangles << " triangles, " << c.objects << " objects\n";
    out << "    hole  par  handicap  tees  pins\n";
    for (const HoleSummary& h : c.holes) {
      char line[80];
      std::snprintf(line, sizeof line, "    %4d %4d %9d %5d %5d\n", h.number, h.par, h.handicap, h.tees, h.pins);
      out << line;
    }
    for (const std::string& guid : c.libraries) out << "    uses library " << guid << "\n";
  }
  out << "Libraries in the catalogue: " << s.libraries.size() << "\n";
  for (const LibrarySummary& l : s.libraries) {
    out << "  " << l.name << " " << l.guid << "\n    file " << l.filename << "\n";
    if (!l.fileRead) {
      out << "    cannot be read: " << l.error << "\n";
      ok = false;
      continue;
    }
    out << "    " << l.textures << " textures, " << l.panBlocks << " panorama blocks\n";
    // Six names to a row: the first is indented, and a newline follows the sixth and the last.
    // Eight names break after indexes 5 and 7.
    for (size_t i = 0; i < l.textureNames.size(); ++i)
      out << (i % 6 == 0 ? "      " : ", ") << l.textureNames[i] << (i % 6 == 5 || i + 1 == l.textureNames.size() ? "\n" : "");
  }
  return ok;
}

}  // namespace testsupport::summary
