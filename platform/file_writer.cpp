#include "platform/file_writer.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class FileWriter;

/// The writer, once content was first handed over; until then nothing waits and nothing is pending, and a library
/// that only reads or saves at once, and may be unloaded, makes none.
std::atomic<FileWriter *> madeWriter{nullptr};

struct Write {
    std::string content;
    /// When set, what builds the content in its place.
    std::function<std::string()> make;
    FileReaders readers = FileReaders::User;
    FileWriteFailure failed;
};

/// The one writer of the process. Its thread starts with the first content, and anew in a forked child, which owes
/// none of its parent's writes.
class FileWriter
{
public:
    static FileWriter &instance()
    {
        // Never destroyed: the process's end waits for the thread instead, which may still be writing.
        static FileWriter *const writer = [] {
            auto *made = new FileWriter;
            // The child only lets the lock go and marks the writes as no process's: it allocates nothing between its
            // fork and its start of another program, as an allocator that another thread held at the fork stays held
            // there. What it owes none of is forgotten at its first use of the writer, or its child's, whose number
            // may be the one its dead grandparent had.
            pthread_atfork([] { instance().m_mutex.lock(); }, [] { instance().m_mutex.unlock(); },
                           [] {
                               instance().m_process = 0;
                               instance().m_mutex.unlock();
                           });
            std::atexit([] {
                for (const std::string &path : waitForFileWrites(fileWritesWaitLimit))
                    std::fprintf(stderr, "%s was not saved: the disk did not answer in time\n", path.c_str());
            });
            madeWriter.store(made, std::memory_order_release);
            return made;
        }();
        return *writer;
    }

    void hand(const std::string &path, Write write)
    {
        const std::lock_guard lock(m_mutex);
        forgetParentInAChild();
        if (!m_waiting.contains(path))
            m_order.push_back(path);
        m_waiting[path] = std::move(write);
        if (m_threadProcess != getpid()) {
            m_threadProcess = getpid();
            std::thread([this] { run(); }).detach();
        }
        m_wake->notify_all();
    }

    std::optional<std::string> pending(const std::string &path)
    {
        std::optional<Write> write;
        {
            const std::lock_guard lock(m_mutex);
            forgetParentInAChild();
            if (const auto waiting = m_waiting.find(path); waiting != m_waiting.end())
                write = waiting->second;
            else if (m_current && m_current->first == path)
                write = m_current->second;
        }
        if (!write)
            return std::nullopt;
        return write->make ? write->make() : std::move(write->content);
    }

    void wait(const std::optional<std::string> &path)
    {
        std::unique_lock lock(m_mutex);
        forgetParentInAChild();
        m_done->wait(lock, [&] {
            if (!path)
                return m_order.empty() && !m_current;
            return !m_waiting.contains(*path) && !(m_current && m_current->first == *path);
        });
    }

    std::vector<std::string> wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        forgetParentInAChild();
        m_done->wait_for(lock, limit, [&] { return m_order.empty() && !m_current; });
        std::vector<std::string> unwritten;
        if (m_current)
            unwritten.push_back(m_current->first);
        for (const std::string &path : m_order) {
            if (!m_current || path != m_current->first)
                unwritten.push_back(path);
        }
        return unwritten;
    }

private:
    FileWriter() = default;

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake->wait(lock, [&] { return !m_order.empty(); });
            const std::string path = std::move(m_order.front());
            m_order.pop_front();
            const auto waiting = m_waiting.find(path);
            m_current.emplace(path, std::move(waiting->second));
            m_waiting.erase(waiting);
            const Write &write = m_current->second;
            lock.unlock();
            const std::error_code error = replaceFile(path, write.make ? write.make() : write.content, write.readers);
            if (error && write.failed)
                write.failed(path, error);
            lock.lock();
            m_current.reset();
            m_done->notify_all();
        }
    }

    /// In a forked child, whose only thread is the one that forked, at its first use of the writer, under the lock.
    void forgetParentInAChild()
    {
        if (m_process == getpid())
            return;
        m_process = getpid();
        m_order.clear();
        m_waiting.clear();
        m_current.reset();
        m_threadProcess = 0;
        // Not destroyed: that would wait for the waiter that the child does not have. Kept where they are still
        // reached, as what the child holds to its end.
        static auto *const parents = new std::vector<std::unique_ptr<std::condition_variable>>;
        parents->push_back(std::move(m_wake));
        parents->push_back(std::move(m_done));
        m_wake = std::make_unique<std::condition_variable>();
        m_done = std::make_unique<std::condition_variable>();
    }

    std::mutex m_mutex;
    // The parent's thread may have been waiting on them when the process forked: a child makes its own.
    std::unique_ptr<std::condition_variable> m_wake = std::make_unique<std::condition_variable>();
    std::unique_ptr<std::condition_variable> m_done = std::make_unique<std::condition_variable>();
    std::deque<std::string> m_order;
    std::map<std::string, Write> m_waiting;
    std::optional<std::pair<std::string, Write>> m_current;
    pid_t m_threadProcess = 0;
    // The process whose writes these are.
    pid_t m_process = getpid();
};

} // namespace

void replaceFileLater(const std::string &path, std::string content, FileReaders readers, FileWriteFailure failed)
{
    FileWriter::instance().hand(path, {std::move(content), {}, readers, std::move(failed)});
}

void replaceFileMadeLater(const std::string &path, std::function<std::string()> make, FileReaders readers,
                          FileWriteFailure failed)
{
    FileWriter::instance().hand(path, {{}, std::move(make), readers, std::move(failed)});
}

std::optional<std::string> pendingFileContent(const std::string &path)
{
    FileWriter *const writer = madeWriter.load(std::memory_order_acquire);
    return writer ? writer->pending(path) : std::nullopt;
}

void waitForFileWrites(const std::string &path)
{
    if (FileWriter *const writer = madeWriter.load(std::memory_order_acquire))
        writer->wait(path);
}

void waitForFileWrites()
{
    if (FileWriter *const writer = madeWriter.load(std::memory_order_acquire))
        writer->wait(std::nullopt);
}

std::vector<std::string> waitForFileWrites(std::chrono::milliseconds limit)
{
    FileWriter *const writer = madeWriter.load(std::memory_order_acquire);
    return writer ? writer->wait(limit) : std::vector<std::string>();
}
