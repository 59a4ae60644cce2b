#pragma once

// A DeviceLink exchange's service connection, which says goodbye to the phone on every way out.

#include "ios_device/services/scoped_service_connection.h"

#include <memory>

class DeviceLinkSession
{
public:
    explicit DeviceLinkSession(std::unique_ptr<ScopedServiceConnection> service) : m_service(std::move(service)) {}
    /// Sends "DLMessageDisconnect" unless the phone has gone, then closes the connection. Never raises, so that
    /// the error that ended the exchange reaches the caller unchanged.
    ~DeviceLinkSession();
    DeviceLinkSession(const DeviceLinkSession &) = delete;
    DeviceLinkSession &operator=(const DeviceLinkSession &) = delete;

    [[nodiscard]] message_channel &channel() const { return m_service->channel(); }

private:
    std::unique_ptr<ScopedServiceConnection> m_service;
};
