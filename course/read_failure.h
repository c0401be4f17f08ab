// The box that answers a failed read of a course or library source.
#pragma once

#include <functional>

// Reads until `read` succeeds. After each failure it shows the system-modal
// Retry/Cancel box with Language's texts 24951 and 24000 (found through the
// resource chain); Retry reads again, any other answer ends the process at
// once with exit code -1.
void ReadOrEndGame(const std::function<bool()>& read);
