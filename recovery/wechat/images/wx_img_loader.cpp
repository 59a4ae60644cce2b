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
    // Downloads still under way end as failed ones, so that whatever waits for them lets go of what it holds.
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
    QNetworkReply *reply = m_manager->get(requestFor(url));
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(syncTimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QByteArray body;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    else
        reply->abort();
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
    QNetworkReply *reply = m_manager->get(requestFor(url));
    QObject::connect(reply, &QNetworkReply::finished, reply, [context, reply] { onImgReplyFinished(context, reply); });
}

void WxImgLoader::onImgReplyFinished(AsyncDataCtx *context, QNetworkReply *reply)
{
    context->data = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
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
    if (!m_runner || !isDownloadableAddress(address))
        return {};
    QImage guiResult;
    const bool ran = m_runner([&] { guiResult = pixmapSync(address); }, cancel);
    return ran && !cancel ? guiResult : QImage();
}
