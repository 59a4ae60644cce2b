#include "tests/support/allocating_threads.h"

#include <cstddef>
#include <memory>

AllocatingThreads::AllocatingThreads(int count)
{
    for (int index = 0; index < count; ++index) {
        m_threads.emplace_back([this] {
            // Many blocks of a few sizes at a time: each thread's own store of a size runs out and fills up often.
            while (!m_stop) {
                std::vector<std::unique_ptr<char[]>> kept;
                for (int block = 0; block < 4096; ++block)
                    kept.push_back(std::make_unique<char[]>(static_cast<size_t>(16 + block % 16 * 16)));
            }
        });
    }
}

AllocatingThreads::~AllocatingThreads()
{
    m_stop = true;
    for (std::thread &thread : m_threads)
        thread.join();
}
