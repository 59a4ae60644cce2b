#include "recovery/wechat/images/wx_img_loader.h"

#include "common/storage_layout.h"
#include "platform/folders.h"
#include "platform/http_session.h"
#include "recovery/wechat/images/async_data_ctx.h"
#include "recovery/wechat/images/image_fetch_batch.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

QUrl downloadableUrl(const std::string &address)
{
    const QUrl url(QString::fromStdString(address));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty() ? url : QUrl();
}

/// A pool of its own for the program's whole run.
QThreadPool *newPoolOf(int threads)
{
    auto *made = new QThreadPool;
    made->setMaxThreadCount(threads);
    return made;
}

/// The threads that read the answers, a few side by side; a download that waits for one counts its wait against its
/// time limit.
QThreadPool &downloadReaders()
{
    static QThreadPool *pool = newPoolOf(8);
    return *pool;
}

bool succeeded(const HttpResult &answer)
{
    return answer.completed && answer.status >= 200 && answer.status < 300;
}

/// The header lines of an answer, those of its final response.
QNetworkCacheMetaData::RawHeaderList headerLinesOf(const std::string &headers)
{
    QNetworkCacheMetaData::RawHeaderList lines;
    for (const QByteArray &line : QByteArray::fromStdString(headers).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("HTTP/"))
            lines.clear();
        const int colon = trimmed.indexOf(':');
        if (colon > 0)
            lines.append({trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed()});
    }
    return lines;
}

/// Until when an answer with these header lines may be given again without asking its host, by what it says of
/// itself: none when it is not to be kept or is no longer good, no date when it says nothing of its lifetime. Such
/// an answer is kept for good, as far as the cache has room, as most head-picture hosts say nothing of it.
std::optional<QDateTime> keptUntil(const QNetworkCacheMetaData::RawHeaderList &headers)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> maxAge;
    std::optional<QDateTime> expires;
    for (const auto &[name, value] : headers) {
        const bool pragma = name.compare("Pragma", Qt::CaseInsensitive) == 0;
        if (pragma && value.trimmed().toLower() == "no-cache")
            return std::nullopt;
        if (name.compare("Cache-Control", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &directive : value.toLower().split(',')) {
                const QByteArray trimmed = directive.trimmed();
                if (trimmed == "no-store" || trimmed == "no-cache")
                    return std::nullopt;
                bool number = false;
                const qint64 seconds = trimmed.startsWith("max-age=") ? trimmed.mid(8).toLongLong(&number) : 0;
                if (number)
                    maxAge = now.addSecs(std::max<qint64>(seconds, 0));
            }
        } else if (name.compare("Expires", Qt::CaseInsensitive) == 0 && !expires) {
            // A date that does not read is one in the past.
            const QDateTime date = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
            expires = date.isValid() ? date : now;
        }
    }
    // A maximum age, wherever it stands, outweighs an expiry date.
    const std::optional<QDateTime> until = maxAge ? maxAge : expires;
    if (!until)
        return QDateTime();
    return *until > now ? until : std::nullopt;
}

/// Where a kept answer notes the digest of its body: a file cut short by a full disk or changed since is no longer
/// the answer, and would otherwise be given for good.
constexpr auto keptDigest = QNetworkRequest::Attribute(QNetworkRequest::User);

QByteArray digestOf(const QByteArray &body)
{
    // It finds damage, not a forger's work: a quick one, 6 ms for the largest picture where a longer one took 30.
    return QCryptographicHash::hash(body, QCryptographicHash::Sha1);
}

/// Whether the cache reads and keeps pictures in a folder: not where someone else may write, also where that came
/// about after the folder was chosen.
bool keepsPictures(const QNetworkDiskCache &cache)
{
    return !cache.cacheDirectory().isEmpty() && isPrivateFolder(cache.cacheDirectory().toStdString());
}

/// The file in which the toolkit's disk cache keeps the answer for an address: the first eight digits in base 36 of
/// the digest of the address, under a folder named by the last of them. Empty without a folder.
QString entryFileOf(const QNetworkDiskCache &cache, const QUrl &url)
{
    if (cache.cacheDirectory().isEmpty())
        return {};
    QUrl clean = url;
    clean.setPassword({});
    clean.setFragment({});
    const QByteArray digest = QCryptographicHash::hash(clean.toEncoded(), QCryptographicHash::Sha1);
    qint64 first = 0;
    std::memcpy(&first, digest.constData(), sizeof first);
    const QByteArray id = QByteArray::number(first, 36).left(8);
    const auto folder = static_cast<unsigned>(static_cast<unsigned char>(id.back()) % 16);
    return QDir(cache.cacheDirectory()).filePath("data8/" + QString::number(folder, 16) + "/" + id + ".d");
}

/// Whether an entry claims no more than its file holds. The toolkit's reader makes room for as many headers or values
/// as an entry claims before it reads one, so a count damaged on the disk to a few thousand millions ends the process.
/// An entry in a form the toolkit does not read, or cut short, is the toolkit's to refuse.
bool claimsWhatItHolds(QFile &entry)
{
    QDataStream in(&entry);
    qint32 magic = 0;
    qint32 version = 0;
    qint32 streamVersion = 0;
    in >> magic >> version >> streamVersion;
    if (magic != 0xe8 || version != 8 || streamVersion > in.version())
        return true;
    in.setVersion(streamVersion);
    QUrl url;
    QDateTime expires;
    QDateTime modified;
    bool toDisk = false;
    quint32 attributes = 0;
    in >> url >> expires >> modified >> toDisk >> attributes;
    // What this cache keeps beside a picture are digests.
    for (quint32 each = 0; each < attributes && in.status() == QDataStream::Ok; ++each) {
        qint32 key = 0;
        quint32 type = 0;
        qint8 isNull = 0;
        QByteArray value;
        in >> key >> type >> isNull;
        if (type != QMetaType::QByteArray)
            return false;
        in >> value;
    }
    quint32 headers = 0;
    in >> headers;
    // Each header line takes at least the lengths of its name and its value.
    return headers <= (entry.size() - entry.pos()) / 8;
}

/// The disk cache, whose folder is measured and trimmed on a thread of its own. Before each picture it keeps, the
/// cache asks `expire` for its size, and on the first time in a run or once over its limit that went through every
/// file on the window's thread.
class PictureCache : public QNetworkDiskCache
{
public:
    ~PictureCache() override
    {
        m_stopped = true;
        pictureCacheTrimmer().waitForDone();
    }

    qint64 expire() override
    {
        if (!keepsPictures(*this))
            return 0;
        const qint64 size = m_size;
        if ((size < 0 || size >= maximumCacheSize()) && !m_trimming.exchange(true)) {
            pictureCacheTrimmer().start([this, folder = cacheDirectory(), limit = maximumCacheSize()] {
                m_size = trimmed(folder, limit);
                m_trimming = false;
            });
        }
        return std::max<qint64>(size, 0);
    }

    QNetworkCacheMetaData metaData(const QUrl &url) override
    {
        return readable(url) ? QNetworkDiskCache::metaData(url) : QNetworkCacheMetaData();
    }

    QIODevice *data(const QUrl &url) override { return readable(url) ? QNetworkDiskCache::data(url) : nullptr; }

    /// On the window's thread, once a picture is kept: its bytes and the cache's own lines about it.
    void kept(qint64 bytes)
    {
        if (m_size >= 0)
            m_size += bytes + 1024;
    }

private:
    /// Whether the toolkit may read the entry of the address; one that claims more than it holds goes.
    bool readable(const QUrl &url)
    {
        QFile entry(entryFileOf(*this, url));
        if (!entry.open(QIODevice::ReadOnly) || claimsWhatItHolds(entry))
            return true;
        qWarning() << "The picture cache's entry" << entry.fileName() << "is damaged";
        entry.close();
        remove(url);
        return false;
    }

    /// The size of the files of the folder, once the oldest have gone when they are more than `limit`: down to nine
    /// tenths of it, as the cache itself does.
    qint64 trimmed(const QString &folder, qint64 limit) const
    {
        std::multimap<QDateTime, std::pair<QString, qint64>> files;
        qint64 total = 0;
        QDirIterator found(folder, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext() && !m_stopped) {
            const QString path = found.next();
            // Files being written are the cache's own until it keeps them.
            if (!path.endsWith(".d") || path.contains("/prepared/"))
                continue;
            // A kept picture is written once, when it comes.
            const QFileInfo info = found.fileInfo();
            files.emplace(info.lastModified(), std::pair(path, info.size()));
            total += info.size();
        }
        if (total <= limit)
            return total;
        for (const auto &[written, file] : files) {
            if (total < limit * 9 / 10 || m_stopped)
                break;
            if (QFile::remove(file.first))
                total -= file.second;
        }
        return total;
    }

    std::atomic<qint64> m_size = -1;
    std::atomic<bool> m_trimming = false;
    std::atomic<bool> m_stopped = false;
};

} // namespace

/// The downloads one loader has under way, each told once: by its reader's answer or by the loader's shutdown.
struct WxImgLoader::Downloads {
    explicit Downloads(PictureFetch reach) : fetch(reach) {}

    const PictureFetch fetch;
    /// Set at the shutdown: the readers stop, and what they bring is dropped.
    std::atomic<bool> stopped = false;
    /// GUI thread only: each download under way, with everyone who waits for it.
    std::map<std::uint64_t, std::vector<DownloadDone>> waiting;
    /// The download under way for an address, which whoever asks for it meanwhile waits for too.
    std::map<QUrl, std::uint64_t> underWay;
    std::uint64_t lastId = 0;

    /// On a reader's thread: when the download of a picture asked for at `asked` must end. A picture waits in the
    /// queue while the downloads ahead of it come from a host that answers, and gets its whole limit once its turn
    /// comes; where its host has ended no answer since it was asked, the limit counts from the asking.
    std::chrono::steady_clock::time_point deadlineOf(const QUrl &url, std::chrono::steady_clock::time_point asked)
    {
        const std::lock_guard lock(answersMutex);
        const auto found = lastAnswers.find(originOf(url));
        const auto from = found == lastAnswers.end() ? asked : std::max(asked, found->second);
        return from + std::chrono::milliseconds(syncTimeoutMs);
    }

    void noteAnswerFrom(const QUrl &url)
    {
        const std::lock_guard lock(answersMutex);
        lastAnswers[originOf(url)] = std::chrono::steady_clock::now();
    }

private:
    static QString originOf(const QUrl &url) { return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString(); }

    std::mutex answersMutex;
    /// When each host last answered a download.
    std::map<QString, std::chrono::steady_clock::time_point> lastAnswers;
};

void WxImgLoader::startLimitedDownload(const QUrl &url, DownloadDone done)
{
    const std::shared_ptr<Downloads> downloads = m_downloads;
    // Rows that show one picture ask for it at once, a group's members or an emoji sent many times: one connection
    // serves them all.
    if (const auto joined = downloads->underWay.find(url); joined != downloads->underWay.end()) {
        downloads->waiting[joined->second].push_back(std::move(done));
        return;
    }
    const std::uint64_t id = ++downloads->lastId;
    downloads->waiting[id].push_back(std::move(done));
    downloads->underWay.emplace(url, id);
    const auto answered = [downloads, id, url](HttpResult answer) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [downloads, id, url, answer = std::move(answer)] { instance().finishDownload(downloads, id, url, answer); },
            Qt::QueuedConnection);
    };
    // What the cache holds of the address was whole when it was kept, and is taken while its host said it may be.
    const QNetworkCacheMetaData meta = keepsPictures(*m_cache) ? m_cache->metaData(url) : QNetworkCacheMetaData();
    const QDateTime expires = meta.expirationDate();
    const bool good = meta.isValid() && (!expires.isValid() || expires > QDateTime::currentDateTimeUtc());
    const std::unique_ptr<QIODevice> kept{good ? m_cache->data(url) : nullptr};
    if (kept && kept->size() <= largestDownloadBytes) {
        const QByteArray body = kept->readAll();
        if (digestOf(body) == meta.attributes().value(keptDigest).toByteArray()) {
            HttpResult answer;
            answer.completed = true;
            answer.status = 200;
            answer.body = body.toStdString();
            answered(std::move(answer));
            return;
        }
    }
    const auto asked = std::chrono::steady_clock::now();
    downloadReaders().start([downloads, url, asked, answered] {
        HttpResult answer = downloads->fetch(url, downloads->deadlineOf(url, asked), downloads->stopped);
        // Only an answer that ended: one that its host begins and drips leaves the pictures queued behind it no
        // more time.
        if (answer.completed && answer.status > 0)
            downloads->noteAnswerFrom(url);
        if (!downloads->stopped)
            answered(std::move(answer));
    });
}

void WxImgLoader::finishDownload(const std::shared_ptr<Downloads> &downloads, std::uint64_t id, const QUrl &url,
                                 const HttpResult &answer)
{
    if (downloads != m_downloads)
        return;
    const auto found = downloads->waiting.find(id);
    if (found == downloads->waiting.end())
        return;
    const std::vector<DownloadDone> told = std::move(found->second);
    downloads->waiting.erase(found);
    // Whoever asks from now on, those told below included, starts afresh or finds the cache.
    downloads->underWay.erase(url);
    DownloadResult result;
    // An answer begun and never ended, as one that drips, is no answer; one cut off past the cap is.
    result.hostAnswered = answer.status > 0 && (answer.completed || answer.bodyTooLong);
    if (succeeded(answer)) {
        result.body = QByteArray::fromStdString(answer.body);
        // Only a whole answer that its host lets be kept is kept; one taken from the cache is not written again.
        const QNetworkCacheMetaData::RawHeaderList headers = headerLinesOf(answer.headers);
        const std::optional<QDateTime> fresh = keptUntil(headers);
        // A page of text where a picture was asked for is no answer to keep: its host may give the picture later.
        QBuffer content(&result.body);
        content.open(QIODevice::ReadOnly);
        const bool picture = !QImageReader::imageFormat(&content).isEmpty();
        if (keepsPictures(*m_cache) && answer.status == 200 && !answer.headers.empty() && fresh && picture) {
            QNetworkCacheMetaData meta;
            meta.setUrl(url);
            meta.setRawHeaders(headers);
            meta.setExpirationDate(*fresh);
            meta.setSaveToDisk(true);
            meta.setAttributes({{keptDigest, digestOf(result.body)}});
            if (QIODevice *kept = m_cache->prepare(meta)) {
                kept->write(result.body);
                m_cache->insert(kept);
                static_cast<PictureCache &>(*m_cache).kept(result.body.size());
            }
        }
    }
    for (const DownloadDone &done : told)
        done(result);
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

namespace {

/// A picture that costs no more than this many pixels of a format that inflates every one is read within a tenth of a
/// second or so: quick enough for the window's thread.
constexpr qint64 quickPixels = 4'000'000;

/// The pixels that a sequential JPEG is decoded at: read at its own size, every one of them; larger than it is read at,
/// its reader shrinks it by a half, a quarter or an eighth of each side, never below the size asked for, and scales
/// the rest.
qint64 decodedJpegPixels(QSize size, int largestSide)
{
    const int side = std::max(size.width(), size.height());
    int shrink = 1;
    while (largestSide > 0 && shrink < 8 && side / (shrink * 2) >= largestSide)
        shrink *= 2;
    return qint64(size.width() / shrink) * (size.height() / shrink);
}

/// What reading the reader's picture costs, in pixels of a format that inflates every one, or in its bytes where
/// going through them costs more: none when its bytes alone take long to go through.
std::optional<qint64> readingCost(QImageReader &reader, int largestSide)
{
    // A sequential JPEG is decoded a block of 8 x 8 pixels to one, but each block costs its reader about as much as
    // three pixels of another format: one that declares 20000 x 20000 takes a good part of a second.
    constexpr qint64 sequentialJpegBlockCost = 3;
    // Every byte is decoded, whatever size the picture is read at: some 5 ms a megabyte of a JPEG, more of a PNG, so
    // that a 9000 x 9000 JPEG of 350 MB held the window 1.5 s.
    constexpr qint64 quickBytes = 4 << 20;
    const QIODevice *device = reader.device();
    if (device && (device->isSequential() || device->size() > quickBytes))
        return std::nullopt;
    // A byte costs about what a pixel does: 4 MB of a JPEG of noise take as long as 4,000,000 pixels of a PNG.
    const qint64 bytes = device ? device->size() : 0;
    const QSize size = reader.size();
    if (!size.isValid())
        return bytes;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (reader.format() == "jpeg" && !progressiveJpegComponents(reader))
        return std::max({pixels / 64 * sequentialJpegBlockCost, bytes, decodedJpegPixels(size, largestSide)});
    return std::max(inflatedPixels(reader, size), bytes);
}

} // namespace

bool quickToRead(QImageReader &reader, int largestSide)
{
    const std::optional<qint64> cost = readingCost(reader, largestSide);
    return cost && *cost <= quickPixels;
}

bool quickToReadNow(QImageReader &reader, int largestSide)
{
    // A picture this small is read in a millisecond or so: tiny ones have a budget of their own, so that a page of
    // them shows at once whatever larger ones came with them; hundreds at once took a third of a second.
    constexpr qint64 tinyCost = 65'536;
    // What the window's thread has read since its events last had a turn, of tiny pictures and of the others.
    static qint64 spentOnTiny = 0;
    static qint64 spent = 0;
    const std::optional<qint64> cost = readingCost(reader, largestSide);
    if (!cost || *cost > quickPixels)
        return false;
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return true;
    qint64 &budget = *cost <= tinyCost ? spentOnTiny : spent;
    if (budget > 0 && budget + *cost > quickPixels)
        return false;
    if (spent == 0 && spentOnTiny == 0)
        QTimer::singleShot(0, [] { spent = spentOnTiny = 0; });
    budget += *cost;
    return true;
}

QThreadPool &largePictureReader()
{
    static QThreadPool *pool = newPoolOf(1);
    return *pool;
}

QThreadPool &pictureCacheTrimmer()
{
    static QThreadPool *pool = newPoolOf(1);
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
    if (quickToReadNow(reader))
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

void WxImgLoader::init(const QString &cacheDir, PictureFetch fetch)
{
    qDebug() << "cache path:" << QStandardPaths::displayName(QStandardPaths::CacheLocation);
    m_cache = std::make_unique<PictureCache>();
    // Whoever else may write in the folder chooses what it holds, a picture for any address among it.
    if (createPrivateFolder(cacheDir.toStdString()))
        m_cache->setCacheDirectory(cacheDir);
    else
        qWarning() << "No picture is kept in" << cacheDir << "as someone else may write in it";
    m_cache->setMaximumCacheSize(cacheBytes);
    m_downloads = std::make_shared<Downloads>(fetch);
}

void WxImgLoader::shutdown()
{
    // Downloads still under way end as failed ones, so that whoever waits for one lets go of what it holds.
    if (const std::shared_ptr<Downloads> downloads = std::exchange(m_downloads, nullptr)) {
        downloads->stopped = true;
        downloads->underWay.clear();
        for (auto &[id, told] : std::exchange(downloads->waiting, {})) {
            for (const DownloadDone &done : told)
                done({});
        }
        // A reader looks at the stop at least about once a second; none outlives the loader's time limit.
        downloadReaders().waitForDone(syncTimeoutMs + 1000);
    }
    m_cache.reset();
}

QByteArray WxImgLoader::getSync(const std::string &address)
{
    // A download may wait its turn behind others for longer than the window waits for it: what it brings after the
    // wait is kept for the next asker, and told to nobody here.
    struct Wait {
        QByteArray body;
        bool ended = false;
        QEventLoop *loop = nullptr;
    };
    const auto wait = std::make_shared<Wait>();
    const bool started = startDownload(address, [wait](const DownloadResult &result) {
        wait->body = result.body;
        wait->ended = true;
        if (wait->loop)
            wait->loop->quit();
    });
    if (started && !wait->ended) {
        QEventLoop loop;
        wait->loop = &loop;
        QTimer::singleShot(syncTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        wait->loop = nullptr;
    }
    return wait->ended ? wait->body : QByteArray();
}

void WxImgLoader::getAsync(const std::string &address, AsyncDataCtx *context)
{
    if (!context)
        return;
    context->pending = true;
    const bool started =
        startDownload(address, [context](const DownloadResult &result) { onImgReplyFinished(context, result.body); });
    if (!started) {
        // Finishes as a failed download, after the caller has returned, as a real one would.
        QTimer::singleShot(0, [context] { onImgReplyFinished(context, {}); });
    }
}

namespace {

/// The picture of one download's bytes, read once for everyone told of it: the rows of a group whose members share a
/// head picture, or of an emoji sent many times, are told one after another with the same bytes.
struct SharedPicture {
    QByteArray bytes;
    std::optional<QImage> picture;
    /// Told once the picture is read, away from the window's thread.
    std::vector<AsyncDataCtx *> waiting;
};

/// The picture read last; it is let go of once the download's waiters have all been told.
std::shared_ptr<SharedPicture> &lastPicture()
{
    static std::shared_ptr<SharedPicture> last;
    return last;
}

void deliverPicture(AsyncDataCtx *context, const QImage &picture)
{
    context->picture = picture;
    AsyncDataCtx::runCallbacks(context);
}

} // namespace

void WxImgLoader::onImgReplyFinished(AsyncDataCtx *context, QByteArray bytes)
{
    context->data = bytes;
    if (bytes.isEmpty()) {
        deliverPicture(context, {});
        return;
    }
    std::shared_ptr<SharedPicture> &last = lastPicture();
    if (!last || last->bytes.constData() != bytes.constData() || last->bytes.size() != bytes.size()) {
        last = std::make_shared<SharedPicture>();
        last->bytes = bytes;
        QTimer::singleShot(0, [read = std::weak_ptr(last)] {
            if (lastPicture() == read.lock())
                lastPicture().reset();
        });
    }
    const std::shared_ptr<SharedPicture> shared = last;
    if (shared->picture) {
        deliverPicture(context, *shared->picture);
        return;
    }
    shared->waiting.push_back(context);
    if (shared->waiting.size() > 1)
        return;
    const auto tellAll = [shared](const QImage &picture) {
        shared->picture = picture;
        for (AsyncDataCtx *waiter : std::exchange(shared->waiting, {}))
            deliverPicture(waiter, picture);
    };
    if (const std::optional<QImage> read = decodedPictureSoon(bytes, tellAll))
        tellAll(*read);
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

bool WxImgLoader::startDownload(const std::string &address, DownloadDone done)
{
    const QUrl url = downloadableUrl(address);
    if (!m_cache || !m_downloads || url.isEmpty())
        return false;
    startLimitedDownload(url, std::move(done));
    return true;
}
