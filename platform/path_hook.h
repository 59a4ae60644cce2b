#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

/// A function that tests hand in to be called with a path just before an operation on it, as a slow or held disk
/// would delay it. It may be set and called from any thread; none is set in the program.
class PathHook
{
public:
    void set(std::function<void(const std::string &path)> hook)
    {
        const std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }

    /// Calls the function set, outside the lock, so that it may wait as long as it likes.
    void operator()(const std::string &path) const
    {
        std::function<void(const std::string &)> hook;
        {
            const std::lock_guard lock(m_mutex);
            hook = m_hook;
        }
        if (hook)
            hook(path);
    }

private:
    mutable std::mutex m_mutex;
    std::function<void(const std::string &)> m_hook;
};
