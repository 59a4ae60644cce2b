#pragma once

#include <cstdint>

namespace util {

/// Names the calling thread for debuggers and system tools, cut to the 15 bytes Linux keeps. Returns false:
/// no debugger takes part in the naming.
bool set_thread_name(const char *name);

/// Milliseconds of a clock that never goes back.
[[nodiscard]] uint64_t tick_count64();

} // namespace util
