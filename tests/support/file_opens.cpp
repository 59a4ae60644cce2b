#include "tests/support/file_opens.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

FileOpens::FileOpens() : m_queue(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    EXPECT_GE(m_queue, 0) << std::strerror(errno);
}

FileOpens::~FileOpens()
{
    close(m_queue);
}

void FileOpens::watch(const std::string &path, std::size_t number)
{
    const int watch = inotify_add_watch(m_queue, path.c_str(), IN_OPEN);
    EXPECT_GE(watch, 0) << path << ": " << std::strerror(errno);
    m_numbers[watch] = number;
}

void FileOpens::watchTree(const std::string &folder, std::size_t number)
{
    watch(folder, number);
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
        if (entry->is_directory() && !entry->is_symlink())
            watch(entry->path().string(), number);
    EXPECT_FALSE(error) << folder << ": " << error.message();
}

std::set<std::size_t> FileOpens::take()
{
    std::set<std::size_t> opened;
    alignas(inotify_event) char events[4096];
    for (long got; (got = read(m_queue, events, sizeof events)) > 0;)
        for (long at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            const auto found = m_numbers.find(event->wd);
            if (!(event->mask & IN_ISDIR) && found != m_numbers.end())
                opened.insert(found->second);
            at += static_cast<long>(sizeof(inotify_event) + event->len);
        }
    return opened;
}
