#pragma once

#include "analytics/http_in_stream.h"

#include <string_view>

/// A body read from bytes that it does not own.
class StringInStream : public HttpInStream
{
public:
    explicit StringInStream(std::string_view bytes);

    bool SetChunkSize(std::uint32_t size) override;
    /// Fails until a chunk size is set.
    bool Read(const char *&data, std::uint32_t &count) override;

private:
    const char *m_position;
    const char *m_end;
    std::uint32_t m_chunkSize = 0;
    const char *m_lastChunk;
};
