#include "tests/tools/fake_phone/device_link_client.h"

#include "tests/tools/fake_phone/phone_harness.h"
#include "tools/fake_phone/byte_order.h"
#include "tools/fake_phone/socket_channel.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using fake_phone::Plist;

namespace {

constexpr char fileData = 0x0C;
constexpr char phoneError = 0x0B;
constexpr char hostError = 0x06;
const std::string emptyParameter = "___EmptyParameterString___";

std::string item(char code, std::string_view bytes)
{
    return fake_phone::bigEndian(static_cast<uint32_t>(bytes.size() + 1)).append(1, code).append(bytes);
}

} // namespace

DeviceLinkClient::DeviceLinkClient(idevice_t device, uint16_t port)
{
    if (idevice_connect(device, port, &m_connection) != IDEVICE_E_SUCCESS)
        m_connection = nullptr;
}

DeviceLinkClient::~DeviceLinkClient()
{
    if (m_connection)
        idevice_disconnect(m_connection);
}

std::optional<std::string> DeviceLinkClient::receiveBytes(size_t count)
{
    std::string bytes(count, '\0');
    size_t filled = 0;
    while (filled < count) {
        uint32_t received = 0;
        const auto result = idevice_connection_receive_timeout(m_connection, bytes.data() + filled,
                                                               static_cast<uint32_t>(count - filled), &received,
                                                               static_cast<unsigned>(patience.count()));
        if (result != IDEVICE_E_SUCCESS || received == 0)
            return std::nullopt;
        filled += received;
    }
    return bytes;
}

bool DeviceLinkClient::sendBytes(std::string_view bytes)
{
    while (!bytes.empty()) {
        uint32_t sent = 0;
        if (idevice_connection_send(m_connection, bytes.data(), static_cast<uint32_t>(bytes.size()), &sent) !=
                IDEVICE_E_SUCCESS ||
            sent == 0)
            return false;
        bytes.remove_prefix(sent);
    }
    return true;
}

std::optional<Plist> DeviceLinkClient::receive()
{
    const auto length = receiveBytes(4);
    if (!length)
        return std::nullopt;
    const auto payload = receiveBytes(fake_phone::readBigEndian<uint32_t>(*length));
    if (!payload)
        return std::nullopt;
    return Plist::parse(*payload);
}

bool DeviceLinkClient::send(const Plist &message)
{
    return sendBytes(fake_phone::frame(message.toBinary()));
}

bool DeviceLinkClient::process(const Plist &content)
{
    return send(fake_phone::deviceLinkMessage("DLMessageProcessMessage", {content}));
}

void DeviceLinkClient::disconnect()
{
    (void)send(fake_phone::deviceLinkMessage("DLMessageDisconnect", {Plist::string(emptyParameter)}));
}

bool DeviceLinkClient::status(int64_t code, Plist value)
{
    return send(fake_phone::deviceLinkMessage("DLMessageStatusResponse",
                                              {Plist::integer(code), Plist::string(emptyParameter), std::move(value)}));
}

bool DeviceLinkClient::handshake()
{
    const auto versions = receive();
    if (!versions || fake_phone::messageName(versions->get()) != "DLMessageVersionExchange")
        return false;
    if (!send(fake_phone::deviceLinkMessage("DLMessageVersionExchange",
                                            {Plist::string("DLVersionsOk"), Plist::integer(300)})))
        return false;
    const auto ready = receive();
    if (!ready || fake_phone::messageName(ready->get()) != "DLMessageDeviceReady")
        return false;
    Plist versionsWanted = Plist::array();
    versionsWanted.append(Plist::integer(2)).append(Plist::real(2.1));
    if (!process(Plist::dictionary().set("MessageName", "Hello").set("SupportedProtocolVersions", versionsWanted)))
        return false;
    const auto hello = receive();
    return hello &&
           fake_phone::integerOf(fake_phone::item(fake_phone::firstOfType(hello->get(), PLIST_DICT), "ErrorCode")) == 0;
}

std::optional<int64_t> DeviceLinkClient::backUp(const std::string &root, const std::string &udid,
                                                const std::map<std::string, std::string> &served)
{
    if (!process(Plist::dictionary().set("MessageName", "Backup").set("TargetIdentifier", udid)))
        return std::nullopt;
    while (const auto message = receive()) {
        const std::string name = fake_phone::messageName(message->get());
        if (plist_t real = fake_phone::firstOfType(message->get(), PLIST_REAL)) {
            double value = 0;
            plist_get_real_val(real, &value);
            progress.push_back(value);
        }
        const auto parameters = fake_phone::elements(message->get());
        bool answered = true;
        if (name == "DLMessageGetFreeDiskSpace") {
            answered = status(0, Plist::integer(1'000'000'000'000));
        } else if (name == "DLMessageCreateDirectory") {
            fs::create_directories(fs::path(root) / fake_phone::stringOf(parameters.at(1)).value_or(""));
            answered = status(0);
        } else if (name == "DLMessageUploadFiles") {
            answered = receiveFiles(root) && status(0, Plist::dictionary());
        } else if (name == "DLMessageMoveItems") {
            plist_t items = fake_phone::firstOfType(message->get(), PLIST_DICT);
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(items, &iterator);
            for (;;) {
                char *source = nullptr;
                plist_t destination = nullptr;
                plist_dict_next_item(items, iterator, &source, &destination);
                if (!source)
                    break;
                fs::rename(fs::path(root) / source, fs::path(root) / fake_phone::stringOf(destination).value_or(""));
                std::free(source);
            }
            std::free(iterator);
            answered = status(0, Plist::dictionary());
        } else if (name == "DLMessageRemoveItems") {
            for (plist_t path : fake_phone::elements(fake_phone::firstOfType(message->get(), PLIST_ARRAY)))
                fs::remove_all(fs::path(root) / fake_phone::stringOf(path).value_or(""));
            answered = status(0, Plist::dictionary());
        } else if (name == "DLContentsOfDirectory") {
            answered = status(0, Plist::dictionary());
        } else if (name == "DLMessageDownloadFiles") {
            answered = sendFiles(fake_phone::firstOfType(message->get(), PLIST_ARRAY), served);
        } else if (name == "DLMessageProcessMessage") {
            disconnect();
            return fake_phone::integerOf(
                fake_phone::item(fake_phone::firstOfType(message->get(), PLIST_DICT), "ErrorCode"));
        }
        if (!answered)
            return std::nullopt;
    }
    return std::nullopt;
}

bool DeviceLinkClient::receiveFiles(const std::string &root)
{
    const auto readName = [this]() -> std::optional<std::string> {
        const auto length = receiveBytes(4);
        if (!length)
            return std::nullopt;
        return receiveBytes(fake_phone::readBigEndian<uint32_t>(*length));
    };
    for (;;) {
        const auto deviceName = readName();
        if (!deviceName)
            return false;
        if (deviceName->empty())
            return true;
        const auto target = readName();
        if (!target)
            return false;
        std::ofstream file(fs::path(root) / *target, std::ios::binary | std::ios::trunc);
        for (;;) {
            const auto length = receiveBytes(4);
            const auto block = length ? receiveBytes(fake_phone::readBigEndian<uint32_t>(*length)) : std::nullopt;
            if (!block || block->empty())
                return false;
            if (block->front() == fileData)
                file.write(block->data() + 1, static_cast<std::streamsize>(block->size() - 1));
            else if (block->front() == phoneError) {
                phoneErrors.push_back(block->substr(1));
                break;
            } else if (*block == std::string(1, '\0'))
                break;
        }
    }
}

bool DeviceLinkClient::sendFiles(plist_t paths, const std::map<std::string, std::string> &served)
{
    for (plist_t path : fake_phone::elements(paths)) {
        const std::string name = fake_phone::stringOf(path).value_or("");
        if (!sendBytes(fake_phone::frame(name)))
            return false;
        const auto file = served.find(name);
        if (file == served.end()) {
            const std::string missing = "No such file or directory";
            Plist errors = Plist::dictionary();
            errors.set(
                name, Plist::dictionary().set("DLFileErrorCode", Plist::integer(-6)).set("DLFileErrorString", missing));
            return sendBytes(item(hostError, missing)) && sendBytes(fake_phone::bigEndian(uint32_t{0})) &&
                   send(fake_phone::deviceLinkMessage("DLMessageStatusResponse",
                                                      {Plist::integer(-13), Plist::string("Multi status"), errors}));
        }
        if (!sendBytes(item(fileData, file->second)) || !sendBytes(item('\0', "")))
            return false;
    }
    return sendBytes(fake_phone::bigEndian(uint32_t{0})) && status(0, Plist::dictionary());
}
