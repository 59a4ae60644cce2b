#include "tools/fake_phone/fake_phone.h"

#include "tools/fake_phone/afc_service.h"
#include "tools/fake_phone/backup_service.h"
#include "tools/fake_phone/lockdown_session.h"
#include "tools/fake_phone/random_text.h"
#include "tools/fake_phone/socket_channel.h"

#include <algorithm>

namespace fake_phone {
namespace {

const std::string backupDomain = "com.apple.mobile.backup";
const std::string diskUsageDomain = "com.apple.disk_usage";
constexpr int firstVersionWithActivationService = 10;

int majorVersion(const std::string &version)
{
    try {
        return std::stoi(version);
    } catch (const std::exception &) {
        return 0;
    }
}

Plist defaultDomain(const PhoneSettings &settings, const std::string &publicKey)
{
    Plist values = Plist::dictionary();
    values.set("DeviceName", settings.deviceName)
        .set("DeviceClass", settings.deviceClass)
        .set("DeviceColor", settings.deviceColor)
        .set("SerialNumber", settings.serialNumber)
        .set("ProductType", settings.productType)
        .set("ProductVersion", settings.productVersion)
        .set("UniqueDeviceID", settings.udid)
        .set("BuildVersion", settings.buildVersion)
        .set("WiFiAddress", settings.wifiAddress)
        .set("PasswordProtected", Plist::boolean(settings.passcode))
        .set("DevicePublicKey", Plist::data(publicKey));
    if (majorVersion(settings.productVersion) < firstVersionWithActivationService && settings.activationState)
        values.set("ActivationInfo", *settings.activationState);
    return values;
}

Plist diskUsage(const PhoneSettings &settings)
{
    const auto total = static_cast<int64_t>(settings.totalBytes);
    const auto free = static_cast<int64_t>(settings.freeBytes);
    const int64_t system = total / 10;
    Plist values = Plist::dictionary();
    values.set("TotalDataAvailable", Plist::integer(free))
        .set("TotalDataCapacity", Plist::integer(total - system))
        .set("TotalDiskCapacity", Plist::integer(total))
        .set("TotalSystemAvailable", Plist::integer(system / 4))
        .set("TotalSystemCapacity", Plist::integer(system))
        .set("MobileApplicationUsage", Plist::integer(total / 20))
        .set("AmountDataAvailable", Plist::integer(free));
    return values;
}

Plist appRecord(const InstalledApp &app)
{
    Plist record = Plist::dictionary();
    record.set("CFBundleIdentifier", app.bundleId)
        .set("ApplicationSINF", Plist::data("sinf:" + app.bundleId))
        .set("iTunesMetadata", Plist::data("metadata:" + app.bundleId));
    return record;
}

} // namespace

FakePhone::FakePhone(PhoneSettings settings) : m_settings(std::move(settings))
{
    m_domains[""] = defaultDomain(m_settings, m_identity.publicKeyPem());
    m_domains[diskUsageDomain] = diskUsage(m_settings);
    m_domains[backupDomain] = Plist::dictionary().set("WillEncrypt", Plist::boolean(m_settings.encryptsBackups));
}

FakePhone::~FakePhone() = default;

std::string FakePhone::udid() const
{
    const std::lock_guard lock(m_mutex);
    return m_settings.udid;
}

PhoneSettings FakePhone::settings() const
{
    const std::lock_guard lock(m_mutex);
    return m_settings;
}

void FakePhone::setValue(const std::string &domain, const std::string &key, std::optional<Plist> value)
{
    const std::lock_guard lock(m_mutex);
    Plist &values = m_domains[domain];
    if (!values)
        values = Plist::dictionary();
    if (value)
        values.set(key, std::move(*value));
    else
        plist_dict_remove_item(values.get(), key.c_str());
}

std::optional<Plist> FakePhone::value(const std::string &domain, const std::string &key) const
{
    const std::lock_guard lock(m_mutex);
    const auto values = m_domains.find(domain);
    if (values == m_domains.end())
        return std::nullopt;
    if (key.empty())
        return values->second;
    plist_t found = item(values->second.get(), key.c_str());
    if (!found)
        return std::nullopt;
    return Plist(plist_copy(found));
}

void FakePhone::setTrustAnswer(TrustAnswer answer)
{
    const std::lock_guard lock(m_mutex);
    m_settings.trustAnswer = answer;
}

void FakePhone::setPhotosDatabase(PhotosDatabase photos)
{
    const std::lock_guard lock(m_mutex);
    m_settings.photos = photos;
}

bool FakePhone::encryptsBackups() const
{
    const std::lock_guard lock(m_mutex);
    return m_settings.encryptsBackups;
}

void FakePhone::setBackupScript(std::vector<BackupStep> steps)
{
    const std::lock_guard lock(m_mutex);
    m_script = std::move(steps);
}

void FakePhone::addRefusal(ServiceRefusal refusal)
{
    const std::lock_guard lock(m_mutex);
    m_settings.refusals.push_back(std::move(refusal));
}

void FakePhone::setWaits(PhoneWaits waits)
{
    const std::lock_guard lock(m_mutex);
    m_settings.waits = waits;
}

void FakePhone::setFault(const std::string &service, std::optional<ServiceFault> fault)
{
    const std::lock_guard lock(m_mutex);
    if (fault)
        m_faults[service] = *fault;
    else
        m_faults.erase(service);
}

void FakePhone::setFaultOnce(const std::string &service, ServiceFault fault, std::string request)
{
    const std::lock_guard lock(m_mutex);
    m_faultsOnce[service] = {fault, std::move(request)};
}

std::optional<ServiceFault> FakePhone::faultOf(const std::string &service, bool note)
{
    bool byRequest = false;
    {
        const std::lock_guard lock(m_mutex);
        const auto once = m_faultsOnce.find(service);
        byRequest = once != m_faultsOnce.end() && !once->second.request.empty();
    }
    // The request answered is the last one of its channel.
    const std::vector<std::string> asked = byRequest ? m_requests.names(service) : std::vector<std::string>();
    std::optional<ServiceFault> fault;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_faults.find(service); found != m_faults.end())
            fault = found->second;
        else if (const auto once = m_faultsOnce.find(service);
                 once != m_faultsOnce.end() &&
                 (once->second.request.empty() || (!asked.empty() && asked.back() == once->second.request))) {
            fault = once->second.fault;
            // Taken by the answer that fails; a look that fails nothing leaves it for that answer.
            if (note)
                m_faultsOnce.erase(once);
        }
    }
    if (fault && note)
        m_requests.add(service, "fault", Plist());
    return fault;
}

Lie FakePhone::nextLie()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<Lie>(m_lies++ % lieCount);
}

std::vector<BackupStep> FakePhone::backupScript() const
{
    const PhoneSettings current = settings();
    {
        const std::lock_guard lock(m_mutex);
        if (m_script)
            return *m_script;
    }
    if (current.backupFolder.empty())
        return {step::FreeSpace{}, step::Final{}};
    return backupOfFolder(current.backupFolder, current.udid);
}

PairRecord FakePhone::trustComputer(const std::string &systemBuid)
{
    const PairRecord record =
        m_identity.trustedComputer(randomUuid(), systemBuid, randomBytes(settings().escrowBagBytes));
    const std::lock_guard lock(m_mutex);
    m_hosts[record.hostId] = {record.deviceCertificate, record.rootCertificate, record.escrowBag, nullptr};
    return record;
}

bool FakePhone::trusts(const std::string &hostId) const
{
    const std::lock_guard lock(m_mutex);
    return m_hosts.contains(hostId);
}

void FakePhone::forgetComputers()
{
    const std::lock_guard lock(m_mutex);
    m_hosts.clear();
}

std::optional<PairRecord> FakePhone::pair(plist_t request, std::string &error)
{
    auto record = PairRecord::fromPlist(request);
    const std::lock_guard lock(m_mutex);
    if (!record) {
        error = "InvalidPairRecord";
        return std::nullopt;
    }
    switch (m_settings.trustAnswer) {
    case TrustAnswer::Pending: error = "PairingDialogResponsePending"; return std::nullopt;
    case TrustAnswer::Refuse: error = "UserDeniedPairing"; return std::nullopt;
    case TrustAnswer::Accept: break;
    }
    record->escrowBag = randomBytes(m_settings.escrowBagBytes);
    m_hosts[record->hostId] = {record->deviceCertificate, record->rootCertificate, record->escrowBag, nullptr};
    return record;
}

std::shared_ptr<SSL_CTX> FakePhone::tlsFor(const std::string &hostId)
{
    const std::lock_guard lock(m_mutex);
    const auto host = m_hosts.find(hostId);
    if (host == m_hosts.end())
        return nullptr;
    if (!host->second.tls)
        host->second.tls = m_identity.serverContext(host->second.deviceCertificate, host->second.rootCertificate);
    return host->second.tls;
}

std::optional<std::string> FakePhone::refusalFor(const std::string &service)
{
    const std::lock_guard lock(m_mutex);
    for (auto &refusal : m_settings.refusals) {
        if (refusal.service != service || refusal.times == 0)
            continue;
        if (refusal.times > 0)
            --refusal.times;
        return refusal.error;
    }
    return std::nullopt;
}

uint16_t FakePhone::openPort(const std::string &service, const std::string &hostId)
{
    const std::lock_guard lock(m_mutex);
    const uint16_t port = m_nextPort++;
    if (m_nextPort == 0)
        m_nextPort = 49152;
    m_ports[port] = {service, hostId};
    return port;
}

bool FakePhone::serviceUsesTls(const std::string &service) const
{
    const std::lock_guard lock(m_mutex);
    return std::find(m_settings.tlsServices.begin(), m_settings.tlsServices.end(), service) !=
           m_settings.tlsServices.end();
}

bool FakePhone::accepts(uint16_t port) const
{
    const std::lock_guard lock(m_mutex);
    return !m_unplugged && (port == lockdownPort || m_ports.contains(port));
}

void FakePhone::serve(uint16_t port, SocketChannel &channel)
{
    if (port == lockdownPort) {
        channel.setFaults([this](bool note) { return faultOf(lockdownService, note); });
        channel.setHandshakeFaults([this](bool note) { return faultOf(handshakeOf(lockdownService), note); });
        channel.setWaits([this] { return settings().waits; });
        LockdownSession(*this, channel).run();
        return;
    }
    OpenPort opened;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_ports.find(port);
        if (found == m_ports.end())
            return;
        opened = found->second;
        // A port serves the one connection that its service start announced.
        m_ports.erase(found);
    }
    channel.setFaults([this, service = opened.service](bool note) { return faultOf(service, note); });
    channel.setHandshakeFaults(
        [this, service = opened.service](bool note) { return faultOf(handshakeOf(service), note); });
    channel.setWaits([this] { return settings().waits; });
    if (serviceUsesTls(opened.service)) {
        const auto tls = tlsFor(opened.hostId);
        if (!tls || !channel.startTls(tls.get()))
            return;
    }
    if (opened.service == "com.apple.afc")
        AfcService(*this, channel).run();
    else if (opened.service == "com.apple.mobilebackup2")
        BackupService(*this, channel).run();
    else if (opened.service == "com.apple.mobileactivationd")
        serveActivation(channel);
    else if (opened.service == "com.apple.mobile.installation_proxy")
        serveInstallationProxy(channel);
    else if (opened.service == "com.apple.springboardservices")
        serveSpringboard(channel);
}

void FakePhone::setUnplug(std::function<void()> unplug)
{
    const std::lock_guard lock(m_mutex);
    m_unplug = std::move(unplug);
}

void FakePhone::unplugNow()
{
    std::function<void()> unplug;
    {
        const std::lock_guard lock(m_mutex);
        unplug = m_unplug;
    }
    if (unplug)
        unplug();
}

void FakePhone::unplugged()
{
    {
        const std::lock_guard lock(m_mutex);
        m_unplugged = true;
        m_ports.clear();
    }
    m_wake.notify_all();
}

void FakePhone::plugged()
{
    const std::lock_guard lock(m_mutex);
    m_unplugged = false;
}

bool FakePhone::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return m_unplugged; });
}

void FakePhone::goOn()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_goOns;
    }
    m_wake.notify_all();
}

bool FakePhone::hold()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_unplugged || m_goOns > 0; });
    if (m_unplugged)
        return false;
    --m_goOns;
    return true;
}

bool FakePhone::changePassword(plist_t request)
{
    const auto oldPassword = stringAt(request, "OldPassword");
    const auto newPassword = stringAt(request, "NewPassword");
    const std::lock_guard lock(m_mutex);
    bool changed = false;
    if (m_settings.encryptsBackups && oldPassword && *oldPassword == m_settings.backupPassword && !newPassword) {
        if (!m_settings.keepsEncrypting) {
            m_settings.encryptsBackups = false;
            m_settings.backupPassword.clear();
        }
        changed = true;
    } else if (!m_settings.encryptsBackups && newPassword && !oldPassword) {
        m_settings.encryptsBackups = true;
        m_settings.backupPassword = *newPassword;
        changed = true;
    }
    m_domains[backupDomain].set("WillEncrypt", Plist::boolean(m_settings.encryptsBackups));
    return changed;
}

void FakePhone::serveActivation(SocketChannel &channel)
{
    while (const auto bytes = channel.readFrame()) {
        const auto request = Plist::parse(*bytes);
        const std::string command = request ? stringAt(request->get(), "Command").value_or("") : "";
        m_requests.add("com.apple.mobileactivationd", command, request.value_or(Plist()));
        const PhoneSettings current = settings();
        Plist answer = Plist::dictionary();
        if (command != "GetActivationStateRequest")
            answer.set("Error", "Unknown command");
        else if (current.activationState)
            answer.set("Value", *current.activationState);
        else
            answer.set("Error", current.activationError);
        if (!channel.writeFrame(answer.toXml()))
            return;
    }
}

void FakePhone::serveInstallationProxy(SocketChannel &channel)
{
    while (const auto bytes = channel.readFrame()) {
        const auto request = Plist::parse(*bytes);
        const std::string command = request ? stringAt(request->get(), "Command").value_or("") : "";
        m_requests.add("com.apple.mobile.installation_proxy", command, request.value_or(Plist()));
        if (command != "Browse") {
            if (!channel.writeFrame(Plist::dictionary().set("Error", "UnknownCommand").toXml()))
                return;
            continue;
        }
        const PhoneSettings current = settings();
        const size_t perAnswer = std::max<size_t>(current.appsPerAnswer, 1);
        for (size_t empty = 0; empty < current.emptyAppAnswers; ++empty) {
            const Plist none = Plist::dictionary()
                                   .set("Status", "BrowsingApplications")
                                   .set("Total", Plist::integer(static_cast<int64_t>(current.apps.size())))
                                   .set("CurrentList", Plist::array());
            if (!channel.writeFrame(none.toBinary()))
                return;
        }
        for (size_t first = 0; first < current.apps.size(); first += perAnswer) {
            Plist list = Plist::array();
            const size_t end = std::min(first + perAnswer, current.apps.size());
            for (size_t index = first; index < end; ++index)
                list.append(appRecord(current.apps[index]));
            Plist answer = Plist::dictionary();
            answer.set("Status", "BrowsingApplications")
                .set("CurrentIndex", Plist::integer(static_cast<int64_t>(first)))
                .set("CurrentAmount", Plist::integer(static_cast<int64_t>(end - first)))
                .set("Total", Plist::integer(static_cast<int64_t>(current.apps.size())))
                .set("CurrentList", std::move(list));
            if (!channel.writeFrame(answer.toBinary()))
                return;
        }
        if (!channel.writeFrame(Plist::dictionary().set("Status", "Complete").toBinary()))
            return;
    }
}

void FakePhone::serveSpringboard(SocketChannel &channel)
{
    while (const auto bytes = channel.readFrame()) {
        const auto request = Plist::parse(*bytes);
        const std::string command = request ? stringAt(request->get(), "command").value_or("") : "";
        const std::string bundleId = request ? stringAt(request->get(), "bundleId").value_or("") : "";
        m_requests.add("com.apple.springboardservices", command, request.value_or(Plist()));
        Plist answer = Plist::dictionary();
        const PhoneSettings current = settings();
        const auto app = std::find_if(current.apps.begin(), current.apps.end(),
                                      [&](const InstalledApp &installed) { return installed.bundleId == bundleId; });
        if (command == "getIconPNGData" && app != current.apps.end() && app->iconHangsUp)
            return;
        if (command == "getIconPNGData" && app != current.apps.end() && app->iconUnanswered)
            continue;
        if (command == "getIconPNGData" && app != current.apps.end() && app->icon)
            answer.set("pngData", app->iconAsText ? Plist::string(*app->icon) : Plist::data(*app->icon));
        if (!channel.writeFrame(answer.toBinary()))
            return;
    }
}

} // namespace fake_phone
