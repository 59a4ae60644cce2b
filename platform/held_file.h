#pragma once

// A regular file held open for reading, so that what is read is the file that was looked at.

#include <string>
#include <string_view>

/// A regular file opened once, without waiting for a pipe's writer and checked on what was opened: whatever is put at
/// its path afterwards, a pipe, a device or another file, `readPath()` still names the file held. Nothing is held for
/// anything but a regular file or a link to one.
class HeldFile
{
public:
    explicit HeldFile(const std::string &path);
    HeldFile(HeldFile &&other) noexcept;
    HeldFile &operator=(HeldFile &&other) noexcept;
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    ~HeldFile();

    [[nodiscard]] bool held() const { return m_descriptor >= 0; }
    /// A path that opens the held file itself, not what its name now stands for; empty where nothing is held.
    [[nodiscard]] std::string readPath() const;
    /// How every `readPath()` begins.
    static constexpr std::string_view readPathPrefix = "/proc/self/fd/";
    /// The descriptor that a `readPath()` names, -1 for any other path: a look at the held file through it costs no
    /// look-up of the process's link, which costs as much as the read of a small header itself.
    [[nodiscard]] static int descriptorOf(std::string_view path);

private:
    int m_descriptor = -1;
};
