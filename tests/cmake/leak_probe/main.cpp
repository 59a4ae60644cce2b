// Loads the library that its argument names, places the calling thread's storage of that library 16 bytes past a page
// boundary, lets the library keep a block through it, leaks 4321 bytes and ends, so that the leak check at exit
// meets that storage. Prints the storage's offset within its page to the standard error.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr std::uintptr_t pageSize = 4096;
// What the address sanitizer's allocator puts before each block.
constexpr std::uintptr_t blockHeader = 16;

/// Allocates blocks of the size of the library's storage up to the last one of a page. The allocator hands such blocks
/// out one after another, so the next one of that size begins the following page, behind its header.
void allocateToThePageEnd()
{
    // Kept, so that they are no leak.
    static void *held[2 * pageSize / blockHeader];
    for (void *&block : held) {
        block = std::malloc(sizeof(void *));
        if (reinterpret_cast<std::uintptr_t>(block) % pageSize == pageSize - blockHeader)
            return;
    }
}

void leak()
{
    std::thread([] {
        // Only this thread's stack, gone when it ends, ever holds the pointer; it is read so that the block is made.
        char *volatile leaked = new char[4321];
        static_cast<void>(leaked);
    }).join();
}

} // namespace

int main(int argc, char **argv)
{
    void *library = argc == 2 ? dlopen(argv[1], RTLD_NOW) : nullptr;
    if (!library) {
        std::fprintf(stderr, "usage: leak-probe LIBRARY (%s)\n", argc == 2 ? dlerror() : "");
        return 2;
    }
    const auto keepBlock = reinterpret_cast<void (*)()>(dlsym(library, "keepBlock"));
    const auto threadStorage = reinterpret_cast<void *(*)()>(dlsym(library, "threadStorage"));
    if (!keepBlock || !threadStorage)
        return 2;
    allocateToThePageEnd();
    keepBlock();
    std::fprintf(stderr, "thread storage at page offset %ju\n",
                 static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(threadStorage()) % pageSize));
    leak();
    return 0;
}
