#include "tools/fake_phone/backup_service.h"

#include "tools/fake_phone/byte_order.h"
#include "tools/fake_phone/fake_phone.h"
#include "tools/fake_phone/socket_channel.h"

#include <fstream>
#include <type_traits>

namespace fake_phone {
namespace {

const std::string channelName = "com.apple.mobilebackup2";
constexpr size_t blockSize = 64 * 1024;
// Larger than any block or name the host sends; a larger length is a broken stream.
constexpr uint32_t largestItem = 64u << 20;
constexpr char fileData = 0x0C;
constexpr char phoneError = 0x0B;
constexpr char hostError = 0x06;
constexpr char fileDone = 0x00;
constexpr int64_t wrongPassword = 207;
constexpr double helloProtocolVersion = 2.1;

Plist real(double value)
{
    return Plist::real(value);
}

std::string endOfFile()
{
    return bigEndian<uint32_t>(1) + fileDone;
}

std::string endOfList()
{
    return bigEndian<uint32_t>(0);
}

std::string block(char code, std::string_view bytes)
{
    return bigEndian<uint32_t>(static_cast<uint32_t>(bytes.size() + 1)).append(1, code).append(bytes);
}

} // namespace

BackupService::BackupService(FakePhone &phone, SocketChannel &channel)
    : m_phone(phone),
      m_channel(channel),
      m_xml(phone.settings().messageFormat == MessageFormat::Xml),
      m_split(phone.settings().splitFrames)
{
}

void BackupService::run()
{
    Plist versions = Plist::array();
    versions.append(Plist::string("DLMessageVersionExchange"));
    for (const int64_t version : m_phone.settings().backupVersions)
        versions.append(Plist::integer(version));
    if (!send(versions) || !receive() || !send(deviceLinkMessage("DLMessageDeviceReady", {})))
        return;
    while (const auto message = receive()) {
        const std::string name = messageName(message->get());
        if (name == "DLMessageDisconnect")
            return;
        if (name != "DLMessageProcessMessage")
            continue;
        plist_t content = firstOfType(message->get(), PLIST_DICT);
        const std::string request = stringAt(content, "MessageName").value_or("");
        bool goesOn = true;
        if (request == "Hello") {
            Plist answer = Plist::dictionary();
            answer.set("MessageName", "Response")
                .set("ErrorCode", Plist::integer(0))
                .set("ProtocolVersion", real(helloProtocolVersion));
            goesOn = send(deviceLinkMessage("DLMessageProcessMessage", {answer}));
        } else if (request == "Backup") {
            goesOn = runBackup();
        } else if (request == "ChangePassword") {
            goesOn = changePassword(content);
        } else {
            goesOn = respond(1, "Unsupported message");
        }
        if (!goesOn)
            return;
    }
}

bool BackupService::sendBytes(std::string_view bytes)
{
    return m_channel.writeAll(bytes);
}

bool BackupService::send(const Plist &message)
{
    const std::string framed = frame(m_xml ? message.toXml() : message.toBinary());
    if (!m_split)
        return sendBytes(framed);
    const size_t half = framed.size() / 2;
    return sendBytes(std::string_view(framed).substr(0, half)) && m_phone.pause(m_phone.settings().waits.splitPause) &&
           sendBytes(std::string_view(framed).substr(half));
}

std::optional<Plist> BackupService::receive()
{
    const auto bytes = m_channel.readFrame();
    if (!bytes)
        return std::nullopt;
    auto message = Plist::parse(*bytes).value_or(Plist::array());
    std::string name = messageName(message.get());
    if (name == "DLMessageProcessMessage")
        name = stringAt(firstOfType(message.get(), PLIST_DICT), "MessageName").value_or(name);
    m_phone.m_requests.add(channelName, name, message);
    return message;
}

bool BackupService::request(const Plist &message)
{
    if (!send(message))
        return false;
    const auto reply = receive();
    return reply && messageName(reply->get()) == "DLMessageStatusResponse";
}

bool BackupService::respond(int64_t errorCode, const std::optional<std::string> &description)
{
    Plist answer = Plist::dictionary();
    answer.set("MessageName", "Response").set("ErrorCode", Plist::integer(errorCode));
    if (description)
        answer.set("ErrorDescription", *description);
    return send(deviceLinkMessage("DLMessageProcessMessage", {answer}));
}

bool BackupService::runBackup()
{
    const std::vector<BackupStep> steps = m_phone.backupScript();
    // Percentages, as a phone reports them, from a little above 1 to a little below 100.
    constexpr double firstProgress = 1.5;
    constexpr double progressSpan = 97.0;
    for (size_t index = 0; index < steps.size(); ++index) {
        const double progress = firstProgress + progressSpan * static_cast<double>(index) / steps.size();
        if (!take(steps[index], progress))
            return false;
    }
    return true;
}

bool BackupService::take(const BackupStep &next, double progress)
{
    return std::visit(
        [&](const auto &step) {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, step::FreeSpace>) {
                return request(deviceLinkMessage("DLMessageGetFreeDiskSpace", {real(progress)}));
            } else if constexpr (std::is_same_v<Step, step::CreateDirectory>) {
                return request(
                    deviceLinkMessage("DLMessageCreateDirectory", {Plist::string(step.path), real(progress)}));
            } else if constexpr (std::is_same_v<Step, step::Upload>) {
                return upload(step, progress);
            } else if constexpr (std::is_same_v<Step, step::Move>) {
                Plist items = Plist::dictionary();
                for (const auto &[source, destination] : step.items)
                    items.set(source, destination);
                return request(deviceLinkMessage("DLMessageMoveItems", {items, real(progress)}));
            } else if constexpr (std::is_same_v<Step, step::Remove>) {
                return request(deviceLinkMessage("DLMessageRemoveItems", {Plist::strings(step.paths), real(progress)}));
            } else if constexpr (std::is_same_v<Step, step::List>) {
                return request(deviceLinkMessage("DLContentsOfDirectory", {Plist::string(step.path), real(progress)}));
            } else if constexpr (std::is_same_v<Step, step::Download>) {
                return download(step, progress);
            } else if constexpr (std::is_same_v<Step, step::Final>) {
                return respond(step.errorCode, step.description);
            } else if constexpr (std::is_same_v<Step, step::Message>) {
                return send(step.message) && (!step.awaitsReply || receive().has_value());
            } else if constexpr (std::is_same_v<Step, step::Raw>) {
                return sendBytes(step.bytes);
            } else if constexpr (std::is_same_v<Step, step::Stall>) {
                return cut(Cut::Stall);
            } else if constexpr (std::is_same_v<Step, step::Close>) {
                return cut(Cut::Close);
            } else if constexpr (std::is_same_v<Step, step::Hold>) {
                return m_phone.hold();
            } else {
                static_assert(std::is_same_v<Step, step::Unplug>);
                return cut(Cut::Unplug);
            }
        },
        next);
}

bool BackupService::upload(const step::Upload &upload, double progress)
{
    if (!send(deviceLinkMessage("DLMessageUploadFiles", {Plist::dictionary(), real(progress)})))
        return false;
    for (const auto &file : upload.files) {
        if (!uploadFile(file))
            return false;
    }
    if (!sendBytes(endOfList()))
        return false;
    const auto reply = receive();
    return reply && messageName(reply->get()) == "DLMessageStatusResponse";
}

bool BackupService::uploadFile(const UploadItem &file)
{
    if (!sendBytes(frame(file.deviceName)) || !sendBytes(frame(file.targetName)))
        return false;
    std::ifstream source;
    uint64_t size = 0;
    if (file.content) {
        size = file.content->size();
    } else {
        source.open(file.sourcePath, std::ios::binary | std::ios::ate);
        if (!source)
            return false;
        size = static_cast<uint64_t>(source.tellg());
        source.seekg(0);
    }
    uint64_t sent = 0;
    std::string bytes(blockSize, '\0');
    do {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(blockSize, size - sent));
        if (file.content)
            bytes.assign(*file.content, sent, count);
        else if (!source.read(bytes.data(), static_cast<std::streamsize>(count)))
            return false;
        if (!sendBytes(block(fileData, std::string_view(bytes).substr(0, count))))
            return false;
        sent += count;
        if (file.cut != Cut::None && sent * 2 >= size)
            return cut(file.cut);
    } while (sent < size);
    if (file.errorBlock)
        return sendBytes(block(phoneError, *file.errorBlock));
    return sendBytes(endOfFile());
}

bool BackupService::download(const step::Download &download, double progress)
{
    if (!send(deviceLinkMessage("DLMessageDownloadFiles", {Plist::strings(download.paths), real(progress)})))
        return false;
    const auto readLength = [this]() -> std::optional<uint32_t> {
        const auto bytes = m_channel.readExact(4);
        if (!bytes || readBigEndian<uint32_t>(*bytes) > largestItem)
            return std::nullopt;
        return readBigEndian<uint32_t>(*bytes);
    };
    for (;;) {
        const auto nameLength = readLength();
        if (!nameLength)
            return false;
        if (*nameLength == 0)
            break;
        const auto name = m_channel.readExact(*nameLength);
        if (!name)
            return false;
        SentFile file{*name, {}, {}};
        for (;;) {
            const auto length = readLength();
            if (!length)
                return false;
            if (*length == 0) {
                // The host ends the list right after its error block.
                m_phone.m_requests.addFile(std::move(file));
                const auto reply = receive();
                return reply.has_value();
            }
            const auto item = m_channel.readExact(*length);
            if (!item)
                return false;
            const char code = item->front();
            if (code == fileDone && *length == 1)
                break;
            if (code == fileData)
                file.content += item->substr(1);
            else if (code == hostError)
                file.error = item->substr(1);
        }
        m_phone.m_requests.addFile(std::move(file));
    }
    const auto reply = receive();
    return reply.has_value();
}

bool BackupService::cut(Cut how)
{
    switch (how) {
    case Cut::Close: m_channel.close(); return false;
    case Cut::Unplug: m_phone.unplugNow(); return false;
    case Cut::Stall:
        // Half of a length, then nothing until the host closes or the phone goes away.
        if (sendBytes(std::string(2, '\0'))) {
            while (m_channel.readSome(1)) {
            }
        }
        return false;
    case Cut::None: break;
    }
    return true;
}

bool BackupService::changePassword(plist_t request)
{
    if (!m_phone.pause(m_phone.settings().waits.passwordChange))
        return false;
    if (m_phone.changePassword(request))
        return respond(0);
    return respond(wrongPassword, "The password is incorrect");
}

} // namespace fake_phone
