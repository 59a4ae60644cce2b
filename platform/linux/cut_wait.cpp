#include "platform/linux/cut_wait.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class transport::CuttableWait::Handle
{
public:
    Handle() : m_thread(pthread_self()), m_task(static_cast<pid_t>(::syscall(SYS_gettid))) {}

    // Asks the thread to shut the socket it waits on now, if any. The thread shuts it itself, in its signal handler:
    // it cannot close that socket meanwhile, so no other socket that takes its number later is shut. The socket
    // looked at is the one waited on only where the thread still waits on that number after the look: it may have
    // let its socket go before, and another thread opened one with its number.
    void cutOnce()
    {
        const std::lock_guard held(m_lock);
        if (m_returned)
            return;
        const int descriptor = waitedOn();
        struct stat status {
        };
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode) ||
            waitedOn() != descriptor)
            return;
        m_descriptor = descriptor;
        m_inode = status.st_ino;
        m_device = status.st_dev;
        pthread_kill(m_thread, cutSignal());
    }

    // On the call's own thread, as it returns: from now on, it is not signalled.
    void returned()
    {
        const std::lock_guard held(m_lock);
        m_returned = true;
    }

    [[nodiscard]] bool hasReturned()
    {
        const std::lock_guard held(m_lock);
        return m_returned;
    }

    // In the signal handler, on the call's thread.
    void shutWaitedOn()
    {
        const int descriptor = m_descriptor.load();
        struct stat status {
        };
        if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && status.st_ino == m_inode.load() &&
            status.st_dev == m_device.load()) {
            ::shutdown(descriptor, SHUT_RDWR);
            m_cut = true;
        }
    }

    [[nodiscard]] bool wasCut() const { return m_cut; }

    static int cutSignal() { return SIGRTMIN + 2; }

private:
    // The descriptor the thread's system call waits on, as the kernel shows it: a wait for one socket to be readable
    // or writable (its count of descriptors is the socket's number plus one), or a read, write or connect of one.
    [[nodiscard]] int waitedOn() const
    {
        const std::string path = "/proc/self/task/" + std::to_string(m_task) + "/syscall";
        FILE *shown = std::fopen(path.c_str(), "re");
        if (!shown)
            return -1;
        long number = -1;
        unsigned long first = 0;
        const int read = std::fscanf(shown, "%ld %lx", &number, &first);
        std::fclose(shown);
        if (read != 2 || first > 65536)
            return -1;
        switch (number) {
        case SYS_select:
        case SYS_pselect6: return static_cast<int>(first) - 1;
        case SYS_read:
        case SYS_write:
        case SYS_recvfrom:
        case SYS_sendto:
        case SYS_connect: return static_cast<int>(first);
        default: return -1;
        }
    }

    std::mutex m_lock;
    bool m_returned = false;
    const pthread_t m_thread;
    const pid_t m_task;
    std::atomic<int> m_descriptor{-1};
    std::atomic<ino_t> m_inode{0};
    std::atomic<dev_t> m_device{0};
    std::atomic<bool> m_cut{false};
};

namespace transport {
namespace {

thread_local CuttableWait::Handle *waitsOfThisThread = nullptr;

void onCut(int)
{
    const int saved = errno;
    if (CuttableWait::Handle *handle = waitsOfThisThread)
        handle->shutWaitedOn();
    errno = saved;
}

// Without a restart, so that the wait the signal ends looks at its socket again.
void handleCuts()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {
        };
        action.sa_handler = onCut;
        sigemptyset(&action.sa_mask);
        ::sigaction(CuttableWait::Handle::cutSignal(), &action, nullptr);
    });
    sigset_t cutOnly;
    sigemptyset(&cutOnly);
    sigaddset(&cutOnly, CuttableWait::Handle::cutSignal());
    pthread_sigmask(SIG_UNBLOCK, &cutOnly, nullptr);
}

// One thread cuts the calls due, and looks again at those not yet returned until they have; it runs while any is
// due.
class Cutter
{
public:
    void cutAt(const std::shared_ptr<CuttableWait::Handle> &call, std::chrono::steady_clock::time_point when)
    {
        {
            const std::lock_guard held(m_lock);
            m_due.emplace(when, call);
            if (!m_running) {
                m_running = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_changed.notify_one();
    }

private:
    // How often a call that was cut, and has not returned, is cut again.
    static constexpr auto again = std::chrono::milliseconds(20);

    // Ends once no call is left to cut.
    void run()
    {
        std::unique_lock held(m_lock);
        while (!m_due.empty()) {
            const auto next = m_due.begin()->first;
            if (std::chrono::steady_clock::now() < next) {
                m_changed.wait_until(held, next);
                continue;
            }
            const std::shared_ptr<CuttableWait::Handle> call = m_due.begin()->second.lock();
            m_due.erase(m_due.begin());
            if (!call)
                continue;
            held.unlock();
            call->cutOnce();
            const bool returned = call->hasReturned();
            held.lock();
            if (!returned)
                m_due.emplace(std::chrono::steady_clock::now() + again, call);
        }
        m_running = false;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<CuttableWait::Handle>> m_due;
    bool m_running = false;
};

Cutter &cutter()
{
    // A thread of it may run to the process's end.
    static auto *instance = new Cutter;
    return *instance;
}

} // namespace

CuttableWait::CuttableWait() : m_handle(std::make_shared<Handle>())
{
    handleCuts();
    waitsOfThisThread = m_handle.get();
}

CuttableWait::~CuttableWait()
{
    m_handle->returned();
    waitsOfThisThread = nullptr;
}

bool CuttableWait::cut() const
{
    return m_handle->wasCut();
}

void cutWaitsAt(const std::shared_ptr<CuttableWait::Handle> &call, std::chrono::steady_clock::time_point when)
{
    if (call && !call->hasReturned())
        cutter().cutAt(call, when);
}

} // namespace transport
