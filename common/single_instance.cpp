#include "common/single_instance.h"

#include "common/texts.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr int connectTimeoutMs = 1000;
/// A lock file that names no process of this machine, empty or written on another one, is free once this old. The
/// running holder keeps its file locked natively, so that however old it is, it is never taken over.
constexpr int staleLockMs = 10'000;

/// The lock decides who is first; the socket only carries the news of a later start.
class FirstInstance : public QLocalServer
{
public:
    explicit FirstInstance(const QString &lockPath) : lock(lockPath) { lock.setStaleLockTime(staleLockMs); }

    QLockFile lock;
};

} // namespace

bool ensureSingleInstance(const QString &name, const std::function<void()> &onAnotherStart, QString *lockFailure)
{
    const QString folder = toQString(userRuntimeFolder());
    // A socket's path holds only 108 bytes.
    const QString socketPath = folder + QString::number(qHash(name), 16);
    const QString lockPath = folder + name + ".lock";

    auto instance = std::make_unique<FirstInstance>(lockPath);
    errno = 0;
    const bool locked = instance->lock.tryLock();
    // The lock keeps no text of its own; the system's reason is the last one it met.
    const int systemError = errno;
    if (!locked) {
        // Only the holder of the lock may take the socket's name: a lock that could not be made says nothing of
        // whether another instance runs, and its socket must stay.
        if (instance->lock.error() != QLockFile::LockFailedError) {
            // The folder is what is full or unwritable; the lock's own long name would not wrap in a box.
            if (lockFailure)
                *lockFailure = systemError == 0 ? folder : QStringLiteral("%1: %2").arg(folder, strerror(systemError));
            return false;
        }
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        socket.waitForConnected(connectTimeoutMs);
        return false;
    }

    QLocalServer::removeServer(socketPath);
    instance->listen(socketPath);
    QObject::connect(instance.get(), &QLocalServer::newConnection, [server = instance.get(), onAnotherStart] {
        server->nextPendingConnection()->deleteLater();
        if (onAnotherStart)
            onAnotherStart();
    });
    instance.release()->setParent(QCoreApplication::instance());
    return true;
}
