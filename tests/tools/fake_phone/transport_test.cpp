#include "tests/tools/fake_phone/phone_harness.h"

#include <libimobiledevice/afc.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace fake_phone;

namespace {

/// The device events that libimobiledevice delivers on its own thread.
class DeviceEvents
{
public:
    DeviceEvents() { EXPECT_EQ(idevice_event_subscribe(&DeviceEvents::deliver, this), IDEVICE_E_SUCCESS); }
    ~DeviceEvents() { idevice_event_unsubscribe(); }

    struct Event {
        idevice_event_type type;
        std::string udid;
        enum idevice_connection_type link;
    };

    [[nodiscard]] bool waitFor(idevice_event_type type, const std::string &udid)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, [&] {
            return std::any_of(m_events.begin(), m_events.end(),
                               [&](const Event &event) { return event.type == type && event.udid == udid; });
        });
    }

    [[nodiscard]] std::vector<Event> events()
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    static void deliver(const idevice_event_t *event, void *self)
    {
        auto &events = *static_cast<DeviceEvents *>(self);
        {
            const std::lock_guard lock(events.m_mutex);
            events.m_events.push_back({event->event, event->udid, event->conn_type});
        }
        events.m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

std::vector<std::string> listedDevices()
{
    char **list = nullptr;
    int count = 0;
    EXPECT_EQ(idevice_get_device_list(&list, &count), IDEVICE_E_SUCCESS);
    std::vector<std::string> udids(list, list + count);
    idevice_device_list_free(list);
    return udids;
}

std::optional<std::string> stringValue(lockdownd_client_t client, const char *domain, const char *key)
{
    plist_t value = nullptr;
    if (lockdownd_get_value(client, domain, key, &value) != LOCKDOWN_E_SUCCESS)
        return std::nullopt;
    const Plist owned(value);
    return stringOf(owned.get());
}

std::string readWhole(afc_client_t afc, const char *path)
{
    uint64_t handle = 0;
    EXPECT_EQ(afc_file_open(afc, path, AFC_FOPEN_RDONLY, &handle), AFC_E_SUCCESS) << path;
    std::string content;
    std::string piece(65536, '\0');
    uint32_t read = 0;
    while (afc_file_read(afc, handle, piece.data(), static_cast<uint32_t>(piece.size()), &read) == AFC_E_SUCCESS &&
           read > 0)
        content.append(piece, 0, read);
    EXPECT_EQ(afc_file_close(afc, handle), AFC_E_SUCCESS);
    return content;
}

} // namespace

using FakePhoneTransport = PhoneHarness;

TEST_F(FakePhoneTransport, AnnouncesUsbPhonesAndListsNoNetworkPhone)
{
    PhoneSettings tablet;
    tablet.udid = "network-tablet";
    plugIn(tablet, Link::Network);
    const auto phone = plugIn();
    DeviceEvents events;
    ASSERT_TRUE(events.waitFor(IDEVICE_DEVICE_ADD, phone->udid()));
    ASSERT_TRUE(events.waitFor(IDEVICE_DEVICE_ADD, "network-tablet"));
    for (const auto &event : events.events())
        EXPECT_EQ(event.link, event.udid == phone->udid() ? CONNECTION_USBMUXD : CONNECTION_NETWORK) << event.udid;
    EXPECT_EQ(listedDevices(), std::vector<std::string>{phone->udid()});

    m_daemon.detach(m_deviceId);
    EXPECT_TRUE(events.waitFor(IDEVICE_DEVICE_REMOVE, phone->udid()));
    EXPECT_TRUE(listedDevices().empty());

    const auto again = plugIn();
    EXPECT_TRUE(events.waitFor(IDEVICE_DEVICE_ADD, again->udid()));
    EXPECT_TRUE(m_daemon.requests().waitFor("usbmuxd", "Listen", patience));
}

TEST_F(FakePhoneTransport, ALostDaemonRemovesItsPhonesUntilItIsBack)
{
    const auto phone = plugIn();
    {
        DeviceEvents events;
        ASSERT_TRUE(events.waitFor(IDEVICE_DEVICE_ADD, phone->udid()));
        m_daemon.stop();
        EXPECT_TRUE(events.waitFor(IDEVICE_DEVICE_REMOVE, phone->udid()));
        char **list = nullptr;
        int count = 0;
        EXPECT_NE(idevice_get_device_list(&list, &count), IDEVICE_E_SUCCESS);
    }
    // The host subscribes anew once the daemon is back; the phone stayed plugged in.
    m_daemon.start();
    DeviceEvents events;
    EXPECT_TRUE(events.waitFor(IDEVICE_DEVICE_ADD, phone->udid()));
    EXPECT_EQ(listedDevices(), std::vector<std::string>{phone->udid()});
}

TEST_F(FakePhoneTransport, ReadsValuesInsideTheSessionWithAndWithoutTls)
{
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        PhoneSettings settings;
        settings.sessionTls = tls;
        settings.udid = tls ? "phone-with-tls" : "phone-without-tls";
        settings.deviceName = "小明的 iPhone";
        settings.encryptsBackups = true;
        const auto phone = plugIn(settings);
        const Device device = this->device(phone->udid());

        lockdownd_client_t bare = nullptr;
        ASSERT_EQ(lockdownd_client_new(device.get(), &bare, "lumeno-test"), LOCKDOWN_E_SUCCESS);
        const Lockdown client(bare);
        EXPECT_EQ(stringValue(client.get(), nullptr, "ProductVersion"), "15.4.1") << "before the session";

        const auto record = m_daemon.pairRecord(phone->udid());
        ASSERT_TRUE(record);
        char *sessionId = nullptr;
        int usesTls = -1;
        ASSERT_EQ(lockdownd_start_session(client.get(), record->hostId.c_str(), &sessionId, &usesTls),
                  LOCKDOWN_E_SUCCESS);
        const std::unique_ptr<char, decltype(&std::free)> ownedSessionId(sessionId, &std::free);
        EXPECT_EQ(usesTls, tls ? 1 : 0);

        EXPECT_EQ(stringValue(client.get(), nullptr, "DeviceName"), "小明的 iPhone");
        EXPECT_EQ(stringValue(client.get(), nullptr, "UniqueDeviceID"), phone->udid());
        EXPECT_FALSE(stringValue(client.get(), nullptr, "Device"));
        plist_t value = nullptr;
        ASSERT_EQ(lockdownd_get_value(client.get(), "com.apple.mobile.backup", "WillEncrypt", &value),
                  LOCKDOWN_E_SUCCESS);
        EXPECT_EQ(booleanOf(Plist(value).get()), true);
        ASSERT_EQ(lockdownd_get_value(client.get(), "com.apple.disk_usage", "TotalDiskCapacity", &value),
                  LOCKDOWN_E_SUCCESS);
        EXPECT_EQ(integerOf(Plist(value).get()), 128'000'000'000);

        // The session ends and the connection goes on in plain text.
        ASSERT_EQ(lockdownd_stop_session(client.get(), sessionId), LOCKDOWN_E_SUCCESS);
        EXPECT_EQ(stringValue(client.get(), nullptr, "SerialNumber"), "F2LZK0AAN72J");
    }
}

TEST_F(FakePhoneTransport, AnUnknownComputerGetsNoSession)
{
    const auto phone = plugIn();
    const Device device = this->device(phone->udid());
    lockdownd_client_t bare = nullptr;
    ASSERT_EQ(lockdownd_client_new(device.get(), &bare, "lumeno-test"), LOCKDOWN_E_SUCCESS);
    const Lockdown client(bare);
    EXPECT_EQ(lockdownd_start_session(client.get(), "5A9E1B0C-0000-4000-8000-000000000000", nullptr, nullptr),
              LOCKDOWN_E_INVALID_HOST_ID);
}

TEST_F(FakePhoneTransport, PairsOnlyOnceTheUserTrustsTheComputer)
{
    PhoneSettings settings;
    settings.trusted = false;
    const auto phone = plugIn(settings);
    const Device device = this->device(phone->udid());
    EXPECT_FALSE(m_daemon.pairRecord(phone->udid()));

    lockdownd_client_t bare = nullptr;
    ASSERT_EQ(lockdownd_client_new(device.get(), &bare, "lumeno-test"), LOCKDOWN_E_SUCCESS);
    const Lockdown client(bare);
    EXPECT_EQ(lockdownd_pair(client.get(), nullptr), LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING);
    phone->setTrustAnswer(TrustAnswer::Refuse);
    EXPECT_EQ(lockdownd_pair(client.get(), nullptr), LOCKDOWN_E_USER_DENIED_PAIRING);
    EXPECT_FALSE(m_daemon.pairRecord(phone->udid()));

    phone->setTrustAnswer(TrustAnswer::Accept);
    ASSERT_EQ(lockdownd_pair(client.get(), nullptr), LOCKDOWN_E_SUCCESS);
    const auto record = m_daemon.pairRecord(phone->udid());
    ASSERT_TRUE(record);
    EXPECT_TRUE(phone->trusts(record->hostId));
    EXPECT_FALSE(record->escrowBag.empty());
    const auto names = phone->requests().names("lockdown");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Pair"), 3);

    const Lockdown paired = session(device.get());
    EXPECT_EQ(stringValue(paired.get(), nullptr, "ProductType"), "iPhone12,1");
}

TEST_F(FakePhoneTransport, ReadsTheMediaAreaThroughTheFileService)
{
    PhoneSettings settings;
    const std::string books(200'000, 'b');
    settings.mediaFiles["/Books/iBooksData2.plist"] = books;
    settings.mediaFiles["/iTunes_Control/iTunes/iTunesPrefs"] = "prefs";
    const auto phone = plugIn(settings);
    const Device device = this->device(phone->udid());
    const Lockdown client = session(device.get());
    const Service service = startService(client.get(), "com.apple.afc");
    ASSERT_TRUE(service);
    EXPECT_EQ(service->ssl_enabled, 0);
    afc_client_t afc = nullptr;
    ASSERT_EQ(afc_client_new(device.get(), service.get(), &afc), AFC_E_SUCCESS);

    char *free = nullptr;
    ASSERT_EQ(afc_get_device_info_key(afc, "FSFreeBytes", &free), AFC_E_SUCCESS);
    EXPECT_STREQ(free, "54000000000");
    std::free(free);
    char **info = nullptr;
    ASSERT_EQ(afc_get_file_info(afc, "/Books/iBooksData2.plist", &info), AFC_E_SUCCESS);
    ASSERT_TRUE(info && info[0] && info[1]);
    EXPECT_STREQ(info[0], "st_size");
    EXPECT_STREQ(info[1], "200000");
    afc_dictionary_free(info);
    EXPECT_EQ(readWhole(afc, "/Books/iBooksData2.plist"), books);
    EXPECT_EQ(readWhole(afc, "/iTunes_Control/iTunes/iTunesPrefs"), "prefs");

    const std::pair<PhotosDatabase, afc_error_t> photos[] = {
        {PhotosDatabase::Present, AFC_E_SUCCESS},
        {PhotosDatabase::Missing, AFC_E_OBJECT_NOT_FOUND},
        {PhotosDatabase::Denied, AFC_E_PERM_DENIED},
    };
    for (const auto &[state, expected] : photos) {
        phone->setPhotosDatabase(state);
        uint64_t handle = 0;
        EXPECT_EQ(afc_file_open(afc, "/PhotoData/Photos.sqlite", AFC_FOPEN_RDONLY, &handle), expected);
        if (expected == AFC_E_SUCCESS) {
            EXPECT_EQ(afc_file_close(afc, handle), AFC_E_SUCCESS);
        }
    }
    afc_client_free(afc);
}

TEST_F(FakePhoneTransport, RefusesServicesAsScripted)
{
    const auto phone = plugIn();
    phone->addRefusal({"com.apple.mobilebackup2", "ServiceLimit", 2});
    phone->addRefusal({"com.apple.afc", "PasswordProtected", -1});
    const Device device = this->device(phone->udid());
    const Lockdown client = session(device.get());

    lockdownd_service_descriptor_t service = nullptr;
    const std::pair<const char *, lockdownd_error_t> starts[] = {
        {"com.apple.mobilebackup2", LOCKDOWN_E_SERVICE_LIMIT},
        {"com.apple.mobilebackup2", LOCKDOWN_E_SERVICE_LIMIT},
        {"com.apple.mobilebackup2", LOCKDOWN_E_SUCCESS},
        {"com.apple.afc", LOCKDOWN_E_PASSWORD_PROTECTED},
        {"com.apple.afc", LOCKDOWN_E_PASSWORD_PROTECTED},
        {"com.apple.no_such_service", LOCKDOWN_E_INVALID_SERVICE},
    };
    for (const auto &[name, expected] : starts) {
        EXPECT_EQ(lockdownd_start_service(client.get(), name, &service), expected) << name;
        lockdownd_service_descriptor_free(service);
        service = nullptr;
    }
}

TEST_F(FakePhoneTransport, AServiceMayMoveIntoTls)
{
    PhoneSettings settings;
    settings.tlsServices = {"com.apple.afc"};
    const auto phone = plugIn(settings);
    const Device device = this->device(phone->udid());
    const Lockdown client = session(device.get());
    const Service service = startService(client.get(), "com.apple.afc");
    ASSERT_TRUE(service);
    EXPECT_EQ(service->ssl_enabled, 1);
    afc_client_t afc = nullptr;
    ASSERT_EQ(afc_client_new(device.get(), service.get(), &afc), AFC_E_SUCCESS);
    char *total = nullptr;
    EXPECT_EQ(afc_get_device_info_key(afc, "FSTotalBytes", &total), AFC_E_SUCCESS);
    EXPECT_STREQ(total, "128000000000");
    std::free(total);
    afc_client_free(afc);
}
