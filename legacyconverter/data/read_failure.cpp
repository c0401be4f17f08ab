/*
 * Wraps a read callback in a retry loop, so a caller that gets control back knows the read
 * succeeded.
 */
#include "legacyconverter/data/read_failure.h"

#include <string>

#include "platform/message_box.h"
#include "platform/process_exit.h"
#include "platform/resources.h"

namespace Sablemoor {

namespace {
constexpr unsigned kReadFailedText = 24951;
constexpr unsigned kCaption = 24000;
constexpr uint32_t kBoxType = platform::MB_RETRYCANCEL | platform::MB_ICONHAND | platform::MB_SYSTEMMODAL;
static_assert(kBoxType == 0x1015);
}  // namespace

void ReadOrEndProgram(const std::function<bool()>& read) {
  while (!read()) {
    // The texts are looked up after each failure; a missing one becomes an empty string and the
    // box still appears.
    const std::string text = platform::FindString(kReadFailedText).value_or("");
    const std::string caption = platform::FindString(kCaption).value_or("");
    if (platform::MessageBox(nullptr, text.c_str(), caption.c_str(), kBoxType) != platform::IDRETRY)
      platform::ExitProcess(-1);
  }
}

}  // namespace Sablemoor
