#pragma once

// Cooperative interruption of the work running on a device's threads.

#include <atomic>
#include <cstdint>

namespace util::interrupt {

/// Reason bits of an interruption.
inline constexpr int32_t device_gone = 1;
inline constexpr int32_t stop_requested = 2;

/// Thrown by work that gives up because its device went away or its owner asked it to stop.
struct thread_interrupted {
    int32_t reasons = device_gone;
    int32_t detail = 0;
};

using flag = std::atomic<int32_t>;

/// Gives the calling thread a fresh flag, cleared, and returns it. The thread owns it until it ends.
flag *flag_for_this_thread();

/// The calling thread's flag, or null when it has none.
flag *this_thread_flag();

/// The reason bits of a flag; 0 for null.
[[nodiscard]] inline int32_t is_interrupted(const flag *value)
{
    return value ? value->load() : 0;
}

/// Throws thread_interrupted for a device that went away.
[[noreturn]] void throw_interrupted();

/// Throws thread_interrupted with the flag's reasons when any is set.
void check(const flag &value);

} // namespace util::interrupt
