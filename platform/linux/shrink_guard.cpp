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

struct GuardedRange {
    std::atomic<std::uintptr_t> begin{freeSlot};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Every mapping open at once: a chat database is mapped once for each reader of it, a few hundred at the most.
std::array<GuardedRange, 4096> ranges;
std::uintptr_t pageSize = 0;
struct sigaction before {
};
std::once_flag installed;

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
        for (GuardedRange &range : ranges) {
            const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
            if (begin <= takenSlot || address < begin || address >= range.end.load(std::memory_order_acquire))
                continue;
            // Zeroed pages over the one the file no longer holds, straight from the kernel: nothing here allocates.
            const std::uintptr_t page = address & ~(pageSize - 1);
            const auto placed = static_cast<std::uintptr_t>(
                syscall(SYS_mmap, page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
            if (placed == page) {
                range.cut.store(true, std::memory_order_relaxed);
                return;
            }
            break;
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
        ranges[slot].end.store(first + size, std::memory_order_release);
        ranges[slot].begin.store(first, std::memory_order_release);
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
    range.end.store(0, std::memory_order_release);
    range.begin.store(freeSlot, std::memory_order_release);
    m_slot = -1;
}

bool ShrinkGuard::cut() const
{
    return m_slot >= 0 && ranges[static_cast<std::size_t>(m_slot)].cut.load(std::memory_order_relaxed);
}
