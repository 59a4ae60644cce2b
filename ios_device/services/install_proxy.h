#pragma once

// Lists the apps installed on a phone, through its installation service.

#include "platform/property_list.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CIOSCDevice;
class message_channel;

class CInstallProxy
{
public:
    /// The most apps that a listing takes, far above what a phone holds: a phone whose listing goes on past it lies.
    /// Tests lower it.
    static inline size_t most_apps = 20000;
    /// The most bytes that the answers of one listing take together, far above the apps that a phone holds with all
    /// their attributes; tests lower it.
    static inline uint32_t largest_listing = 512u << 20;

    explicit CInstallProxy(const std::shared_ptr<CIOSCDevice> &device) : m_device(device) {}

    /// Appends the apps' dictionaries of the given type; the apps listed before a failure stay in `out`.
    /// `stop`, when set, is the caller's stop request, which ends the wait for the answers.
    void Browse(plist::Array &out, const std::string &type, const std::vector<std::string> &attributes,
                std::function<int32_t()> stop = {});

    /// Sends one request; the application, the package path and the options are left out when empty.
    static void SendCommand(message_channel &connection, const std::string &command, const std::string &applicationId,
                            const std::string &packagePath, const plist::Dictionary &clientOptions);
    /// Ends a request's connection; nothing when the phone has gone. Never raises.
    void CloseConnection(uint32_t connection) const noexcept;

private:
    std::weak_ptr<CIOSCDevice> m_device;
};
