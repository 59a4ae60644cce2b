#include "installer/tandro/ga_mangaer_imp.h"

#include "installer/tandro/installer_util.h"
#include "installer/tandro/web_request.h"
#include "ios_device/util/replace_all.h"
#include "platform/service_settings.h"
#include "platform/whole_file.h"

#include <cstdio>

namespace googleanalytics {
namespace {

constexpr const char *settingsSection = "Installer";
constexpr const char *cacheFileName = "UEP Cache.dat";
constexpr const char *timingTask = "timing processing";
constexpr const char *newTrackingTask = "new tracking";
constexpr const char *allTasks = "*";
constexpr uint32_t timingInterval = 30000;
constexpr uint32_t retryInterval = 5000;
constexpr int32_t withoutEnd = -1;
constexpr int successFirst = 200;
constexpr int successLast = 299;
/// A stored outbox is small; a larger file is no outbox.
constexpr std::size_t largestCacheFile = 1 << 20;

struct FixedText {
    const char *placeholder;
    const char *value;
};

constexpr FixedText fixedTexts[] = {
    {"{edition}", "Tosk"}, {"{version}", "1.0.0.0"}, {"{lang}", "en"}, {"{vendor}", "QELVO"}, {"{salesman}", "Null"},
};

struct Collector {
    std::string host;
    std::string propertyId;
    std::string caFile;

    [[nodiscard]] bool isSet() const { return !host.empty() && !propertyId.empty(); }
};

Collector collector()
{
    return {serviceSetting(settingsSection, "CollectorHost"), serviceSetting(settingsSection, "PropertyId"),
            serviceSetting(settingsSection, "CaFile")};
}

/// The stored outbox; nothing when it is missing, too large to be one, or a file that someone else may have written:
/// its events would be sent as ours.
std::string readCache(const std::string &path)
{
    return readTrustedFile(path, largestCacheFile).value_or("");
}

} // namespace

std::string ga_mangaer_imp::machineId()
{
    return util::machine_id();
}

ga_mangaer_imp::ga_mangaer_imp()
    : m_clientId(machineId()), m_osName(util::windows_product_name() + util::machine_bits_suffix())
{
}

std::string ga_mangaer_imp::cacheFile() const
{
    return m_folder + cacheFileName;
}

void ga_mangaer_imp::start(util::event::delayed_event_loop &loop, const std::string &folder)
{
    const std::lock_guard lock(m_lock);
    m_loop = &loop;
    m_folder = folder;
    m_pendingId.clear();
    m_outbox = loadOutbox(readCache(cacheFile()));
    sendNext();
    loop.post_delayed(timingTask, timingInterval, withoutEnd, [this] {
        const std::lock_guard timingLock(m_lock);
        sendNext();
        return false;
    });
}

void ga_mangaer_imp::stop()
{
    const std::lock_guard lock(m_lock);
    m_loop = nullptr;
    m_pendingId.clear();
    m_outbox.clear();
}

std::string ga_mangaer_imp::expandLabel(std::string text) const
{
    util::replace_all(text, "{udid}", m_clientId);
    util::replace_all(text, "{osname}", m_osName);
    for (const auto &[placeholder, value] : fixedTexts)
        util::replace_all(text, placeholder, value);
    return text;
}

void ga_mangaer_imp::track(std::string category, std::string action, std::string label)
{
    if (!m_enabled || !collector().isSet())
        return;
    const std::lock_guard lock(m_lock);
    if (!m_loop)
        return;
    addToCache({util::uuid_text(true, true), expandLabel(std::move(category)), expandLabel(std::move(action)),
                expandLabel(std::move(label))});
    // The event is stored already; the loop only has to look at the outbox again, and retry a failing send now.
    m_loop->post_delayed(newTrackingTask, 0, 1, [this] { return onTask({}); });
}

void ga_mangaer_imp::addToCache(tracking_info_type event)
{
    m_outbox.push_back(std::move(event));
    while (m_outbox.size() > outboxLimit) {
        const std::string dropped = m_outbox.front().id;
        if (dropped == m_pendingId) {
            m_loop->discard(dropped);
            m_pendingId.clear();
        }
        m_outbox.pop_front();
    }
    persistCache();
}

void ga_mangaer_imp::removeCached(const std::string &id)
{
    const auto found =
        std::find_if(m_outbox.begin(), m_outbox.end(), [&](const auto &event) { return event.id == id; });
    if (found == m_outbox.end())
        return;
    m_outbox.erase(found);
    persistCache();
}

void ga_mangaer_imp::sendNext()
{
    if (!m_loop || !m_pendingId.empty() || m_outbox.empty())
        return;
    const tracking_info_type first = m_outbox.front();
    m_pendingId = first.id;
    m_loop->post_now(first.id, retryInterval, withoutEnd, [this, first] { return onTask(first); });
}

void ga_mangaer_imp::persistCache() const
{
    const std::string path = cacheFile();
    if (m_outbox.empty()) {
        util::error_record ignored; // an outbox that stays is sent again, which the collector tolerates
        util::delete_file(path, ignored);
        return;
    }
    try {
        util::write_file_content(path, saveOutbox(m_outbox));
    } catch (const util::ferror &error) {
        std::fprintf(stderr, "Tandro: could not store the statistics outbox: %s\n",
                     util::native_error_text(error).c_str());
    }
}

bool ga_mangaer_imp::onTask(const tracking_info_type &event)
{
    if (event.id.empty()) {
        // A new event, stored already: the outbox is looked at again, and a failing send is retried now.
        {
            const std::lock_guard lock(m_lock);
            sendNext();
        }
        m_loop->run_now(allTasks);
        return true;
    }
    {
        const std::lock_guard lock(m_lock);
        // Dropped from the outbox, or delivered, while this task waited.
        if (m_pendingId != event.id)
            return true;
    }
    if (!send(event))
        return false;
    {
        const std::lock_guard lock(m_lock);
        if (m_pendingId == event.id)
            m_pendingId.clear();
        removeCached(event.id);
        sendNext();
        if (!m_loop)
            return true;
    }
    m_loop->run_now(allTasks);
    return true;
}

bool ga_mangaer_imp::send(const tracking_info_type &event) const
{
    const Collector target = collector();
    if (!target.isSet())
        return false;
    const util::form_fields fields{
        {"v", "1"},           {"tid", target.propertyId}, {"cid", m_clientId}, {"t", "event"}, {"ec", event.category},
        {"ea", event.action}, {"el", event.label},        {"ev", "0"}};
    const util::web_request_info request{.host = target.host,
                                         .path = "/collect",
                                         .body = util::join_form_fields(fields),
                                         .skip_response = true,
                                         .ca_file = target.caFile};
    util::web_response response;
    util::error_record error;
    util::web_request(response, request, error);
    if (response.status >= successFirst && response.status <= successLast)
        return true;
    std::fprintf(stderr, "send http post falied, status code: %d error: %s\n", response.status,
                 error ? util::native_error_text(error).c_str() : "none");
    return false;
}

} // namespace googleanalytics
