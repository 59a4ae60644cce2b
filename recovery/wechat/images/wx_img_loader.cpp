#include "recovery/wechat/images/wx_img_loader.h"

#include "common/storage_layout.h"
#include "recovery/wechat/images/async_data_ctx.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
    return request;
}

QUrl downloadableUrl(const std::string &address)
{
    const QUrl url(QString::fromStdString(address));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty() ? url : QUrl();
}

/// The bytes of one download that the scan thread waits for while the GUI thread goes on with its events. Both
/// threads hold it: a scan that gives up leaves the download to end on its own.
class PendingBytes
{
public:
    void finish(QByteArray bytes)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_bytes = std::move(bytes);
            m_done = true;
        }
        m_finished.notify_all();
    }

    /// The bytes once the download has ended; nothing when `cancel` is set first.
    [[nodiscard]] QByteArray wait(const std::atomic<bool> &cancel)
    {
        // Nobody signals the cancel flag: it is looked at on every poll.
        constexpr auto cancelCheck = std::chrono::milliseconds(200);
        std::unique_lock lock(m_mutex);
        while (!m_done && !cancel)
            m_finished.wait_for(lock, cancelCheck);
        return m_done && !cancel ? m_bytes : QByteArray();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    QByteArray m_bytes;
};

/// Starts a download that ends at the latest after the loader's time limit, counted once from its start however the
/// bytes trickle in, and as soon as it declares or brings more than the largest picture: the sender of a message
/// chooses the address. A download cut short is no success, so the cache drops what it held of it.
QNetworkReply *startLimitedDownload(QNetworkAccessManager *manager, const QUrl &url)
{
    QNetworkReply *reply = manager->get(requestFor(url));
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 declared) {
        if (received > WxImgLoader::largestDownloadBytes || declared > WxImgLoader::largestDownloadBytes)
            reply->abort();
    });
    limit->start(WxImgLoader::syncTimeoutMs);
    return reply;
}

/// The bytes of a finished download; none after a failure, a time-out or the cap.
QByteArray limitedBody(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() > WxImgLoader::largestDownloadBytes)
        return {};
    return reply->readAll();
}

} // namespace

bool isDownloadableAddress(const std::string &address)
{
    return !downloadableUrl(address).isEmpty();
}

WxImgLoader &WxImgLoader::instance()
{
    static WxImgLoader loader;
    return loader;
}

QString WxImgLoader::defaultCacheDir()
{
    return QString::fromStdString(programDataPath()) + "ImgCache/";
}

void WxImgLoader::init(const QString &cacheDir)
{
    qDebug() << "cache path:" << QStandardPaths::displayName(QStandardPaths::CacheLocation);
    QDir().mkpath(cacheDir);
    m_manager = std::make_unique<QNetworkAccessManager>();
    auto *cache = new QNetworkDiskCache(m_manager.get());
    cache->setCacheDirectory(cacheDir);
    cache->setMaximumCacheSize(cacheBytes);
    m_manager->setCache(cache);
}

void WxImgLoader::shutdown()
{
    // Downloads still under way end as failed ones, so that whoever waits for one lets go of what it holds.
    if (m_manager) {
        for (QNetworkReply *reply : m_manager->findChildren<QNetworkReply *>())
            reply->abort();
    }
    m_manager.reset();
}

QByteArray WxImgLoader::getSync(const std::string &address)
{
    const QUrl url = downloadableUrl(address);
    if (!m_manager || url.isEmpty())
        return {};
    QNetworkReply *reply = startLimitedDownload(m_manager.get(), url);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The download's own limit ends the wait.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QByteArray body = limitedBody(reply);
    reply->deleteLater();
    return body;
}

void WxImgLoader::getAsync(const std::string &address, AsyncDataCtx *context)
{
    if (!context)
        return;
    context->pending = true;
    const QUrl url = downloadableUrl(address);
    if (!m_manager || url.isEmpty()) {
        // Finishes as a failed download, after the caller has returned, as a real one would.
        QTimer::singleShot(0, [context] {
            context->data = QByteArray();
            AsyncDataCtx::runCallbacks(context);
        });
        return;
    }
    QNetworkReply *reply = startLimitedDownload(m_manager.get(), url);
    QObject::connect(reply, &QNetworkReply::finished, reply, [context, reply] { onImgReplyFinished(context, reply); });
}

void WxImgLoader::onImgReplyFinished(AsyncDataCtx *context, QNetworkReply *reply)
{
    context->data = limitedBody(reply);
    reply->deleteLater();
    AsyncDataCtx::runCallbacks(context);
}

QImage WxImgLoader::pixmapSync(const std::string &address)
{
    QImage image;
    image.loadFromData(getSync(address));
    return image;
}

QImage WxImgLoader::pixmapOnGuiThread(const std::string &address, const std::atomic<bool> &cancel)
{
    const QUrl url = downloadableUrl(address);
    if (!m_runner || url.isEmpty())
        return {};
    // The GUI thread only starts the download and goes back to its events, so the window answers the user while
    // a slow host keeps the scan waiting here.
    auto pending = std::make_shared<PendingBytes>();
    const bool started = m_runner(
        [&] {
            if (m_manager) {
                QNetworkReply *reply = startLimitedDownload(m_manager.get(), url);
                QObject::connect(reply, &QNetworkReply::finished, reply, [pending, reply] {
                    pending->finish(limitedBody(reply));
                    reply->deleteLater();
                });
            } else
                pending->finish({});
        },
        cancel);
    if (!started)
        return {};
    QImage guiResult;
    guiResult.loadFromData(pending->wait(cancel));
    return cancel ? QImage() : guiResult;
}
