// The box that answers a failed read of a predecessor file.
#pragma once

#include <functional>

namespace Sablemoor {

// Reads until `read` succeeds. After each failure it shows the system-modal
// Retry/Cancel box with the texts 24951 and 24000 of the resource chain;
// Retry reads again, any other answer ends the process with exit code -1.
void ReadOrEndProgram(const std::function<bool()>& read);

}  // namespace Sablemoor
