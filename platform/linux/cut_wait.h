#pragma once

#include <chrono>
#include <memory>

namespace transport {

/// A call into a library that waits on a socket of its own for as long as its peer keeps it open, with no way to be
/// asked to stop. Made on a thread of its own within a `CuttableWait`, the call may be cut from any thread: the
/// socket it waits on is shut, which ends its wait as a closed connection, and every later wait of the call is cut
/// alike until it returns.
class CuttableWait
{
public:
    /// Marks the calling thread's waits, until it is destroyed, as ones that may be cut.
    CuttableWait();
    /// Cuts the waits of this thread no more; a cut asked for later does nothing.
    ~CuttableWait();
    CuttableWait(const CuttableWait &) = delete;
    CuttableWait &operator=(const CuttableWait &) = delete;

    /// The handle by which other threads cut this thread's waits; it outlives the thread's call.
    class Handle;
    [[nodiscard]] std::shared_ptr<Handle> handle() const { return m_handle; }

    /// Whether a wait of the call was cut: what it then returned tells nothing of its peer.
    [[nodiscard]] bool cut() const;

private:
    std::shared_ptr<Handle> m_handle;
};

/// Cuts the call's waits from `when` on, until the call returns; nothing once it has returned.
void cutWaitsAt(const std::shared_ptr<CuttableWait::Handle> &call, std::chrono::steady_clock::time_point when);

} // namespace transport
