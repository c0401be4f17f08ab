// Runs the library's start-up when the host loads it.
#include "emitter/state.h"

namespace {

__attribute__((constructor)) void TelvaneAttach() { telvane::StartUp(); }

}  // namespace
