#include "ios_device/device/ios_device.h"

#include <gtest/gtest.h>

TEST(IosDevice, DetachedIsFinalAndANullHandleIsAnInterruption)
{
    CIOSCDevice device(nullptr);
    device.SetState(CIOSCDevice::Connected);
    EXPECT_EQ(device.GetState(), CIOSCDevice::Connected);
    device.SetState(CIOSCDevice::Detached);
    for (const int32_t later : {CIOSCDevice::Disconnected, CIOSCDevice::ConnectionFailed, CIOSCDevice::Connected})
        device.SetState(later);
    EXPECT_TRUE(device.IsDetached());
    EXPECT_THROW((void)device.HDev(), util::interrupt::thread_interrupted);
    EXPECT_TRUE(device.ThreadsEnded());
}
