/*
 * Gathers the block, the objects and the pending descriptors in memory, then resolves and writes
 * them. Object offsets start at the block's final size, so descriptors wait until Finish. Call it
 * after the last append and before Write.
 */
#include "formats/course/container_writer.h"

#include <cstdio>
#include <fstream>

namespace formats {

uint32_t ContainerWriter::Append(const void* bytes, size_t n) {
  const uint32_t at = Size();
  const auto* b = static_cast<const uint8_t*>(bytes);
  block_.insert(block_.end(), b, b + n);
  return at;
}

uint32_t ContainerWriter::AppendZero(size_t n) {
  const uint32_t at = Size();
  block_.resize(block_.size() + n, 0);
  return at;
}

size_t ContainerWriter::AddObject(std::vector<uint8_t> bytes) {
  objects_.push_back(std::move(bytes));
  return objects_.size() - 1;
}

// Finish uses both values unchecked: 19 bytes must fit at `at`, and `object` must come from
// AddObject.
void ContainerWriter::NameObject(uint32_t at, size_t object) { named_.push_back({at, object, false, 0, 0}); }

void ContainerWriter::NameLibraryCopy(uint32_t at, size_t object, int librarySlot, int libraryIndex) {
  named_.push_back({at, object, true, librarySlot, libraryIndex});
}

ContainerWriter::Status ContainerWriter::Finish() {
  if (block_.size() > kMaxHeaderBlock) return Status::kHeaderBlockTooLarge;
  const uint64_t headerSize = block_.size();
  std::vector<uint64_t> offsets;
  uint64_t end = headerSize;
  // An 804-byte block with objects of 100 and 50 bytes gives offsets 804 and 904, and end 954.
  for (const std::vector<uint8_t>& o : objects_) {
    offsets.push_back(end);
    end += o.size();
  }
  if (end > kMaxFile) return Status::kFileTooLarge;
  for (const Named& n : named_) {
    tagDescriptor d;
    // This also sets memory, hence the reset; a library copy then replaces only the swap location.
    d.SetLocations(static_cast<int>(offsets[n.object]));
    d.memory = 0;
    if (n.libraryCopy) {
      d.SetHDLocation(n.libraryIndex);
      d.SetLibrarySlot(n.librarySlot);
    }
    d.SetSize(static_cast<int>(objects_[n.object].size()));
    Put(n.at, d);
  }
  tagCourse& h = Header();
  h.headerSize = static_cast<int32_t>(headerSize);
  h.swapSize = static_cast<int32_t>(end - headerSize);
  // Comes last because the CRC covers both sizes; slots still hold offsets, so the block address
  // is 0.
  h.checksum = h.ComputeCRC(block_.data(), block_.size(), 0);
  return Status::kOk;
}

bool ContainerWriter::Write(const std::string& path) const {
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block_.data()), static_cast<std::streamsize>(block_.size()));
    for (const std::vector<uint8_t>& o : objects_)
      out.write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    // Closing flushes buffered bytes, so the check below catches late errors too.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace formats
