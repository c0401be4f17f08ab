/*
 * Loads the input as a header block and reads it through its accessors, first with the offsets as
 * loaded and then after FixupOffsets. The patches follow while the block is still fixed up, and
 * its own fixup is undone before ComputeCRC. Values go into a volatile sink so that the compiler
 * cannot drop the reads.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "course/course_file.h"

namespace {
// The bits of a float, so that any value read from the input feeds the sink
// without an out-of-range conversion.
uint32_t Bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CourseHeaderBlock b;
  std::string why;
  if (!b.Load(data, size, &why)) return 0;
  volatile uint32_t sink = b.Checksum();
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) b.FixupOffsets();
    int n = 0;
    // The count ends the walk after 1 << 20 descriptors, however long a chain the input describes.
    for (const tagDescriptor* d = b.NextDescriptor(nullptr); d && n < 1 << 20; d = b.NextDescriptor(d), ++n) {
      sink = sink + static_cast<uint32_t>(d->size) + static_cast<uint32_t>(b.GetDescNum(d));
      if (const uint8_t* e = b.EmbeddedData(*d)) sink = sink + e[0];
    }
    for (int h = 0; h < b.HoleCount(); ++h) {
      for (const Vector3& v : b.Tees(h)) sink = sink + Bits(v.x);
      sink = sink + static_cast<uint32_t>(b.Pins(h).size() + b.Pivots(h).size());
    }
    tagSoundPosition sp;
    // Asks for 64 indexes whatever the tables hold, and reads a result only when the lookup
    // reports one.
    for (int i = 0; i < 64; ++i) {
      if (b.SoundPosition(i, &sp)) sink = sink + Bits(sp.x);
      if (const tagInfoEntry* e = b.TableAEntry(i)) sink = sink + e->id;
    }
    for (int s = 0; s < b.SectionCount(); ++s)
      for (int c = 0; c < 4; ++c)
        if (const tagTerrainInfo* t = b.Column(s, c)) sink = sink + t->infoFlags;
    for (const std::string& name : b.LibraryNames()) sink = sink + static_cast<uint32_t>(name.size());
    for (uint32_t slot = kFirstSlot; slot <= kLastSlot; slot += 4)
      if (const tagDescriptor* d = b.TableEntry(slot, 3)) sink = sink + d->flags;
  }
  // Patches: their data blocks, when they lie inside the input, are fixed
  // up and undone.
  for (int i = 0; i < b.PatchCount(); ++i) {
    tagPatch* p = b.Patch(i);
    if (!p) continue;
    const int64_t at = p->data.cdLocation, len = p->data.size;
    // The test of at against size comes first, because size - at is unsigned and would wrap. With
    // size 100 and at 90, a len of 20 exceeds the 10 bytes left and the patch is skipped.
    if (at < 0 || len <= 0 || static_cast<uint64_t>(at) > size || static_cast<uint64_t>(len) > size - at) continue;
    const uint32_t D = kHeaderBlockAddress + static_cast<uint32_t>(at);
    if (p->FixupOffsets(b.PatchAddress(i), D, data + at, static_cast<size_t>(len))) {
      sink = sink + p->objectRecords + static_cast<uint32_t>(p->GetNumPoints());
      // Undone with the same two addresses, and only after a fixup that succeeded.
      p->UnFixupOffsets(b.PatchAddress(i), D);
    }
  }
  b.UnFixupOffsets();
  sink = sink + b.ComputeCRC();
  (void)sink;
  return 0;
}
