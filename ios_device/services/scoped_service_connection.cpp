#include "ios_device/services/scoped_service_connection.h"

#include "ios_device/util/c_error.h"

std::shared_ptr<CIOSCDevice> lock_device(const std::weak_ptr<CIOSCDevice> &device)
{
    std::shared_ptr<CIOSCDevice> locked = device.lock();
    if (!locked)
        throw make_error(KESTRA_HERE, error_code::device_gone, "The device instance does not exist or disconnect.");
    return locked;
}

ScopedServiceConnection::ScopedServiceConnection(const std::weak_ptr<CIOSCDevice> &device, const std::string &name,
                                                 uint32_t largest, bool unlockEscrowBag,
                                                 std::function<void(uint32_t)> closer)
    : m_device(lock_device(device)), m_closer(std::move(closer))
{
    m_connection = m_device->StartService(name, unlockEscrowBag);
    try {
        m_channel = m_device->Channel(m_connection, largest);
    } catch (...) {
        m_device->InvalidateService(m_connection);
        throw;
    }
}

ScopedServiceConnection::~ScopedServiceConnection()
{
    m_channel.reset();
    if (m_closer)
        m_closer(m_connection);
    else
        m_device->InvalidateService(m_connection);
}
