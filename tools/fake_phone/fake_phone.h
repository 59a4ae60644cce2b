#pragma once

#include "tools/fake_phone/backup_script.h"
#include "tools/fake_phone/pair_record.h"
#include "tools/fake_phone/phone_identity.h"
#include "tools/fake_phone/phone_settings.h"
#include "tools/fake_phone/plist_value.h"
#include "tools/fake_phone/request_log.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fake_phone {

class SocketChannel;

/// One simulated iPhone: its lockdown values, the computers it trusts, and the services behind its ports. The
/// daemon hands it each connection that a host opens to one of its ports; it serves that connection on the calling
/// thread until either side ends it.
class FakePhone
{
public:
    static constexpr uint16_t lockdownPort = 62078;

    explicit FakePhone(PhoneSettings settings);
    ~FakePhone();
    FakePhone(const FakePhone &) = delete;
    FakePhone &operator=(const FakePhone &) = delete;

    [[nodiscard]] std::string udid() const;
    [[nodiscard]] RequestLog &requests() { return m_requests; }
    /// A copy of the settings as they stand now.
    [[nodiscard]] PhoneSettings settings() const;

    /// Lockdown values by domain ("" for the default one); setting nothing removes the value.
    void setValue(const std::string &domain, const std::string &key, std::optional<Plist> value);
    [[nodiscard]] std::optional<Plist> value(const std::string &domain, const std::string &key) const;

    void setTrustAnswer(TrustAnswer answer);
    void setPhotosDatabase(PhotosDatabase photos);
    [[nodiscard]] bool encryptsBackups() const;
    /// The steps of the next backups; without a script the phone backs up its backup folder.
    void setBackupScript(std::vector<BackupStep> steps);
    void addRefusal(ServiceRefusal refusal);
    /// From now on every answer of `service` (`lockdownService` for lockdown) fails that way, until the fault is
    /// set to nothing; each failed answer is logged as the request "fault" of that service.
    void setFault(const std::string &service, std::optional<ServiceFault> fault);
    /// The next answer of `service` alone fails that way, as a phone that drops a connection once does; with a
    /// `request` name, the next answer to a request of that name.
    void setFaultOnce(const std::string &service, ServiceFault fault, std::string request = {});
    /// How long the phone takes from now on.
    void setWaits(PhoneWaits waits);
    /// Lets a backup that waits at a hold step go on; one call for each hold.
    void goOn();

    /// A computer that this phone trusts from now on, with the record that the computer keeps.
    [[nodiscard]] PairRecord trustComputer(const std::string &systemBuid);
    [[nodiscard]] bool trusts(const std::string &hostId) const;
    /// Trusts no computer any more, as after its person reset the phone's trust: the next pairing asks them again.
    void forgetComputers();

    /// Called by the daemon: whether a connection to `port` would be served, and serving it.
    [[nodiscard]] bool accepts(uint16_t port) const;
    void serve(uint16_t port, SocketChannel &channel);

    /// The daemon's hook that unplugs this phone, for the faults that do.
    void setUnplug(std::function<void()> unplug);
    /// Wakes every wait of the phone; its connections end as the daemon closes them.
    void unplugged();
    void plugged();

private:
    friend class LockdownSession;
    friend class BackupService;
    friend class AfcService;

    struct Host {
        std::string deviceCertificate;
        std::string rootCertificate;
        std::string escrowBag;
        std::shared_ptr<SSL_CTX> tls;
    };
    struct OpenPort {
        std::string service;
        std::string hostId;
    };

    [[nodiscard]] std::shared_ptr<SSL_CTX> tlsFor(const std::string &hostId);
    [[nodiscard]] std::optional<std::string> refusalFor(const std::string &service);
    /// The fault of `service` as it stands; one that is noted goes into the request log as "fault".
    [[nodiscard]] std::optional<ServiceFault> faultOf(const std::string &service, bool note);
    /// The way of the next lying answer, the ways taken in turn.
    [[nodiscard]] Lie nextLie();
    [[nodiscard]] uint16_t openPort(const std::string &service, const std::string &hostId);
    [[nodiscard]] bool serviceUsesTls(const std::string &service) const;
    [[nodiscard]] std::vector<BackupStep> backupScript() const;
    [[nodiscard]] std::optional<PairRecord> pair(plist_t record, std::string &error);
    /// Sleeps, or less when the phone is unplugged; says whether it slept the whole time.
    bool pause(std::chrono::milliseconds duration);
    /// Waits for `goOn`; false when the phone is unplugged first.
    bool hold();
    void unplugNow();
    [[nodiscard]] bool changePassword(plist_t request);

    void serveActivation(SocketChannel &channel);
    void serveInstallationProxy(SocketChannel &channel);
    void serveSpringboard(SocketChannel &channel);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    PhoneSettings m_settings;
    PhoneIdentity m_identity;
    RequestLog m_requests;
    std::map<std::string, Plist> m_domains;
    std::map<std::string, Host> m_hosts;
    std::map<uint16_t, OpenPort> m_ports;
    uint16_t m_nextPort = 49152;
    std::optional<std::vector<BackupStep>> m_script;
    std::map<std::string, ServiceFault> m_faults;
    struct FaultOnce {
        ServiceFault fault;
        std::string request;
    };
    std::map<std::string, FaultOnce> m_faultsOnce;
    int m_lies = 0;
    std::function<void()> m_unplug;
    bool m_unplugged = false;
    int m_goOns = 0;
};

} // namespace fake_phone
