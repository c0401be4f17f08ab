/*
 * Prints a text account of catalogued courses by making the calls a host would make on
 * CourseManager. PrintCatalogueThroughManager lists the course keys in the registry and hands each
 * GUID to PrintCourseThroughManager, which resolves it with CourseInfoC, opens it in a
 * CourseManager and passes that manager to the section printers in turn. The printers share that
 * manager and the output stream, nothing else. The patch section is the one with a strict call
 * order: it begins a sort, loads, prints, unloads and ends the sort before the next section runs.
 */
#include "testsupport/course/course_walk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "course/course_manager.h"
#include "formats/course/catalogue_keys.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"

namespace testsupport {

namespace {

// Declared apart from its definition because GCC takes the attribute on a declaration. It has the
// compiler check the arguments from the second on against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off, so a very long name shortens the line instead of
  // overrunning the buffer.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

void PrintHoles(CourseManager& m, std::ostream& out) {
  out << "    hole  par  handicap  tees  pins  first tee (feet)\n";
  for (int h = 0; h < m.GetHoleCount(); ++h) {
    const tagHoleInfo* hole = m.GetHole(h);
    // Holes without a positive par get no row. The printed number is still the table index plus
    // one, so gaps in the numbering show which were skipped.
    if (hole == nullptr || hole->par <= 0) continue;
    const auto tees = m.GetTees(h);
    const auto pins = m.GetPins(h);
    out << Format("    %4d %4d %9d %5zu %5zu", h + 1, hole->par, hole->handicap, tees.size(), pins.size());
    // The heading promises feet, so stored values are divided by 12: 600 prints as 50.
    if (!tees.empty()) out << Format("  (%.0f, %.0f, %.0f)", tees[0].x / 12, tees[0].y / 12, tees[0].z / 12);
    out << "\n";
  }
}

// Every patch in view, the ones with the most points first, tagged by their
// place in the table; then loaded, as the host loads what it sees.
void PrintPatches(CourseManager& m, std::ostream& out) {
  std::vector<tagPatch*> patches;
  m.BeginPatchIteration();
  while (tagPatch* p = m.GetNextPatch()) patches.push_back(p);
  // The stable sort keeps patches with equal counts in iteration order, so the output is
  // repeatable. Counts 10, 40, 40 come out as second, third, first.
  std::stable_sort(patches.begin(), patches.end(),
                   [](const tagPatch* a, const tagPatch* b) { return a->GetNumPoints() > b->GetNumPoints(); });
  m.BeginPatchSort();
  // The second argument cycles through 0 to 7, so the ninth patch gets 0 again.
  for (size_t i = 0; i < patches.size(); ++i) m.AddVisiblePatch(patches[i], static_cast<int>(i % 8));
  m.LoadPatches();
  out << "    " << m.PatchCount() << " patches; in visible order (patch: points, objects):\n";
  // Starts the iteration afresh, since the first loop ran until it got null.
  m.BeginPatchIteration();
  int shown = 0;
  // Base for the printed patch numbers: p - first is an index only while the loaded patches are
  // elements of this table.
  tagPatch* first = m.GetPatchTablePtr();
  std::string line;
  while (tagPatch* p = m.GetNextLoadedPatch(nullptr)) {
    line += Format("%s%ld: %d, %d", shown % 6 == 0 ? "      " : "   ", static_cast<long>(p - first), p->GetNumPoints(),
                   p->numObjects);
    // The comma keeps both actions under the if: after every sixth entry the line is written and
    // then emptied for the next row.
    if (++shown % 6 == 0) out << line << "\n", line.clear();
  }
  // Writes an incomplete last row. With eight patches the loop writes six and this writes the
  // other two.
  if (!line.empty()) out << line << "\n";
  out << "    loaded: at most " << m.GetMaxPointsCount() << " points and " << m.GetMaxObjectCount()
      << " objects in one patch\n";
  m.UnLoadPatches();
  // Works from the collected vector, so each patch that was added as visible has its mark cleared,
  // whatever the loaded iteration returned.
  for (tagPatch* p : patches) p->MakeInView(false);
  m.EndPatchSort();
}

void PrintObjects(CourseManager& m, std::ostream& out) {
  out << "    " << m.GetNum3DObjects() << " objects (name: groups and vertices large / medium / small):\n";
  for (int i = 0; i < m.GetNum3DObjects(); ++i) {
    std::string line = "      ";
    // Indexed by the enum value, so the labels are right only while small, medium and large are 0,
    // 1 and 2.
    const char* sizes[] = {"small", "medium", "large"};
    for (ObjectSizeE size : {OBJECT_LARGE, OBJECT_MEDIUM, OBJECT_SMALL}) {
      const tagPolyObject* o = m.Get3DObjectBySize(i, size);
      // A missing size still gets a "none" entry, so each object shows all three sizes in the same
      // order.
      if (o == nullptr) {
        line += Format("%s none  ", sizes[size]);
        continue;
      }
      line += Format("%s \"%s\" %d/%d  ", sizes[size], o->Name(), o->numGroups, o->numVertices);
    }
    const std::string description = m.GetCourseObjectDescription(i);
    out << line << (description.empty() ? "" : "\"" + description + "\"") << "\n";
  }
}

void PrintTextures(CourseManager& m, std::ostream& out) {
  out << "    " << m.GetNumTextures() << " textures (name: render properties, flags, lie value, lie text, sound):\n";
  for (int i = 0; i < m.GetNumTextures(); ++i) {
    const unsigned short t = static_cast<unsigned short>(i);
    const char* name = m.GetTextureNameFromId(t);
    // A texture without a name prints as "?", because passing null to %s is undefined.
    out << Format("      %-14s 0x%08lx 0x%08lx  0x%04x  \"%s\"  %d\n", name ? name : "?", m.GetRenderProps(t),
                  m.TerrainPropsInfo(t, 0), m.TerrainPropsLieGraphicIndex(t, 0), m.TerrainPropsLieText(t, 0),
                  m.GetTerrainSound(t, 0));
  }
  out << "    terrain types (first course texture of each):";
  for (int type = 0; type < TT_COUNT; ++type) {
    // Reset for each type, so a call that leaves index alone prints -1 and not the previous type's
    // result.
    int index = -1;
    m.GetFirstTextureTypeOf(static_cast<TextureTypesE>(type), index);
    out << (type % 6 == 0 ? "\n      " : "  ") << kTextureTypeNames[type] << " " << index;
  }
  out << "\n";
}

void PrintLies(CourseManager& m, std::ostream& out) {
  LibraryC* library = m.GetLibrary(0);
  // Without a library in slot 0 the count is zero, and the values added below are still tried.
  const int lies = library != nullptr ? library->GetLieCount() : 0;
  out << "    " << lies << " lie indicators; lie values (value: indicator head):";
  std::vector<unsigned> values;
  // At most the first eight lies are listed, followed by three fixed high values. With two lies
  // the values are 0, 1, 0xFFFC, 0xFFFD and 0xFFFE.
  for (int i = 0; i < lies && i < 8; ++i) values.push_back(static_cast<unsigned>(i));
  for (unsigned special : {0xFFFCu, 0xFFFDu, 0xFFFEu}) values.push_back(special);
  int shown = 0;
  for (unsigned value : values) {
    // Cleared for each value, because "found" or "none" is decided by whether this call set the
    // pointer.
    unsigned char* data = nullptr;
    const tagCourseObjectHeader head = m.GetLieIndicator(static_cast<unsigned short>(value), data);
    out << (shown++ % 4 == 0 ? "\n      " : "   ")
        << Format("0x%04x: %s (%d, %d)", value, data ? "found" : "none", head.at20, head.at16);
  }
  out << "\n";
}

void PrintSounds(CourseManager& m, std::ostream& out) {
  out << "    " << m.GetCourseSoundCount() << " course sounds (library slot, index: bytes):";
  for (int i = 0; i < m.GetCourseSoundCount(); ++i) {
    int slot = 0, index = 0;
    if (!m.GetCourseSoundEntry(i, slot, index)) continue;
    out << (i % 4 == 0 ? "\n      " : "   ") << Format("%d, %d: %d", slot, index, m.GetCourseSoundSize(slot, index));
  }
  out << "\n";
}

void PrintPanorama(CourseManager& m, std::ostream& out) {
  const tagCourse* h = m.GetVerdanthPtr();
  // A null course header counts as having no panorama pieces.
  const int pans = h != nullptr ? h->numPanBlocks : 0;
  out << "    panorama: " << pans << " pieces";
  for (int i = 0; i < pans; ++i) {
    const tagPolyObject* pan = m.GetPan(i);
    if (pan == nullptr) continue;
    out << (i % 4 == 0 ? "\n      " : "   ")
        << Format("\"%s\" %.0f x %.0f", pan->Name(), pan->Width() / 12, pan->Height() / 12);
  }
  out << "\n";
}

}  // namespace

// Prints in stages and stops at the first that fails: a GUID that CourseInfoC cannot resolve, then
// a file that the manager cannot open. Either way the reason goes to the output and the result is
// false; the sections run only on an open course.
bool PrintCourseThroughManager(const platform::GUID& guid, std::ostream& out) {
  CourseInfoC info;
  if (!info.Init(guid)) {
    out << "  " << CGUIDUtils::StringFromGUID(guid) << ": not in the catalogue\n";
    return false;
  }
  // Declared after info, whose address Init receives, so the manager is destroyed before the
  // object it was given.
  CourseManager m(nullptr);
  out << "  " << info.GetName() << " " << CGUIDUtils::StringFromGUID(guid) << "\n    file " << info.GetFileName() << "\n";
  if (!m.Init(&info, false)) {
    out << "    does not open: " << m.GetOpenError() << "\n";
    return false;
  }
  float x, y, z;
  m.GetMinXYZ(x, y, z);
  out << Format("    version %d, checksum %08x, minimum (%.0f, %.0f, %.0f) feet\n", m.GetVersion(),
                m.ComputeCRC().GetValue(), x, y, z);
  const std::vector<std::string> names = m.GetLibNameList();
  // Empty slots are passed over, but the printed number remains the slot's own, which the sound
  // section also uses to name a library.
  for (int slot = 0; slot < kMaxLibraries; ++slot)
    if (LibraryC* library = m.GetLibrary(slot))
      out << "    library " << slot << ": \"" << library->GetName() << "\" "
          << CGUIDUtils::StringFromGUID(library->GetId()) << ", " << library->GetTextureCount() << " textures, "
          << library->GetSoundCount() << " sounds, checksum " << Format("%08x", library->ComputeCRC().GetValue())
          << "\n";
  PrintHoles(m, out);
  PrintPatches(m, out);
  PrintObjects(m, out);
  PrintTextures(m, out);
  PrintLies(m, out);
  PrintSounds(m, out);
  PrintPanorama(m, out);
  return true;
}

bool PrintCatalogueThroughManager(std::ostream& out) {
  CRegistry courses(platform::HKEY_LOCAL_MACHINE, formats::kCoursesCatalogue);
  std::vector<std::string> keys;
  // A missing key and a failed enumeration both count as an empty catalogue; clear() drops keys
  // gathered before a failure.
  if (!courses.KeyExists() || !courses.EnumKeys(keys)) keys.clear();
  out << "Courses in the catalogue, as the course manager serves them: " << keys.size() << "\n";
  // Starts false for an empty catalogue, so finding no courses is reported as a failure.
  bool ok = !keys.empty();
  for (const std::string& key : keys) {
    platform::GUID guid;
    if (!CGUIDUtils::GUIDFromString(key.c_str(), &guid)) {
      out << "  " << key << ": not a GUID\n";
      ok = false;
      continue;
    }
    // The call stands before && so that it runs even when ok is already false. In the other order,
    // one bad course would suppress the account of those after it.
    ok = PrintCourseThroughManager(guid, out) && ok;
  }
  return ok;
}

}  // namespace testsupport
