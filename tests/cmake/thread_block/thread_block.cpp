#include <cstdlib>

namespace {

// The library's whole thread-local storage: one pointer.
thread_local void *kept = nullptr;

} // namespace

/// Keeps a block of 1234 bytes through the calling thread's storage; the thread's first call makes the loader allocate
/// that storage.
extern "C" void keepBlock()
{
    kept = std::malloc(1234);
}

/// Where the calling thread's storage lies.
extern "C" void *threadStorage()
{
    return &kept;
}
