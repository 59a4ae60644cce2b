#pragma once

// A mapping of a file that outlives the file being cut short under it.

#include <cstddef>

/// While it guards a read-only mapping of a file, a page of the mapping that the file no longer holds, because the
/// file was cut short after it was mapped, reads as zeros instead of ending the process, and `cut()` tells that one
/// did. A mapping of an intact file reads exactly as the file and costs nothing more. Release the guard before the
/// mapping is unmapped.
class ShrinkGuard
{
public:
    ShrinkGuard() = default;
    ShrinkGuard(const ShrinkGuard &) = delete;
    ShrinkGuard &operator=(const ShrinkGuard &) = delete;
    ~ShrinkGuard() { release(); }

    /// Guards the `size` bytes mapped at `begin`, in place of what was guarded before. False where no guard could be
    /// taken; the mapping then reads as any other.
    bool guard(const void *begin, std::size_t size);
    void release();
    /// Whether a page past the file's end was read since the mapping was guarded.
    [[nodiscard]] bool cut() const;
    /// Whether a guard of this process holds the address, as the handler of a bus error there asks.
    [[nodiscard]] static bool guards(const void *address);

private:
    int m_slot = -1;
};
