#include "recovery/wechat/images/wx_img_loader.h"

#include "common/storage_layout.h"
#include "recovery/wechat/images/async_data_ctx.h"
#include "recovery/wechat/images/image_fetch_batch.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
    // The cap counts the bytes as they are handed over: a compressed answer would be inflated a thousandfold before
    // any of them were counted.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

QUrl downloadableUrl(const std::string &address)
{
    const QUrl url(QString::fromStdString(address));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty() ? url : QUrl();
}

/// Starts a download that ends at the latest after the loader's time limit, counted once from its start however the
/// bytes trickle in, and as soon as it declares or brings more than the largest picture, whatever the window's thread
/// is doing meanwhile: the sender of a message chooses the address. A download cut short is no success, so the cache
/// drops what it held of it.
QNetworkReply *startLimitedDownload(QNetworkAccessManager *manager, const QUrl &url)
{
    QNetworkReply *reply = manager->get(requestFor(url));
    // The network's thread takes in no more than this while the window's thread is too busy to look at the count:
    // one byte past the cap, so that an answer too long is known as one.
    reply->setReadBufferSize(WxImgLoader::largestDownloadBytes + 1);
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

} // namespace

QByteArray WxImgLoader::limitedBody(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() > largestDownloadBytes)
        return {};
    return reply->readAll();
}

namespace {

/// The colour components of a JPEG sent in progressive scans, from the frame header that begins it; none for any
/// other picture.
std::optional<int> progressiveJpegComponents(QImageReader &reader)
{
    QIODevice *device = reader.device();
    if (reader.format() != "jpeg" || !device || device->isSequential())
        return std::nullopt;
    // The frame header follows the tables, which a few kilobytes hold. The reader may have read past it already.
    const qint64 position = device->pos();
    device->seek(0);
    const QByteArray head = device->peek(64 * 1024);
    device->seek(position);
    for (int at = 2; at + 10 <= head.size();) {
        if (static_cast<unsigned char>(head[at]) != 0xFF)
            return std::nullopt;
        const auto marker = static_cast<unsigned char>(head[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            return progressive ? std::optional<int>(static_cast<unsigned char>(head[at + 9])) : std::nullopt;
        }
        at += 2 + (static_cast<unsigned char>(head[at + 2]) << 8 | static_cast<unsigned char>(head[at + 3]));
    }
    return std::nullopt;
}

/// The pixels of four bytes that reading the picture asks for. Only a sequential JPEG is decoded at a fraction of its
/// size, an eighth of each side at the least; one sent in progressive scans holds two bytes of each colour of each
/// pixel until its last scan; any other format inflates every pixel on the way.
qint64 inflatedPixels(QImageReader &reader, QSize size)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    if (const std::optional<int> components = progressiveJpegComponents(reader))
        return pixels * std::max(*components, 1) / 2;
    return reader.format() == "jpeg" ? pixels / 64 : pixels;
}

} // namespace

std::optional<QSize> scaledDownSize(QImageReader &reader, int largestSide)
{
    // A megabyte declaring 20000 x 20000 takes seconds whatever the size asked for, unless it is read a fraction at a
    // time: beyond this it is no picture.
    constexpr qint64 largestInflatedPixels = 40'000'000;
    const QSize size = reader.size();
    if (!size.isValid() || std::max(size.width(), size.height()) <= largestSide)
        return size;
    if (inflatedPixels(reader, size) > largestInflatedPixels)
        return std::nullopt;
    return size.scaled(largestSide, largestSide, Qt::KeepAspectRatio);
}

bool quickToRead(QImageReader &reader)
{
    constexpr qint64 quickPixels = 4'000'000;
    // A sequential JPEG is decoded a block of 8 x 8 pixels to one, but each block costs its reader about as much as
    // three pixels of another format: one that declares 20000 x 20000 takes a good part of a second.
    constexpr qint64 sequentialJpegBlockCost = 3;
    // Every byte is decoded, whatever size the picture is read at: some 5 ms a megabyte of a JPEG, more of a PNG, so
    // that a 9000 x 9000 JPEG of 350 MB held the window 1.5 s.
    constexpr qint64 quickBytes = 4 << 20;
    const QIODevice *device = reader.device();
    if (device && (device->isSequential() || device->size() > quickBytes))
        return false;
    const QSize size = reader.size();
    if (!size.isValid())
        return true;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (reader.format() == "jpeg" && !progressiveJpegComponents(reader))
        return pixels / 64 * sequentialJpegBlockCost <= quickPixels;
    return inflatedPixels(reader, size) <= quickPixels;
}

QThreadPool &largePictureReader()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

QImage readScaledDown(QImageReader &reader, int largestSide)
{
    const std::optional<QSize> size = scaledDownSize(reader, largestSide);
    if (!size)
        return {};
    if (size->isValid() && *size != reader.size())
        reader.setScaledSize(*size);
    return reader.read();
}

QImage decodedPicture(const QByteArray &bytes, int largestSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return readScaledDown(reader, largestSide);
}

std::optional<QImage> decodedPictureSoon(const QByteArray &bytes, std::function<void(const QImage &)> done)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    if (quickToRead(reader))
        return decodedPicture(bytes);
    largePictureReader().start([bytes, done = std::move(done)] {
        QImage picture = decodedPicture(bytes);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [picture = std::move(picture), done] { done(picture); },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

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
    const auto deliver = [context](const QImage &picture) {
        context->picture = picture;
        AsyncDataCtx::runCallbacks(context);
    };
    if (const std::optional<QImage> read = decodedPictureSoon(context->data.toByteArray(), deliver))
        deliver(*read);
}

QImage WxImgLoader::pixmapSync(const std::string &address)
{
    return decodedPicture(getSync(address));
}

QImage WxImgLoader::pixmapOnGuiThread(const std::string &address, const std::atomic<bool> &cancel)
{
    ImageFetchBatch batch(cancel);
    batch.request(address);
    batch.wait();
    return cancel ? QImage() : batch.picture(address);
}

bool WxImgLoader::runOnGuiThread(const std::function<void()> &job, const std::atomic<bool> &cancel) const
{
    return m_runner && m_runner(job, cancel);
}

QNetworkReply *WxImgLoader::startDownload(const std::string &address)
{
    const QUrl url = downloadableUrl(address);
    return m_manager && !url.isEmpty() ? startLimitedDownload(m_manager.get(), url) : nullptr;
}
