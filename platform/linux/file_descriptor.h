#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

/// The error of the system call that has just failed.
[[nodiscard]] inline std::error_code lastSystemError()
{
    return {errno, std::generic_category()};
}

/// Owns an open file or socket.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor &&other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    FileDescriptor &operator=(FileDescriptor other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    [[nodiscard]] int get() const { return m_descriptor; }
    explicit operator bool() const { return m_descriptor >= 0; }
    /// Hands the descriptor over to the caller, who closes it.
    [[nodiscard]] int release() { return std::exchange(m_descriptor, -1); }

    /// Writes all the bytes, in as many calls as it takes.
    [[nodiscard]] std::error_code writeAll(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            const ssize_t written = TEMP_FAILURE_RETRY(::write(m_descriptor, bytes.data(), bytes.size()));
            if (written < 0)
                return lastSystemError();
            bytes.remove_prefix(static_cast<size_t>(written));
        }
        return {};
    }

private:
    int m_descriptor;
};
