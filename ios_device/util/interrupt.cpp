#include "ios_device/util/interrupt.h"

#include <memory>

namespace util::interrupt {
namespace {

thread_local std::unique_ptr<flag> threadFlag;

} // namespace

flag *flag_for_this_thread()
{
    threadFlag = std::make_unique<flag>(0);
    return threadFlag.get();
}

flag *this_thread_flag()
{
    return threadFlag.get();
}

void throw_interrupted()
{
    throw thread_interrupted{device_gone, 0};
}

void check(const flag &value)
{
    if (const int32_t reasons = value.load())
        throw thread_interrupted{reasons, 0};
}

} // namespace util::interrupt
