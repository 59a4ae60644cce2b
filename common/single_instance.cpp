#include "common/single_instance.h"

#include "common/texts.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <memory>

namespace {

constexpr int connectTimeoutMs = 1000;

/// The lock decides who is first; the socket only carries the news of a later start.
class FirstInstance : public QLocalServer
{
public:
    explicit FirstInstance(const QString &lockPath) : lock(lockPath) { lock.setStaleLockTime(0); }

    QLockFile lock;
};

} // namespace

bool ensureSingleInstance(const QString &name, const std::function<void()> &onAnotherStart)
{
    const QString folder = toQString(userRuntimeFolder());
    // A socket's path holds only 108 bytes.
    const QString socketPath = folder + QString::number(qHash(name), 16);

    auto instance = std::make_unique<FirstInstance>(folder + name + ".lock");
    if (!instance->lock.tryLock() && instance->lock.error() == QLockFile::LockFailedError) {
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
