#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Bytes of a settings file: held by the buffer, or borrowed from memory that outlives it.
class MmkvBuffer
{
public:
    struct Borrowing {
    };

    /// Holds the bytes.
    explicit MmkvBuffer(std::string bytes) : m_owned(std::move(bytes)), m_bytes(m_owned) {}
    /// Borrows the bytes, which must outlive the buffer.
    MmkvBuffer(Borrowing, std::string_view bytes) : m_bytes(bytes) {}

    MmkvBuffer(const MmkvBuffer &) = delete;
    MmkvBuffer &operator=(const MmkvBuffer &) = delete;

    [[nodiscard]] std::string_view bytes() const { return m_bytes; }
    [[nodiscard]] size_t size() const { return m_bytes.size(); }

private:
    std::string m_owned;
    std::string_view m_bytes;
};
