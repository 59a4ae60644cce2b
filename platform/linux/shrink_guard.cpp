#include "platform/shrink_guard.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace {

// A slot is free at 0 and taken but not yet filled at 1; the handler only trusts the ones holding an address.
constexpr std::uintptr_t freeSlot = 0;
constexpr std::uintptr_t takenSlot = 1;

/// One guarded mapping. Its bounds change while its sequence is odd: a reader that finds the same even sequence before
/// and after it read both bounds read those of one mapping, not the begin of one and the end of the next that took the
/// slot in between.
struct GuardedRange {
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uintptr_t> begin{freeSlot};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};

    /// Sets the bounds of a slot that the caller holds.
    void setBounds(std::uintptr_t first, std::uintptr_t last)
    {
        sequence.fetch_add(1);
        end.store(last);
        begin.store(first);
        sequence.fetch_add(1);
    }

    /// Whether the slot guards the address, read as one mapping's bounds.
    [[nodiscard]] bool holds(std::uintptr_t address) const
    {
        const std::uint64_t before = sequence.load();
        if (before % 2 != 0)
            return false;
        const std::uintptr_t first = begin.load();
        const std::uintptr_t last = end.load();
        return sequence.load() == before && first > takenSlot && address >= first && address < last;
    }
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

// Every mapping open at once: a chat database is mapped once for each reader of it, a few hundred at the most.
std::array<GuardedRange, 4096> ranges;
std::uintptr_t pageSize = 0;
struct sigaction before {
};
std::once_flag installed;

GuardedRange *rangeHolding(std::uintptr_t address)
{
    for (GuardedRange &range : ranges)
        if (range.holds(address))
            return &range;
    return nullptr;
}

// What the process did with SIGBUS before: the fault was none of ours.
void passOn(int signal, siginfo_t *info, void *context)
{
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    // The default action: a fault comes back as the instruction runs again, a signal sent is delivered on return.
    struct sigaction fallback {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

void onBusError(int signal, siginfo_t *info, void *context)
{
    if (info->si_code > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        if (GuardedRange *range = rangeHolding(address)) {
            // Zeroed pages over the one the file no longer holds, straight from the kernel: nothing here allocates.
            const std::uintptr_t page = address & ~(pageSize - 1);
            const auto placed = static_cast<std::uintptr_t>(
                syscall(SYS_mmap, page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
            if (placed == page) {
                range->cut.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }
    passOn(signal, info, context);
}

void install()
{
    pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {
    };
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &before);
}

} // namespace

bool ShrinkGuard::guard(const void *begin, std::size_t size)
{
    release();
    if (begin == nullptr || size == 0)
        return false;
    std::call_once(installed, install);
    for (std::size_t slot = 0; slot < ranges.size(); ++slot) {
        std::uintptr_t expected = freeSlot;
        if (!ranges[slot].begin.compare_exchange_strong(expected, takenSlot, std::memory_order_acq_rel))
            continue;
        const auto first = reinterpret_cast<std::uintptr_t>(begin);
        ranges[slot].cut.store(false, std::memory_order_relaxed);
        ranges[slot].setBounds(first, first + size);
        m_slot = static_cast<int>(slot);
        return true;
    }
    return false;
}

void ShrinkGuard::release()
{
    if (m_slot < 0)
        return;
    GuardedRange &range = ranges[static_cast<std::size_t>(m_slot)];
    range.setBounds(takenSlot, 0);
    // Only once it guards nothing may another guard take the slot.
    range.begin.store(freeSlot);
    m_slot = -1;
}

bool ShrinkGuard::guards(const void *address)
{
    return rangeHolding(reinterpret_cast<std::uintptr_t>(address)) != nullptr;
}

bool ShrinkGuard::cut() const
{
    return m_slot >= 0 && ranges[static_cast<std::size_t>(m_slot)].cut.load(std::memory_order_relaxed);
}
