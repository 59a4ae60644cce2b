#include "recovery/scan/scan_buffer.h"

#include <cstring>
#include <new>

namespace {

/// The size lies in front of the bytes that the caller sees, aligned for any use of them.
constexpr size_t headerSize = alignof(std::max_align_t);

} // namespace

char *allocateScanBuffer(size_t size)
{
    char *block = new char[headerSize + size]();
    std::memcpy(block, &size, sizeof size);
    return block + headerSize;
}

size_t scanBufferSize(const char *buffer)
{
    size_t size = 0;
    std::memcpy(&size, buffer - headerSize, sizeof size);
    return size;
}

void scanFreeBuffer(char *buffer)
{
    if (buffer)
        delete[](buffer - headerSize);
}
