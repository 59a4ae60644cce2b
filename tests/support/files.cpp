#include "tests/support/files.h"

#include "common/paths.h"
#include "common/texts.h"
#include "platform/folders.h"
#include "platform/whole_file.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

TempFolder::~TempFolder()
{
    std::error_code error;
    fs::permissions(path(), fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::recursive_directory_iterator entry(path(), error), end; !error && entry != end; entry.increment(error)) {
        if (fs::is_directory(entry->symlink_status()))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
}

std::string TempFolder::path(std::string_view name) const
{
    return toUtf8String(m_folder.path()).append("/").append(name);
}

QString TempFolder::qpath(std::string_view name) const
{
    return toQString(path(name));
}

std::string TempFolder::write(std::string_view name, std::string_view content) const
{
    writeFile(path(name), content);
    return path(name);
}

void writeFile(const std::string &path, std::string_view content)
{
    createParentDirectories(path);
    std::ofstream file(path, std::ios::binary);
    EXPECT_TRUE(file.write(content.data(), static_cast<std::streamsize>(content.size())).flush()) << path;
}

std::string readFile(const std::string &path)
{
    const auto content = readFileBytes(path);
    EXPECT_TRUE(content) << "Cannot read " << path;
    return content.value_or("");
}

std::string readFileIfAny(const std::string &path)
{
    return readFileBytes(path).value_or("");
}

std::map<std::string, std::string> folderContents(const std::string &folder)
{
    std::map<std::string, std::string> contents;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file())
            contents[entry.path().lexically_relative(folder)] = readFile(entry.path());
    }
    return contents;
}

void useServiceIni(std::string_view content)
{
    const std::string path = userCacheFolder() + "Service.ini";
    writeFile(path, content);
    setenv("LUMENO_SERVICE_INI", path.c_str(), 1);
}

std::string sharedData(std::string_view name)
{
    return (sourceFolder() + "../shared/data/").append(name);
}

bool hasSharedData()
{
    return directoryExists(sharedData());
}

ScopedVariable::ScopedVariable(const char *name, const std::string &value) : m_name(name)
{
    if (const char *old = std::getenv(name))
        m_old = old;
    setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable()
{
    if (m_old)
        setenv(m_name, m_old->c_str(), 1);
    else
        unsetenv(m_name);
}

struct DiskGate::State {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

DiskGate::DiskGate() : m_state(std::make_shared<State>()) {}

DiskGate::~DiskGate()
{
    open();
}

std::function<void()> DiskGate::wait() const
{
    return [state = m_state] {
        std::unique_lock lock(state->mutex);
        state->opened.wait(lock, [&] { return state->open; });
    };
}

void DiskGate::open()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->open = true;
    }
    m_state->opened.notify_all();
}
