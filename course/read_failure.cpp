#include "course/read_failure.h"

#include "platform/message_box.h"
#include "platform/process_exit.h"
#include "platform/resources.h"

namespace {

// "Disk Read Failed. ..." and the game's name, from Language's string table.
constexpr unsigned kReadFailedText = 24951;
constexpr unsigned kGameCaption = 24000;
// Retry and Cancel, stop icon, system-modal.
constexpr uint32_t kReadFailedBoxType = platform::MB_RETRYCANCEL | platform::MB_ICONHAND | platform::MB_SYSTEMMODAL;
static_assert(kReadFailedBoxType == 0x1015);

}  // namespace

void ReadOrEndGame(const std::function<bool()>& read) {
  while (!read()) {
    const std::string text = platform::FindString(kReadFailedText).value_or("");
    const std::string caption = platform::FindString(kGameCaption).value_or("");
    if (platform::MessageBox(nullptr, text.c_str(), caption.c_str(), kReadFailedBoxType) != platform::IDRETRY)
      platform::ExitProcess(-1);
  }
}
