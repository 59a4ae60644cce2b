#pragma once

// The buffers that the scan layer hands to the shell: the property blob of a phone and the result of a scan. Each
// knows its own size, so that its reader never reads past it, and each is freed with `scanFreeBuffer` alone.

#include <cstddef>

/// A new buffer of `size` bytes, zeroed.
[[nodiscard]] char *allocateScanBuffer(size_t size);
/// The size that the buffer was allocated with.
[[nodiscard]] size_t scanBufferSize(const char *buffer);
/// Frees a buffer of `allocateScanBuffer`; null is allowed.
void scanFreeBuffer(char *buffer);
