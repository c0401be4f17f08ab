/*
 * Shares out a budget of swap bytes among the listed data managers and trims old files from the
 * swap folder. Init asks the managers how much they want, trims when space is short and sets the
 * budget; CreateSwapFiles and FlushRamToSwap then walk the list until that budget is used, so
 * managers must be added and Init run before them. The list is threaded through the managers' own
 * m_Next and owns none of them. Folder sizes are read between closing and reopening the listed
 * swap files.
 */
#include "course/swap_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "course/course_info.h"
#include "course/mapped_data.h"
#include "outside/utils/debug_log.h"
#include "outside/utils/misc.h"
#include "platform/files.h"
#include "platform/guid.h"

SwapfileManagerC SwapManager;

namespace {

// A swap file whose header-block size is not strictly between 0 and this
// has no usable header.
constexpr int kMaxSwapHeader = 1024000;

SwapfileManagerC::FreeSpaceProbe& Probe() {
  // Never destroyed: the manager trims at library unload, after the
  // library's other statics may be gone.
  static auto* probe = new SwapfileManagerC::FreeSpaceProbe;
  return *probe;
}

std::optional<uint64_t> FreeSpaceOf(const std::string& folder) {
  if (Probe()) return Probe()(folder);
  return platform::GetDiskFreeSpace(folder);
}

std::string SwapFolder() {
  char buffer[4096];
  return CourseInfoC::GetSwapPath(buffer, sizeof buffer);
}

// Swap files are named by the GUID of their course or library; nothing else
// in the folder is ever shortened or deleted.
bool IsSwapFileName(const std::string& name) {
  // A GUID in braces with its dashes has 38 characters, so a valid name has exactly 42. The ending
  // may be in either case.
  constexpr size_t kGuid = 38;
  if (name.size() != kGuid + 4 || strcasecmp(name.c_str() + kGuid, ".swp") != 0) return false;
  platform::GUID guid;
  return platform::GuidFromString(std::string_view(name).substr(0, kGuid), &guid);
}

// Saturates instead of wrapping: a sum of 3000000000 becomes 2147483647 and not a negative size.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

SwapfileManagerC::~SwapfileManagerC() {
  // -1 means that Init never set a maximum, and the folder is then left as it is.
  if (m_MaximumTotal != -1) CutLRUSwapsToSize(m_MaximumTotal);
}

// Copies the ends of the list and not the managers, so both objects then refer to the same chain.
SwapfileManagerC& SwapfileManagerC::operator=(const SwapfileManagerC& other) {
  m_MaximumTotal = other.m_MaximumTotal;
  m_Budget = other.m_Budget;
  m_Head = other.m_Head;
  m_Tail = other.m_Tail;
  return *this;
}

SwapfileManagerC::FreeSpaceProbe SwapfileManagerC::SetFreeSpaceProbe(FreeSpaceProbe probe) {
  FreeSpaceProbe previous = std::move(Probe());
  Probe() = std::move(probe);
  return previous;
}

// Appends at the tail, and this order decides who draws on the budget first. The manager must not
// be listed already, because clearing its m_Next would cut off those behind it.
void SwapfileManagerC::AddDataManager(MappedDataManagerC* manager) {
  if (manager == nullptr) return;
  manager->m_Next = nullptr;
  if (m_Tail != nullptr)
    m_Tail->m_Next = manager;
  else
    m_Head = manager;
  m_Tail = manager;
}

void SwapfileManagerC::RemoveDataManager(MappedDataManagerC* manager) {
  if (manager == nullptr) {
    m_Head = m_Tail = nullptr;
    return;
  }
  MappedDataManagerC* previous = nullptr;
  for (MappedDataManagerC* m = m_Head; m != nullptr; previous = m, m = m->m_Next) {
    if (m != manager) continue;
    (previous != nullptr ? previous->m_Next : m_Head) = m->m_Next;
    // When the only manager leaves, previous is null and both ends of the list become null.
    if (m_Tail == m) m_Tail = previous;
    m->m_Next = nullptr;
    return;
  }
}

int SwapfileManagerC::GetDesiredSwapSize() {
  int64_t sum = 0;
  for (MappedDataManagerC* m = m_Head; m != nullptr; m = m->m_Next) {
    const int size = m->GetDesiredSwapSize();
    if (size == -1) return -1;
    sum += size;
  }
  return ClampToInt(sum);
}

bool SwapfileManagerC::EnoughHDToRun(int& size) {
  size = static_cast<int>(kReserve);
  const std::string folder = SwapFolder();
  // Without a swap folder the current directory's drive is asked, whereas GetTempSwapSize answers
  // 0 in that case.
  const auto free = FreeSpaceOf(folder.empty() ? "." : folder);
  return free && *free >= static_cast<uint64_t>(kReserve);
}

int64_t SwapfileManagerC::GetTempSwapSize() {
  const std::string folder = SwapFolder();
  if (folder.empty()) return 0;
  const auto free = FreeSpaceOf(folder);
  if (!free) return 0;
  // With 30000000 bytes free, 8000000 may be used for swap.
  return std::max<int64_t>(0, static_cast<int64_t>(*free) - kReserve);
}

void SwapfileManagerC::OpenAllSwapFiles(bool open) {
  for (MappedDataManagerC* m = m_Head; m != nullptr; m = m->m_Next) m->OpenSwapFile(open);
}

bool SwapfileManagerC::DeleteOpenSwapFile(const char* name) {
  if (name == nullptr) return false;
  for (MappedDataManagerC* m = m_Head; m != nullptr; m = m->m_Next)
    if (std::strcmp(m->GetSwapName(), name) == 0) return m->DeleteSwapFile();
  return false;
}

std::vector<SwapfileManagerC::SwapFile> SwapfileManagerC::ListSwapFiles() {
  std::vector<SwapFile> files;
  const std::string folder = SwapFolder();
  if (folder.empty()) return files;
  for (const platform::FoundFile& f : platform::FindFiles(folder, "*.swp")) {
    struct stat st;
    // Regular files only: a link is never followed to a file elsewhere.
    if (!IsSwapFileName(f.name) || ::lstat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Whole nanoseconds keep the order of files written within the same second.
    const uint64_t time = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
    files.push_back({f.path.string(), static_cast<int64_t>(st.st_size), time});
  }
  return files;
}

int64_t SwapfileManagerC::SumOf(const std::vector<SwapFile>& files) {
  int64_t sum = 0;
  for (const SwapFile& f : files) sum += f.size;
  return sum;
}

int64_t SwapfileManagerC::SwapFolderTotal() {
  OpenAllSwapFiles(false);
  const int64_t sum = SumOf(ListSwapFiles());
  OpenAllSwapFiles(true);
  return sum;
}

int SwapfileManagerC::GetUsedSize() { return ClampToInt(SwapFolderTotal()); }

int SwapfileManagerC::GetHeaderSize(const char* path) {
  if (path == nullptr) return 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  uint8_t head[sizeof(tagCourse)];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  // A file too short for the header answers 0, which lets CutLRUSwapsToSize shorten it to any size
  // above 0.
  if (got != sizeof head) return 0;
  int32_t size;
  std::memcpy(&size, head + offsetof(tagCourse, headerSize), 4);
  return size > 0 && size < kMaxSwapHeader ? size : 0;
}

// Takes the oldest file in each round and shortens it if that alone reaches the target and its
// header survives; otherwise it deletes the file and goes on to the next oldest. A negative target
// counts as 0.
int SwapfileManagerC::CutLRUSwapsToSize(int target) {
  const int64_t goal = std::max(target, 0);
  OpenAllSwapFiles(false);
  std::vector<SwapFile> files = ListSwapFiles();
  if (files.empty()) return 0;
  int64_t total = SumOf(files);
  bool firstPass = true;
  while (total > goal && !files.empty()) {
    // The oldest last write; ties go to the file listed first, except that
    // the first pass starts from the file listed last.
    size_t oldest = firstPass ? files.size() - 1 : 0;
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].lastWrite < files[oldest].lastWrite) oldest = i;
    firstPass = false;
    const SwapFile& f = files[oldest];
    // The size at which this file alone would bring the total down to the goal. With total 900,
    // goal 500 and a file of 600, it is 200: the file is cut to 200 if its header is smaller than
    // that, else deleted, leaving 300. A file of 300 gives -100 and is deleted, leaving 600 for
    // the next round.
    const int64_t newSize = f.size - (total - goal);
    if (newSize > 0 && newSize > GetHeaderSize(f.path.c_str())) {
      // O_NOFOLLOW keeps the rule of ListSwapFiles even if the name has become a link since the
      // listing.
      const int fd = ::open(f.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        if (::ftruncate(fd, newSize) != 0) {
          // Counted as shortened all the same.
        }
        ::close(fd);
      }
      total -= f.size - newSize;
    } else if (::unlink(f.path.c_str()) == 0) {
      total -= f.size;
    }
    // Dropped from the list even when the deletion failed, so the loop ends; the bytes of such a
    // file stay in the total. The reference f is invalid from here on.
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(oldest));
  }
  OpenAllSwapFiles(true);
  return ClampToInt(total);
}

bool SwapfileManagerC::Init(int maximumTotal, int wanted) {
  m_MaximumTotal = maximumTotal;
  MappedDataManagerC::DestroyPreloadBuffer();
  int64_t available = std::min<int64_t>(wanted, GetTempSwapSize());
  MappedDataManagerC::SetLargestObject(0);
  // The mode is switched on only around this one question, so that the managers work out sizes in
  // it.
  MappedDataManagerC::SetCalculateSizeMode(true);
  const int desired = GetDesiredSwapSize();
  MappedDataManagerC::SetCalculateSizeMode(false);
  // If a manager cannot tell its size, Init stops before any trimming and the budget keeps its
  // earlier value.
  if (desired == -1) return false;
  // A desired 50000000 with 30000000 available leaves a shortfall of 20000000; with enough space
  // it is 0 and nothing is trimmed.
  const int64_t shortfall = std::max<int64_t>(0, desired - available);
  const int64_t sum = SwapFolderTotal();
  if (shortfall != 0) {
    // Free the shortfall and the slack on top of it.
    const int64_t target = std::max<int64_t>(0, sum - shortfall - kSlack);
    available = std::max<int64_t>(0, sum - CutLRUSwapsToSize(ClampToInt(target)));
  }
  m_Budget = ClampToInt(std::min<int64_t>(desired, available));
  return true;
}

bool SwapfileManagerC::CreateSwapFiles(LoadStatus* status) {
  MappedDataManagerC::CreatePreloadBuffer();
  const uint32_t start = GetAccurateTickCount();
  int done = 0;
  // done carries the progress from one manager to the next, so those late in the list get nothing
  // once the budget is reached.
  for (MappedDataManagerC* m = m_Head; m != nullptr && done < m_Budget; m = m->m_Next)
    if (!m->CreateSwap(done, m_Budget, 0, status)) return false;
  // Completion is reported only if something was written, and a false answer to it counts as a
  // failure of the whole call.
  if (status != nullptr && done > 0 && !status->Update(1.0f)) return false;
  char line[64];
  std::snprintf(line, sizeof line, "Preload Time: %d\n", static_cast<int>(GetAccurateTickCount() - start));
  TypedDebugStrings::GetInstance().Log(TypedDebugStrings::Unspecified, line);
  MappedDataManagerC::DestroyPreloadBuffer();
  return true;
}

bool SwapfileManagerC::FlushRamToSwap(int limit, unsigned long milliseconds) {
  // A negative budget is treated as 0, which also keeps the bounds in the order std::clamp
  // requires.
  limit = std::clamp(limit, 0, std::max(m_Budget, 0));
  const uint32_t start = GetAccurateTickCount();
  int done = 0;
  for (MappedDataManagerC* m = m_Head; m != nullptr && done < limit; m = m->m_Next) {
    if (!m->FlushRamToSwap(done, limit, 0, nullptr)) return false;
    // The time is tested after each manager, so at least one gets its turn and the limit may be
    // overrun by its work. Running out of time is still a success. The unsigned difference stays
    // right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is 32.
    if (GetAccurateTickCount() - start > milliseconds) break;
  }
  return true;
}
