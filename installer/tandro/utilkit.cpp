#include "installer/tandro/utilkit.h"

#include "installer/tandro/installer_util.h"
#include "platform/ini_file.h"

namespace detail {
namespace {

constexpr const char *configFileName = "KSConfig.ini";
constexpr const char *configSection = "other";
constexpr const char *configKey = "user_experience";

} // namespace

utilkit &utilkit::instance()
{
    static utilkit kit;
    return kit;
}

void utilkit::init()
{
    const std::lock_guard lock(m_lock);
    if (!m_loop) {
        m_loop = std::make_unique<util::event::delayed_event_loop>(m_group);
        m_client.start(*m_loop, util::special_folder_path(util::common_app_data_folder));
        m_loop->start();
    }
    m_client.set_enabled(true);
}

void utilkit::uninit()
{
    const std::lock_guard lock(m_lock);
    // The loop's end interrupts and joins its thread, so no task of the client runs after it.
    m_loop.reset();
    m_client.stop();
}

void utilkit::enable(bool enabled)
{
    const std::string path = util::special_folder_path(util::common_app_data_folder) + configFileName;
    // The file holds this one value, so it is written afresh: what lies at the path in a folder that others may
    // write is never read.
    IniFile config;
    config.setValue(configSection, configKey, enabled ? "true" : "false");
    (void)config.save(path);
    m_client.set_enabled(enabled);
}

void utilkit::track(std::string category, std::string action, std::string label)
{
    const std::lock_guard lock(m_lock);
    m_client.track(std::move(category), std::move(action), std::move(label));
}

} // namespace detail
