#pragma once

// A simulated phone behind a daemon on a socket of the test's own, and the host's side as the product reaches it:
// libimobiledevice's transport calls.

#include "tests/support/files.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <gtest/gtest.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <chrono>
#include <memory>
#include <string>

/// Long enough for any step of a healthy exchange; only a fault makes a test wait this long.
constexpr std::chrono::milliseconds patience{20'000};

struct DeviceDeleter {
    void operator()(idevice_t device) const { idevice_free(device); }
};
struct LockdownDeleter {
    void operator()(lockdownd_client_t client) const { lockdownd_client_free(client); }
};
struct ServiceDeleter {
    void operator()(lockdownd_service_descriptor_t service) const { lockdownd_service_descriptor_free(service); }
};
using Device = std::unique_ptr<idevice_private, DeviceDeleter>;
using Lockdown = std::unique_ptr<lockdownd_client_private, LockdownDeleter>;
using Service = std::unique_ptr<lockdownd_service_descriptor, ServiceDeleter>;

class PhoneHarness : public testing::Test
{
protected:
    PhoneHarness();

    /// Plugs in a phone made of these settings.
    std::shared_ptr<fake_phone::FakePhone> plugIn(fake_phone::PhoneSettings settings = {},
                                                  fake_phone::Link link = fake_phone::Link::Usb);

    [[nodiscard]] Device device(const std::string &udid) const;
    /// A lockdown client with its session, as after pairing; fails the test when there is none.
    [[nodiscard]] Lockdown session(idevice_t device) const;
    [[nodiscard]] Service startService(lockdownd_client_t client, const char *name, bool escrowBag = false) const;

    TempFolder m_folder;
    std::string m_socket = m_folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon m_daemon{m_socket};
    int m_deviceId = 0;
};
