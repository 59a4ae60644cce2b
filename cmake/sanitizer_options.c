// What every program of a build checked by the address sanitizer tells the sanitizer before it starts.
//
// The leak checker looks for pointers in each thread's thread-local storage, also in the blocks that the dynamic loader
// allocates for a library loaded at run time (libjpeg, which Qt's image plugin loads, has one). To learn where such a
// block ends, the sanitizer of g++ 12 keeps a guess made for older glibc, which put a header of the block's bounds
// just before it: a block that begins 16 bytes past a page boundary is taken to follow such a header. glibc now
// allocates the block with malloc, so those 16 bytes are the allocator's own header. Read as bounds, they give an
// address near zero, and the checker dies at the program's exit instead of reporting, however sound the program.
//
// Without that record of the blocks the checker still reaches what they point to, as it reaches the loader's other
// allocations. Fewer places to look for pointers can only make it report more, never hide a leak.
const char *__asan_default_options(void)
{
    return "intercept_tls_get_addr=0";
}
