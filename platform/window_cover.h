#pragma once

// The display server's word on windows that others cover whole: the toolkit tells when a window is hidden or
// minimised, never when other windows lie over all of it.

#include <cstdint>
#include <functional>
#include <memory>

/// A connection of our own to the display, over which it tells when a watched window is covered whole by others and
/// when any of it shows again. A desktop that composes its windows draws each in full whatever lies over it, and tells
/// none covered.
class WindowCoverNotices
{
public:
    /// Connected to the display that `displayName` names, or the environment's when it is null; null when there is
    /// none to connect to.
    [[nodiscard]] static std::unique_ptr<WindowCoverNotices> connect(const char *displayName = nullptr);
    virtual ~WindowCoverNotices() = default;

    /// Told of a window, and whether it is covered whole now.
    using Notice = std::function<void(std::uint64_t window, bool covered)>;

    /// Readable while notices wait, but for those that came during a `watch`, which hands them on itself.
    [[nodiscard]] virtual int descriptor() const = 0;
    /// Asks to be told when the window of that id is covered whole, or shows again: of every change from its return
    /// on. It waits for the display's answer, and hands on each notice of any window that came meanwhile.
    virtual void watch(std::uint64_t window, const Notice &notice) = 0;
    /// Hands on each notice that waits.
    virtual void read(const Notice &notice) = 0;
};
