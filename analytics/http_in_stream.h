#pragma once

#include <cstdint>

/// The source of a request body, handed out in chunks.
class HttpInStream
{
public:
    explicit HttpInStream(std::uint32_t length) : m_length(length) {}
    virtual ~HttpInStream() = default;

    [[nodiscard]] std::uint32_t length() const { return m_length; }

    /// The most bytes that one `Read` hands out; 0 is refused.
    virtual bool SetChunkSize(std::uint32_t size) = 0;

    /// The next bytes, which stay valid until the next call; a count of 0 at the end.
    virtual bool Read(const char *&data, std::uint32_t &count) = 0;

private:
    std::uint32_t m_length;
};
