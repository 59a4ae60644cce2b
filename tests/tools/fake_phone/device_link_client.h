#pragma once

// The computer's side of the backup service, as the product speaks it over a raw service connection: framed
// property lists, and the raw file stream of uploads and downloads.

#include "tools/fake_phone/plist_value.h"

#include <libimobiledevice/libimobiledevice.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class DeviceLinkClient
{
public:
    DeviceLinkClient(idevice_t device, uint16_t port);
    ~DeviceLinkClient();
    DeviceLinkClient(const DeviceLinkClient &) = delete;
    DeviceLinkClient &operator=(const DeviceLinkClient &) = delete;

    [[nodiscard]] bool connected() const { return m_connection != nullptr; }

    /// The version exchange, the phone's ready message and the hello; says whether each came as it should.
    [[nodiscard]] bool handshake();
    /// Asks for a backup and serves the phone's requests into `root` until its final response, whose error code
    /// it returns; nothing when the exchange broke off. `served` are the files the phone may ask for.
    [[nodiscard]] std::optional<int64_t> backUp(const std::string &root, const std::string &udid,
                                                const std::map<std::string, std::string> &served = {});
    /// Sends a "DLMessageProcessMessage" with this content.
    [[nodiscard]] bool process(const fake_phone::Plist &content);
    void disconnect();

    [[nodiscard]] std::optional<fake_phone::Plist> receive();
    [[nodiscard]] bool send(const fake_phone::Plist &message);

    /// What the phone reported along the way.
    std::vector<double> progress;
    std::vector<std::string> phoneErrors;

private:
    [[nodiscard]] std::optional<std::string> receiveBytes(size_t count);
    [[nodiscard]] bool sendBytes(std::string_view bytes);
    [[nodiscard]] bool status(int64_t code,
                              fake_phone::Plist value = fake_phone::Plist::string("___EmptyParameterString___"));
    [[nodiscard]] bool receiveFiles(const std::string &root);
    [[nodiscard]] bool sendFiles(plist_t paths, const std::map<std::string, std::string> &served);

    idevice_connection_t m_connection = nullptr;
};
