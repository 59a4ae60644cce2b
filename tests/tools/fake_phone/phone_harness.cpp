#include "tests/tools/fake_phone/phone_harness.h"

#include <csignal>
#include <cstdlib>

PhoneHarness::PhoneHarness()
{
    // libimobiledevice writes to sockets without guarding against a peer that has gone, as an unplugged phone has.
    std::signal(SIGPIPE, SIG_IGN);
    setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + m_socket).c_str(), 1);
    m_daemon.start();
}

std::shared_ptr<fake_phone::FakePhone> PhoneHarness::plugIn(fake_phone::PhoneSettings settings, fake_phone::Link link)
{
    auto phone = std::make_shared<fake_phone::FakePhone>(std::move(settings));
    m_deviceId = m_daemon.attach(phone, link);
    return phone;
}

Device PhoneHarness::device(const std::string &udid) const
{
    idevice_t device = nullptr;
    EXPECT_EQ(idevice_new(&device, udid.c_str()), IDEVICE_E_SUCCESS);
    return Device(device);
}

Lockdown PhoneHarness::session(idevice_t device) const
{
    lockdownd_client_t client = nullptr;
    EXPECT_EQ(lockdownd_client_new_with_handshake(device, &client, "lumeno-test"), LOCKDOWN_E_SUCCESS);
    return Lockdown(client);
}

Service PhoneHarness::startService(lockdownd_client_t client, const char *name, bool escrowBag) const
{
    lockdownd_service_descriptor_t service = nullptr;
    const auto result = escrowBag ? lockdownd_start_service_with_escrow_bag(client, name, &service)
                                  : lockdownd_start_service(client, name, &service);
    EXPECT_EQ(result, LOCKDOWN_E_SUCCESS) << name;
    return Service(service);
}
