#pragma once

#include "tools/fake_phone/backup_script.h"
#include "tools/fake_phone/plist_value.h"

#include <optional>
#include <string>

namespace fake_phone {

class FakePhone;
class SocketChannel;

/// The phone's side of one connection to its backup service: the version exchange, the hello, a backup driven by
/// the phone's script, and switching the backup encryption, until the host disconnects.
class BackupService
{
public:
    BackupService(FakePhone &phone, SocketChannel &channel);

    void run();

private:
    [[nodiscard]] bool send(const Plist &message);
    [[nodiscard]] bool sendBytes(std::string_view bytes);
    /// The next message, recorded; nothing when the connection has ended.
    [[nodiscard]] std::optional<Plist> receive();
    /// Sends a request and waits for the host's status response to it.
    [[nodiscard]] bool request(const Plist &message);
    [[nodiscard]] bool respond(int64_t errorCode, const std::optional<std::string> &description = {});

    [[nodiscard]] bool runBackup();
    /// Says whether the script may go on.
    [[nodiscard]] bool take(const BackupStep &step, double progress);
    [[nodiscard]] bool upload(const step::Upload &upload, double progress);
    [[nodiscard]] bool uploadFile(const UploadItem &file);
    [[nodiscard]] bool download(const step::Download &download, double progress);
    [[nodiscard]] bool cut(Cut how);
    [[nodiscard]] bool changePassword(plist_t request);

    FakePhone &m_phone;
    SocketChannel &m_channel;
    bool m_xml;
    bool m_split;
};

} // namespace fake_phone
