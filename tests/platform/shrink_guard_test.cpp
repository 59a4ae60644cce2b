#include "platform/shrink_guard.h"
#include "tests/support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t fileSize = 64 * 1024;
constexpr std::size_t keptSize = 4096;

/// A file of `fileSize` bytes of 'x', mapped read-only and then cut to `keptSize`; the process ends with `code` where
/// that fails.
const volatile char *mapThenCut(const std::string &path, int code)
{
    writeFile(path, std::string(fileSize, 'x'));
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void *image = file < 0 ? MAP_FAILED : mmap(nullptr, fileSize, PROT_READ, MAP_SHARED, file, 0);
    if (image == MAP_FAILED || ::truncate(path.c_str(), keptSize) != 0)
        std::_Exit(code);
    ::close(file);
    return static_cast<const volatile char *>(image);
}

void exitSeven(int)
{
    std::_Exit(7);
}

// How a bus error ends the process where nothing else handles it: the address sanitizer's own handler reports it.
#ifdef __SANITIZE_ADDRESS__
const auto endedByABusError = testing::ExitedWithCode(1);
constexpr const char *busErrorReport = "BUS";
#else
const auto endedByABusError = testing::KilledBySignal(SIGBUS);
constexpr const char *busErrorReport = "";
#endif

} // namespace

// Each in a process of its own that nothing ran in before, so that what held SIGBUS before the first guard is known.
TEST(ShrinkGuard, OnlyTheGuardedPagesOfACutFileReadAsZerosAndEveryOtherBusErrorIsHandledAsBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TempFolder folder;
    const std::string path = folder.path("cut");
    const auto guardedReadsZerosAndUnguardedDies = [&] {
        const volatile char *image = mapThenCut(path, 2);
        ShrinkGuard guard;
        if (!guard.guard(const_cast<const char *>(image), fileSize) || guard.cut())
            std::_Exit(3);
        if (image[0] != 'x' || image[keptSize - 1] != 'x' || guard.cut())
            std::_Exit(4);
        const auto lastPage = fileSize - static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        for (std::size_t at = keptSize; at < lastPage; at += 512)
            if (image[at] != 0)
                std::_Exit(5);
        if (!guard.cut())
            std::_Exit(6);
        guard.release();
        // Released, the mapping reads as any other: a page past the end that was never read ends the process.
        std::_Exit(image[fileSize - 1] == 0 ? 8 : 9);
    };
    EXPECT_EXIT(guardedReadsZerosAndUnguardedDies(), endedByABusError, busErrorReport);

    const auto handlerBeforeIsCalled = [&] {
        std::signal(SIGBUS, exitSeven);
        const volatile char *image = mapThenCut(path, 2);
        ShrinkGuard other;
        static const char elsewhere[keptSize] = {};
        if (!other.guard(elsewhere, sizeof elsewhere))
            std::_Exit(3);
        std::_Exit(image[keptSize * 2] == 0 ? 8 : 9);
    };
    EXPECT_EXIT(handlerBeforeIsCalled(), testing::ExitedWithCode(7), "");

    const auto sentSignalKills = [&] {
        ShrinkGuard guard;
        static const char some[keptSize] = {};
        if (!guard.guard(some, sizeof some))
            std::_Exit(3);
        raise(SIGBUS);
        std::_Exit(8);
    };
    EXPECT_EXIT(sentSignalKills(), endedByABusError, busErrorReport);
}

// The handler of a bus error asks whether a guard holds the address: only while it guards the mapping, and only within
// its bounds.
TEST(ShrinkGuard, GuardsOnlyTheAddressesOfAMappingWhileItIsGuarded)
{
    constexpr std::size_t part = 4096;
    static const char bytes[2 * part] = {};
    {
        ShrinkGuard guard;
        ASSERT_TRUE(guard.guard(bytes, part));
        EXPECT_TRUE(ShrinkGuard::guards(bytes));
        EXPECT_TRUE(ShrinkGuard::guards(bytes + part - 1));
        EXPECT_FALSE(ShrinkGuard::guards(bytes + part));
    }
    EXPECT_FALSE(ShrinkGuard::guards(bytes));
}
