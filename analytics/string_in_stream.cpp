#include "analytics/string_in_stream.h"

#include <algorithm>

StringInStream::StringInStream(std::string_view bytes)
    : HttpInStream(static_cast<std::uint32_t>(bytes.size())),
      m_position(bytes.data()),
      m_end(bytes.data() + bytes.size()),
      m_lastChunk(bytes.data())
{
}

bool StringInStream::SetChunkSize(std::uint32_t size)
{
    if (size == 0)
        return false;
    m_chunkSize = size;
    return true;
}

bool StringInStream::Read(const char *&data, std::uint32_t &count)
{
    if (m_chunkSize == 0)
        return false;
    count = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(m_chunkSize, m_end - m_position));
    if (count > 0)
        m_lastChunk = m_position;
    data = m_lastChunk;
    m_position += count;
    return true;
}
