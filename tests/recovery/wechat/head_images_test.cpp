#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/wechat/images/async_data_ctx.h"
#include "recovery/wechat/images/image_fetch_batch.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/records/wx_contact.h"
#include "recovery/wechat/scan_wx.h"
#include "tests/recovery/wechat/folder_scan.h"
#include "tests/support/checked_build.h"
#include "tests/support/files.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pictures.h"
#include "tests/support/process_memory.h"
#include "tests/support/unprivileged.h"
#include "tests/support/widgets.h"
#include "tools/sample_chats/sample_backup_files.h"
#include "tools/sample_chats/sample_chats.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

namespace {

QByteArray pngOf(QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A web server on loopback that answers every request with one picture, or never answers when silent.
class PictureServer : public QTcpServer
{
public:
    explicit PictureServer(bool silent = false) : m_silent(silent)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    ++requests;
                    asked << request.split(' ').value(1);
                    if (m_silent)
                        return;
                    QTimer::singleShot(answerDelayMs, socket, [this, socket] {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + freshness +
                                      "Content-Length: " + QByteArray::number(picture.size()) +
                                      "\r\nConnection: close\r\n\r\n" + picture);
                        socket->disconnectFromHost();
                    });
                });
            }
        });
    }

    [[nodiscard]] std::string address(const char *path) const
    {
        return "http://127.0.0.1:" + std::to_string(serverPort()) + path;
    }

    [[nodiscard]] bool silent() const { return m_silent; }

    int connections = 0;
    int requests = 0;
    /// The paths asked for, in their order.
    QByteArrayList asked;
    /// How long each answer takes to come.
    int answerDelayMs = 0;
    QByteArray picture = pngOf(Qt::red);
    /// What the answer says of how long it stays good.
    QByteArray freshness = "Cache-Control: max-age=86400\r\n";

private:
    bool m_silent;
};

/// A deflate stream of that many zero bytes, a thousandth of their size.
QByteArray deflatedZeros(qint64 count)
{
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::vector<Bytef> zeros(1 << 20, 0);
    std::vector<Bytef> out(1 << 16);
    QByteArray deflated;
    for (qint64 left = count; left >= 0; left -= qint64(zeros.size())) {
        stream.next_in = zeros.data();
        stream.avail_in = left > 0 ? uInt(std::min<qint64>(left, qint64(zeros.size()))) : 0;
        const int flush = left > qint64(zeros.size()) ? Z_NO_FLUSH : Z_FINISH;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            deflated.append(reinterpret_cast<const char *>(out.data()), int(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&stream);
    return deflated;
}

/// A web server on loopback whose answer never ends: it streams zeros, up to far more than any picture, drips one
/// byte at a time, or sends a few hundred kilobytes compressed from far more than any picture. It counts what it
/// sent.
class EndlessServer : public QTcpServer
{
public:
    enum Way { Stream, Drip, Compressed };
    // Far past any picture, and yet bounded, so that a loader without a cap cannot take the machine's memory.
    static constexpr qint64 streamedBytes = 256LL << 20;

    explicit EndlessServer(Way way) : m_way(way)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
        m_drip.setInterval(200);
        connect(&m_drip, &QTimer::timeout, this, [this] {
            for (QTcpSocket *socket : findChildren<QTcpSocket *>())
                if (socket->state() == QAbstractSocket::ConnectedState && socket->property("answering").toBool())
                    sent += socket->write("\0", 1);
        });
        m_drip.start();
    }

    [[nodiscard]] std::string address(const char *path) const
    {
        return "http://127.0.0.1:" + std::to_string(serverPort()) + path;
    }

    qint64 sent = 0;
    int requests = 0;

private:
    void answer(QTcpSocket *socket)
    {
        if (!socket->readAll().contains("\r\n\r\n") || socket->property("answering").toBool())
            return;
        socket->setProperty("answering", true);
        ++requests;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=86400\r\n");
        if (m_way == Compressed) {
            // Whatever the request accepted.
            static const QByteArray deflated = deflatedZeros(512 << 20);
            sent +=
                socket->write("Content-Encoding: deflate\r\nContent-Length: " + QByteArray::number(deflated.size()) +
                              "\r\n\r\n" + deflated);
            return;
        }
        socket->write("\r\n");
        if (m_way == Stream) {
            const auto more = [this, socket] {
                static const QByteArray zeros(1 << 20, '\0');
                if (socket->bytesToWrite() < zeros.size() && sent < streamedBytes)
                    sent += socket->write(zeros);
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        }
    }

    Way m_way;
    QTimer m_drip;
};

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += QFileInfo(files.next()).size();
    return bytes;
}

class HeadImages : public testing::Test
{
protected:
    void SetUp() override { WxImgLoader::instance().init(cache.qpath("ImgCache")); }
    void TearDown() override { WxImgLoader::instance().shutdown(); }

    TempFolder cache;
};

/// As the main window does it: the job runs among the GUI thread's events, and the scan thread waits for it.
void runJobsAsTheMainWindowDoes()
{
    WxImgLoader::instance().setUiThreadRunner([](const std::function<void()> &job, const std::atomic<bool> &) {
        std::promise<void> ran;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                job();
                ran.set_value();
            },
            Qt::QueuedConnection);
        ran.get_future().wait();
        return true;
    });
}

bool sameImage(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST_F(HeadImages, PreferTheBackupsFileToAnyDownload)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    auto index = std::make_shared<BackupIndex>();
    ASSERT_TRUE(index->load(CVersion("15.0"), backup.path()));
    PictureServer server;

    WxContact alice;
    alice.userName = "wxid_alice";
    alice.md5 = chatHash("wxid_alice");
    alice.accountMd5 = chatHash("wxid_owner");
    alice.backupIndex = index;
    alice.headImgUrl = server.address("/alice/132");
    EXPECT_FALSE(alice.headImage().isNull());
    EXPECT_FALSE(sameImage(alice.headPixmap, defaultHeadImage().toImage()));

    // Bob's file is no picture: his address is fetched, and later calls keep that picture, even where the address
    // would give none again: reading the file once more must not wipe it.
    WxContact bob = alice;
    bob.resetHeadImage();
    bob.md5 = chatHash("wxid_bob");
    bob.headImgUrl = server.address("/bob/132");
    const QImage downloaded = bob.headImage().toImage();
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(sameImage(downloaded, roundedHeadImage(QImage::fromData(server.picture))));
    EXPECT_TRUE(sameImage(bob.headImage().toImage(), downloaded));
    bob.headImgUrl.clear();
    EXPECT_TRUE(sameImage(bob.headImage().toImage(), downloaded));
    EXPECT_TRUE(sameImage(bob.headImageAsync(nullptr).toImage(), downloaded));
    EXPECT_EQ(server.requests, 1);
}

TEST_F(HeadImages, FetchAnAddressOnceAndThenFromTheCache)
{
    // Also when the host says nothing of how long the picture stays good: most head-picture hosts say nothing.
    for (const QByteArray &freshness : {QByteArray("Cache-Control: max-age=86400\r\n"), QByteArray()}) {
        PictureServer server;
        server.freshness = freshness;
        WxContact first;
        first.headImgUrl = server.address(freshness.isEmpty() ? "/unsaid/132" : "/cached/132");
        EXPECT_FALSE(first.headImage().isNull());
        EXPECT_EQ(server.requests, 1);

        // Another run of the program: a new loader over the same cache folder.
        WxImgLoader::instance().shutdown();
        WxImgLoader::instance().init(cache.qpath("ImgCache"));
        WxContact second;
        second.headImgUrl = first.headImgUrl;
        EXPECT_TRUE(sameImage(second.headImage().toImage(), first.headPixmap)) << freshness.toStdString();
        EXPECT_EQ(server.requests, 1) << freshness.toStdString();
    }
}

TEST_F(HeadImages, TheCacheGivesAnAnswerAgainUnlessItsHostSaidItIsNotToBeKeptOrNoLongerGood)
{
    const QByteArray future = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::RFC2822Date).toLatin1();
    const QByteArray past = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::RFC2822Date).toLatin1();
    const struct {
        QByteArray freshness;
        bool kept;
    } cases[] = {
        {"Cache-Control: max-age=86400\r\n", true},
        {"Cache-Control: public, max-age=60\r\n", true},
        {"Expires: " + future + "\r\n", true},
        // Nothing said of its lifetime, with a validator or none: kept for good, as far as the cache has room.
        {"", true},
        {"Last-Modified: " + past + "\r\n", true},
        {"ETag: \"head-1\"\r\nCache-Control: public\r\n", true},
        {"Pragma: no-cache\r\n", false},
        {"Expires: " + past + "\r\n", false},
        {"Cache-Control: max-age=0\r\n", false},
        {"Cache-Control: no-store, max-age=86400\r\n", false},
        {"Cache-Control: max-age=86400, no-cache\r\n", false},
        {"Cache-Control: max-age=0\r\nExpires: " + future + "\r\n", false},
    };
    int path = 0;
    for (const auto &[freshness, kept] : cases) {
        PictureServer server;
        server.freshness = freshness;
        const std::string address = server.address(("/fresh/" + std::to_string(++path)).c_str());
        EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture) << freshness.toStdString();
        EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture) << freshness.toStdString();
        EXPECT_EQ(server.requests, kept ? 1 : 2) << freshness.toStdString();
    }

    // An answer given again from the cache keeps the lifetime its host gave it.
    PictureServer brief;
    brief.freshness = "Cache-Control: max-age=1\r\n";
    const std::string address = brief.address("/fresh/brief");
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(2);
    EXPECT_EQ(WxImgLoader::instance().getSync(address), brief.picture);
    EXPECT_EQ(WxImgLoader::instance().getSync(address), brief.picture);
    EXPECT_EQ(brief.requests, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTimeUtc() > stale; }, 10'000));
    EXPECT_EQ(WxImgLoader::instance().getSync(address), brief.picture);
    EXPECT_EQ(brief.requests, 2);
}

namespace {

/// Writes an entry of the cache over the file as the toolkit writes one, up to its attributes, and then the rest.
void rewriteEntry(QFile &file, const std::function<void(QDataStream &)> &rest)
{
    file.resize(0);
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_15);
    out << qint32(0xe8) << qint32(8) << qint32(out.version()) << QUrl("http://127.0.0.1/") << QDateTime() << QDateTime()
        << true;
    rest(out);
}

} // namespace

TEST_F(HeadImages, APictureKeptForGoodThatIsCutShortOrDamagedOnDiskIsFetchedAgain)
{
    // A disk that filled up while the picture was written, or a file changed since: kept for good, what is left of it
    // would show for good.
    QImage pattern(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y) {
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgb(x, y, x ^ y));
    }
    const struct {
        const char *what;
        std::function<void(QFile &)> damage;
    } cases[] = {
        {"cut short", [](QFile &file) { file.resize(file.size() - 300); }},
        {"a byte changed",
         [](QFile &file) {
             file.seek(file.size() - 300);
             const char byte = file.peek(1).at(0);
             file.write(QByteArray(1, char(byte ^ 0x5a)));
         }},
        // The toolkit's reader makes room for as many headers or values as the entry claims, before it reads one.
        {"a count of headers that claims gigabytes",
         [](QFile &file) { rewriteEntry(file, [](QDataStream &out) { out << quint32(0) << quint32(0x7ffffff0); }); }},
        {"a list of values that claims gigabytes",
         [](QFile &file) {
             rewriteEntry(file, [](QDataStream &out) {
                 out << quint32(1) << qint32(QNetworkRequest::User) << quint32(QMetaType::QStringList) << qint8(0)
                     << quint32(0x7ffffff0);
             });
         }},
    };
    int path = 0;
    for (const auto &[what, damage] : cases) {
        PictureServer server;
        server.freshness.clear();
        server.picture = pngOf(Qt::red);
        QBuffer buffer(&server.picture);
        buffer.open(QIODevice::WriteOnly);
        pattern.save(&buffer, "PNG");
        const std::string address = server.address(("/kept/" + std::to_string(++path)).c_str());
        ASSERT_EQ(WxImgLoader::instance().getSync(address), server.picture) << what;

        // Another run of the program finds the file damaged.
        WxImgLoader::instance().shutdown();
        const QString before = QFileInfo(cache.qpath("ImgCache")).absoluteFilePath();
        QDirIterator files(before, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            if (file.size() > server.picture.size())
                damage(file);
        }
        WxImgLoader::instance().init(cache.qpath("ImgCache"));
        EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture) << what;
        EXPECT_EQ(server.requests, 2) << what;
        // What came again is kept whole.
        EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture) << what;
        EXPECT_EQ(server.requests, 2) << what;
    }
}

TEST_F(HeadImages, AWholeAnswerThatIsNoPictureIsNotKept)
{
    // A host busy for a while answers with a page of text and says nothing of its lifetime; kept for good, the
    // contact would never show its picture.
    PictureServer server;
    server.freshness.clear();
    const QByteArray picture = server.picture;
    server.picture = "<html><body>Busy, try again later</body></html>";
    const std::string address = server.address("/busy/132");
    EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture);
    server.picture = picture;
    EXPECT_EQ(WxImgLoader::instance().getSync(address), picture);
    EXPECT_EQ(WxImgLoader::instance().getSync(address), picture);
    EXPECT_EQ(server.requests, 2);
}

TEST_F(HeadImages, ACacheFolderThatSomeoneElseMayWriteInIsNeitherReadNorWritten)
{
    // Whoever else may write in the folder could put any picture there for any address, or an entry that takes
    // gigabytes to read: the pictures are then fetched each time and kept nowhere.
    const QString folder = cache.qpath("ImgCache");
    const QString elsewhere = cache.qpath("Shared");
    const struct {
        const char *what;
        std::function<bool()> open;
        bool needsRoot;
    } cases[] = {
        {"writable by all", [&] { return chmod(folder.toUtf8(), 0777) == 0; }, false},
        {"writable by its group", [&] { return chmod(folder.toUtf8(), 0770) == 0; }, false},
        {"another user's", [&] { return chown(folder.toUtf8(), otherUser, otherUser) == 0; }, true},
        {"a link to a folder writable by all",
         [&] {
             return QDir(elsewhere).removeRecursively() && QFile::rename(folder, elsewhere) &&
                    chmod(elsewhere.toUtf8(), 0777) == 0 && QFile::link(elsewhere, folder);
         },
         false},
    };
    int path = 0;
    for (const bool whileRunning : {false, true}) {
        for (const auto &[what, open, needsRoot] : cases) {
            if (needsRoot && !runsAsRoot())
                continue;
            WxImgLoader::instance().shutdown();
            QFile::remove(folder);
            QDir(folder).removeRecursively();
            WxImgLoader::instance().init(folder);
            PictureServer server;
            server.freshness.clear();
            const std::string address = server.address(("/open/" + std::to_string(++path)).c_str());
            ASSERT_EQ(WxImgLoader::instance().getSync(address), server.picture) << what;

            // Another run, or this one later on, finds the folder open to others, and what lies in it may no longer
            // be what was kept.
            if (!whileRunning)
                WxImgLoader::instance().shutdown();
            ASSERT_TRUE(open()) << what;
            const qint64 before = folderBytes(folder);
            server.picture = pngOf(Qt::green);
            if (!whileRunning)
                WxImgLoader::instance().init(folder);
            EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture) << what << whileRunning;
            EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture) << what << whileRunning;
            EXPECT_EQ(server.requests, 3) << what << whileRunning;
            EXPECT_EQ(folderBytes(folder), before) << what << whileRunning;
        }
    }

    // Nor is the working folder read in its place, where a cache that has no folder would look for its entries.
    WxImgLoader::instance().shutdown();
    PictureServer server;
    const std::string address = server.address("/working");
    const QString planted = cache.qpath("Planted");
    {
        QNetworkDiskCache forged;
        forged.setCacheDirectory(planted);
        QNetworkCacheMetaData meta;
        meta.setUrl(QUrl(QString::fromStdString(address)));
        meta.setSaveToDisk(true);
        const QByteArray forgery = pngOf(Qt::blue);
        meta.setAttributes({{QNetworkRequest::User, QCryptographicHash::hash(forgery, QCryptographicHash::Sha1)}});
        QIODevice *entry = forged.prepare(meta);
        ASSERT_TRUE(entry);
        entry->write(forgery);
        forged.insert(entry);
    }
    const QString working = QDir::currentPath();
    const QStringList entries = QDir(planted).entryList({"data*"}, QDir::Dirs);
    ASSERT_EQ(entries.size(), 1);
    ASSERT_TRUE(QDir::setCurrent(planted + "/" + entries.front()));
    WxImgLoader::instance().init(folder);
    EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture);
    EXPECT_EQ(server.requests, 1);
    QDir::setCurrent(working);
}

TEST_F(HeadImages, TheCacheLetsItsOldestPicturesGoAwayFromTheWindowsThreadOnceOverItsLimit)
{
    // 60,000 pictures of 10 KB kept for good fill the cache: going through them and letting a tenth go held the window
    // 2.3 s at the first picture kept in a run. Here a few files as large as the cache stand for them.
    WxImgLoader::instance().shutdown();
    const QString folder = cache.qpath("ImgCache");
    const QString old = folder + "/data8/0";
    ASSERT_TRUE(QDir().mkpath(old));
    // The later a name, the older its file; a file being written is the oldest of all.
    constexpr int oldFiles = 7;
    const QString beingWritten = folder + "/prepared/cache_being_written.d";
    ASSERT_TRUE(QDir().mkpath(folder + "/prepared"));
    for (int index = 0; index <= oldFiles; ++index) {
        QFile file(index < oldFiles ? old + "/old" + QString::number(index) + ".d" : beingWritten);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(index < oldFiles ? WxImgLoader::cacheBytes / 6 : 1024));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1 - index), QFileDevice::FileModificationTime));
    }
    WxImgLoader::instance().init(folder);

    // While the trimmer is held, keeping a picture waits for nothing.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pictureCacheTrimmer().start([released] { released.wait(); });
    PictureServer server;
    server.freshness.clear();
    const std::string address = server.address("/kept/new");
    EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture);
    EXPECT_GT(folderBytes(folder), WxImgLoader::cacheBytes);
    release.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return folderBytes(folder) <= WxImgLoader::cacheBytes * 9 / 10; }, 30'000))
        << folderBytes(folder);
    // The oldest went, down to nine tenths; the newest picture and the file being written stay.
    QStringList left;
    for (int index = 0; index < oldFiles; ++index) {
        if (QFileInfo::exists(old + "/old" + QString::number(index) + ".d"))
            left << QString::number(index);
    }
    EXPECT_EQ(left, QStringList({"0", "1", "2", "3", "4"}));
    EXPECT_TRUE(QFileInfo::exists(beingWritten));
    EXPECT_EQ(WxImgLoader::instance().getSync(address), server.picture);
    EXPECT_EQ(server.requests, 1);

    // The cache counts what it keeps from then on: once that takes it over its limit again, the oldest go again.
    server.picture = pngOf(Qt::red) + QByteArray(int(WxImgLoader::largestDownloadBytes) - 1024, '\0');
    // A quarter of the limit: more than the room that letting the oldest go left.
    const int more = int(WxImgLoader::cacheBytes / 4 / WxImgLoader::largestDownloadBytes);
    for (int index = 0; index < more; ++index)
        ASSERT_EQ(WxImgLoader::instance().getSync(server.address(("/more/" + std::to_string(index)).c_str())).size(),
                  server.picture.size());
    EXPECT_TRUE(QTest::qWaitFor([&] { return folderBytes(folder) <= WxImgLoader::cacheBytes; }, 30'000))
        << folderBytes(folder);
}

TEST_F(HeadImages, AnAnswerThatIsNoWholeSuccessGivesNoBytesAndIsNotKept)
{
    // Each host answers every request the same way; the picture host behind the redirect is never asked.
    PictureServer elsewhere;
    const QByteArray picture = pngOf(Qt::green);
    const QByteArray fresh = "Cache-Control: max-age=86400\r\n";
    const struct {
        const char *what;
        QByteArray answer;
    } cases[] = {
        {"a redirect", "HTTP/1.1 302 Found\r\n" + fresh + "Location: " +
                           QByteArray::fromStdString(elsewhere.address("/moved")) + "\r\nContent-Length: 0\r\n\r\n"},
        {"a length longer than the body", "HTTP/1.1 200 OK\r\n" + fresh + "Content-Length: " +
                                              QByteArray::number(picture.size() + 1000) + "\r\n\r\n" + picture},
        {"an error with a picture", "HTTP/1.1 404 Not Found\r\n" + fresh +
                                        "Content-Length: " + QByteArray::number(picture.size()) + "\r\n\r\n" + picture},
        {"no status line", QByteArray("\x16\x03\x01 garbage\r\n\r\n") + picture},
    };
    int path = 0;
    for (const auto &[what, answer] : cases) {
        std::atomic<int> requests = 0;
        LoopbackServer host([&requests, answer = answer](int connection) {
            char request[4096];
            (void)!recv(connection, request, sizeof request, 0);
            ++requests;
            (void)!send(connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            return true;
        });
        const std::string address =
            "http://127.0.0.1:" + std::to_string(host.port()) + "/odd/" + std::to_string(++path);
        EXPECT_TRUE(WxImgLoader::instance().getSync(address).isEmpty()) << what;
        EXPECT_TRUE(WxImgLoader::instance().getSync(address).isEmpty()) << what;
        EXPECT_EQ(requests, 2) << what << ": an answer was kept";
    }
    EXPECT_EQ(elsewhere.requests, 0);
}

TEST_F(HeadImages, FallBackToBuiltInPicturesWhenNothingComes)
{
    PictureServer silent(true);
    WxContact room;
    room.userName = "1@chatroom";
    room.set(WxContactFlag::ChatRoom);
    room.headImgUrl = silent.address("/room/0");
    EXPECT_TRUE(sameImage(room.headImage().toImage(), roundedHeadImage(QImage(":/Browse/HeadImg/chatroom.png"))));
    EXPECT_EQ(silent.requests, 1);

    // Only http and https are fetched: a local file is never read for an address.
    TempFolder folder;
    folder.write("secret.png", pngOf(Qt::green).toStdString());
    WxContact local;
    local.headImgUrl = "file://" + folder.path("secret.png");
    EXPECT_FALSE(isDownloadableAddress(local.headImgUrl));
    EXPECT_TRUE(sameImage(local.headImage().toImage(), defaultHeadImage().toImage()));

    WxContact helper;
    helper.userName = "filehelper";
    helper.setBuiltinHeadImage();
    EXPECT_TRUE(sameImage(helper.headPixmap, roundedHeadImage(QImage(":/Browse/HeadImg/wjcszs.png"))));
    EXPECT_FALSE(sameImage(helper.headPixmap, defaultHeadImage().toImage()));
}

TEST_F(HeadImages, TheScanThreadGetsItsPictureThroughTheGuiThreadOrNothingOnceCancelled)
{
    runJobsAsTheMainWindowDoes();
    PictureServer server;
    PictureServer silent(true);
    std::atomic<bool> cancel = false;
    std::atomic<bool> done = false;
    QImage served;
    QImage unanswered;
    std::thread scan([&] {
        served = WxImgLoader::instance().pixmapOnGuiThread(server.address("/scan/132"), cancel);
        unanswered = WxImgLoader::instance().pixmapOnGuiThread(silent.address("/scan/0"), cancel);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return silent.requests == 1; }));
    cancel = true;
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    scan.join();
    WxImgLoader::instance().setUiThreadRunner({});
    EXPECT_TRUE(sameImage(served, QImage::fromData(server.picture)));
    EXPECT_TRUE(unanswered.isNull());
}

TEST_F(HeadImages, AsyncDownloadsRunCallbacksNewestFirstAndSpareContactsThatAreGone)
{
    PictureServer server;
    std::vector<int> order;
    AsyncDataCtx *context = newAsyncDataCtx(nullptr, 7);
    AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *finished) {
        order.push_back(1);
        freeAsyncDataCtx(finished); // the browser frees the context in its own callback
    });
    auto contact = std::make_unique<WxContact>();
    contact->headImgUrl = server.address("/async/132");
    const QPixmap shown = contact->headImageAsync(context);
    EXPECT_TRUE(sameImage(shown.toImage(), defaultHeadImage().toImage()));
    ASSERT_TRUE(context->pending);
    AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *) { order.push_back(2); });
    contact.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{2, 1}));

    // A refused address still finishes, as a failed download.
    bool finished = false;
    AsyncDataCtx *refused = newAsyncDataCtx(nullptr, 8);
    AsyncDataCtx::addCallback(refused, [&](AsyncDataCtx *done) {
        finished = done->data.toByteArray().isEmpty();
        freeAsyncDataCtx(done);
    });
    WxImgLoader::instance().getAsync("file:///etc/passwd", refused);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }));
}

TEST_F(HeadImages, AMapFreedWithADownloadPendingIsLeftAlone)
{
    PictureServer server;
    auto *map = new WxAccountMap(nullptr, nullptr, nullptr);
    WxContact &self = map->account("wxid_owner").self;
    self.headImgUrl = server.address("/owner/132");
    bool finished = false;
    AsyncDataCtx *context = newAsyncDataCtx(nullptr, 1);
    AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *done) {
        finished = true;
        freeAsyncDataCtx(done);
    });
    EXPECT_FALSE(self.headImageAsync(context).isNull()) << "the default picture stands in meanwhile";
    freeWxAccountMap(map);
    EXPECT_EQ(map, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }));
}

TEST_F(HeadImages, AnAnswerThatNeverEndsIsCutOffAndKeptNowhere)
{
    // The sender of a message chooses the address: a download ends at a cap on its bytes or at one limit on its
    // whole time, however the bytes trickle in, and leaves the placeholder.
    for (const auto way : {EndlessServer::Stream, EndlessServer::Drip, EndlessServer::Compressed}) {
        EndlessServer server(way);
        resetPeakMemory();
        const long before = peakMegabytes();
        // As the rows of a chat ask, several at once.
        constexpr int together = 8;
        std::vector<WxContact> contacts(together);
        int finished = 0;
        int withData = 0;
        for (int index = 0; index < together; ++index) {
            contacts[size_t(index)].headImgUrl = server.address(("/endless/" + std::to_string(index)).c_str());
            AsyncDataCtx *context = newAsyncDataCtx(nullptr, 1);
            AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *done) {
                ++finished;
                withData += !done->data.toByteArray().isEmpty();
                freeAsyncDataCtx(done);
            });
            (void)contacts[size_t(index)].headImageAsync(context);
        }
        // Each download ends at its own limit of seconds; the wait for all of them leaves a loaded machine room.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == together; }, 60'000)) << way;
        // A compressed answer comes as it was sent, which is no picture.
        if (way != EndlessServer::Compressed) {
            EXPECT_EQ(withData, 0) << way;
        }
        for (const WxContact &contact : contacts)
            EXPECT_TRUE(sameImage(contact.headPixmap, defaultHeadImage().toImage())) << way;
        EXPECT_LT(server.sent, EndlessServer::streamedBytes) << way;
        // Nor is more than a few pictures' worth held, however little came over the wire: an answer inflated as it
        // came took hundreds of megabytes more, and a checked build's freed memory waits a while before it goes.
        EXPECT_LT(peakMegabytes() - before, 300) << way;
        // What the cache kept of it, written or on its way, is gone with the failure.
        EXPECT_LT(folderBytes(cache.qpath("ImgCache")), WxImgLoader::largestDownloadBytes) << way;

        WxContact waiting;
        waiting.headImgUrl = server.address("/endless/waiting");
        EXPECT_TRUE(sameImage(waiting.headImage().toImage(), defaultHeadImage().toImage())) << way;
    }
}

namespace {

/// A host on loopback that answers each request with `head` and then zeros, as fast as they are taken, until it has
/// sent `offered` of them in all; a request for "/picture" is answered with `picture`. It counts the requests and the
/// zeros sent.
class ZeroStreamingHost
{
public:
    ZeroStreamingHost(std::string head, qint64 offered, QByteArray picture = {})
        : m_head(std::move(head)),
          m_offered(offered),
          m_picture(std::move(picture)),
          m_server([this](int connection) { return answer(connection); })
    {
    }

    [[nodiscard]] std::string address(const char *path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + path;
    }

    /// Keeps the window's thread busy, without a turn of its events, until the host has sent all it offers or has
    /// had to wait.
    void keepTheWindowBusyWhileItSends() const
    {
        const auto start = std::chrono::steady_clock::now();
        for (qint64 last = -1;
             sent < m_offered && std::chrono::steady_clock::now() - start < std::chrono::seconds(20);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (sent > 0 && sent == last)
                break;
            last = sent;
        }
    }

    std::atomic<qint64> sent = 0;
    std::atomic<int> requests = 0;

private:
    bool answer(int connection)
    {
        char request[4096];
        const ssize_t got = recv(connection, request, sizeof request, 0);
        ++requests;
        if (std::string_view(request, size_t(std::max<ssize_t>(got, 0))).starts_with("GET /picture")) {
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                      QByteArray::number(m_picture.size()) + "\r\n\r\n" + m_picture;
            (void)!send(connection, answer.data(), size_t(answer.size()), MSG_NOSIGNAL);
            return true;
        }
        (void)!send(connection, m_head.data(), m_head.size(), MSG_NOSIGNAL);
        const timeval patience{.tv_sec = 1, .tv_usec = 0};
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        const std::string zeros(1 << 16, '\0');
        while (sent < m_offered) {
            const ssize_t written = send(connection, zeros.data(), zeros.size(), MSG_NOSIGNAL);
            if (written <= 0)
                break;
            sent += written;
        }
        return true;
    }

    const std::string m_head;
    const qint64 m_offered;
    const QByteArray m_picture;
    LoopbackServer m_server;
};

} // namespace

TEST_F(HeadImages, AnAnswerThatStreamsWhileTheWindowIsBusyIsHeldToTheCap)
{
    // The window's thread may be busy a while, laying out a long page; the answer's bytes arrive on the network's own
    // thread meanwhile, and no more than the cap of them may be taken in before the window can look. An answer of
    // the cap itself still comes whole.
    for (const qint64 offered : {256LL << 20, WxImgLoader::largestDownloadBytes}) {
        ZeroStreamingHost host("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n", offered);
        const std::atomic<qint64> &sent = host.sent;
        resetPeakMemory();
        const long before = peakMegabytes();
        bool finished = false;
        qint64 received = -1;
        AsyncDataCtx *context = newAsyncDataCtx(nullptr, 1);
        AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *done) {
            finished = true;
            received = done->data.toByteArray().size();
            freeAsyncDataCtx(done);
        });
        WxImgLoader::instance().getAsync(host.address("/busy.png"), context);
        host.keepTheWindowBusyWhileItSends();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20'000)) << offered;
        EXPECT_EQ(received, offered > WxImgLoader::largestDownloadBytes ? 0 : offered) << offered;
        EXPECT_LT(sent, 64LL << 20) << offered;
        EXPECT_LT(peakMegabytes() - before, 64 + checkedBuildHeldBackMegabytes) << offered;
    }
}

TEST_F(HeadImages, OneHugeChunkSentFastIsHeldToTheCapAndTheTimeLimitWhoeverAsks)
{
    // A chunked answer may announce one chunk of a terabyte and send it as fast as loopback goes: the reader takes
    // in no more than the cap of it, ends the download within its time limit, and keeps nothing of it. So for an
    // emoji with the window busy or free, a head picture fetched and waited for, and the scan's head pictures.
    enum Asker { EmojiWhileBusy, EmojiWhileFree, Waited, Scan };
    runJobsAsTheMainWindowDoes();
    for (const Asker asker : {EmojiWhileBusy, EmojiWhileFree, Waited, Scan}) {
        ZeroStreamingHost host("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=86400\r\n"
                               "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\n",
                               256LL << 20);
        const std::string address = host.address("/huge-chunk.png");
        resetPeakMemory();
        const long before = peakMegabytes();
        QElapsedTimer clock;
        clock.start();
        bool finished = false;
        bool empty = false;
        if (asker == EmojiWhileBusy || asker == EmojiWhileFree) {
            AsyncDataCtx *context = newAsyncDataCtx(nullptr, 1);
            AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *done) {
                finished = true;
                empty = done->data.toByteArray().isEmpty() && done->picture.isNull();
                freeAsyncDataCtx(done);
            });
            WxImgLoader::instance().getAsync(address, context);
            if (asker == EmojiWhileBusy)
                host.keepTheWindowBusyWhileItSends();
        } else if (asker == Waited) {
            WxContact contact;
            contact.headImgUrl = address;
            empty = sameImage(contact.headImage().toImage(), defaultHeadImage().toImage());
            finished = true;
        } else {
            std::atomic<bool> cancel = false;
            std::atomic<bool> done = false;
            std::thread scan([&] {
                empty = WxImgLoader::instance().pixmapOnGuiThread(address, cancel).isNull();
                done = true;
            });
            finished = QTest::qWaitFor([&] { return done.load(); }, 30'000);
            cancel = true;
            scan.join();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30'000)) << asker;
        const qint64 tookMs = clock.elapsed();
        EXPECT_TRUE(empty) << asker;
        EXPECT_LT(tookMs, WxImgLoader::syncTimeoutMs + 5'000) << asker;
        EXPECT_LT(host.sent, 64LL << 20) << asker;
        EXPECT_LT(peakMegabytes() - before, 64 + checkedBuildHeldBackMegabytes) << asker;
        EXPECT_LT(folderBytes(cache.qpath("ImgCache")), 64 << 10) << asker;
        // Nothing of it was kept: the next asker goes to the host again.
        WxContact again;
        again.headImgUrl = address;
        EXPECT_TRUE(sameImage(again.headImage().toImage(), defaultHeadImage().toImage())) << asker;
        EXPECT_EQ(host.requests, 2) << asker;
    }
    WxImgLoader::instance().setUiThreadRunner({});
}

TEST_F(HeadImages, RowsThatAskForOneAddressAtOnceShareOneDownload)
{
    // A group of 200 whose members share one head picture: each row asks as it is built, before any answer is in.
    PictureServer server;
    const std::string shared = server.address("/group/shared");
    constexpr int members = 200;
    constexpr int goneMeanwhile = 50;
    std::vector<std::unique_ptr<WxContact>> contacts;
    int told = 0;
    for (int index = 0; index < members; ++index) {
        contacts.push_back(std::make_unique<WxContact>());
        contacts.back()->userName = "wxid_member" + std::to_string(index);
        contacts.back()->headImgUrl = shared;
        AsyncDataCtx *context = newAsyncDataCtx(nullptr, index);
        AsyncDataCtx::addCallback(context, [&told](AsyncDataCtx *done) {
            ++told;
            freeAsyncDataCtx(done);
        });
        (void)contacts.back()->headImageAsync(context);
        ASSERT_TRUE(context->pending);
    }
    // Rows that go before the answer comes are told, and nothing is kept for them.
    for (int index = 0; index < goneMeanwhile; ++index)
        contacts[size_t(index)].reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told == members; }, 20'000)) << told;
    EXPECT_EQ(server.connections, 1);
    const QImage rounded = roundedHeadImage(QImage::fromData(server.picture));
    for (int index = goneMeanwhile; index < members; ++index)
        EXPECT_TRUE(sameImage(contacts[size_t(index)]->headPixmap, rounded)) << index;

    // Once that download has ended, the next to ask is served from the cache; a host that never answers is asked
    // once for all who wait, and a shutdown tells each of them.
    EXPECT_EQ(WxImgLoader::instance().getSync(shared), server.picture);
    EXPECT_EQ(server.connections, 1);
    PictureServer silent(true);
    int failed = 0;
    for (int index = 0; index < 3; ++index) {
        ASSERT_TRUE(WxImgLoader::instance().startDownload(
            silent.address("/silent"), [&](const DownloadResult &result) { failed += result.body.isEmpty(); }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests >= 1; }));
    WxImgLoader::instance().shutdown();
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(silent.connections, 1);
}

TEST_F(HeadImages, EveryoneToldOfOneDownloadGetsOnePictureDecodedOnce)
{
    // 300 rows of a group whose members share a 2000 x 2000 head picture of 45 KB were each read again on the window's
    // thread, one after another: 22.8 s with no click answered. One read quick enough for the window's thread and
    // one read away from it.
    QImage large(2100, 2100, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    const struct {
        const char *what;
        QByteArray picture;
        int rows;
    } cases[] = {
        {"a small picture", pngOf(Qt::blue), 200},
        {"a large picture",
         [&] {
             QByteArray bytes;
             QBuffer buffer(&bytes);
             buffer.open(QIODevice::WriteOnly);
             large.save(&buffer, "PNG");
             return bytes;
         }(),
         20},
    };
    int path = 0;
    for (const auto &[what, picture, rows] : cases) {
        PictureServer server;
        server.picture = picture;
        const std::string shared = server.address(("/shared/" + std::to_string(++path)).c_str());
        std::vector<qint64> pictures;
        for (int index = 0; index < rows; ++index) {
            WxImgLoader::instance().getAsync(shared, [&pictures] {
                AsyncDataCtx *context = newAsyncDataCtx(nullptr, 0);
                AsyncDataCtx::addCallback(context, [&pictures](AsyncDataCtx *done) {
                    pictures.push_back(done->picture.isNull() ? 0 : done->picture.cacheKey());
                    freeAsyncDataCtx(done);
                });
                return context;
            }());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(pictures.size()) == rows; }, 60'000)) << what;
        EXPECT_NE(pictures.front(), 0) << what;
        EXPECT_EQ(std::count(pictures.begin(), pictures.end(), pictures.front()), rows) << what;
        EXPECT_EQ(server.connections, 1) << what;
    }
}

TEST_F(HeadImages, ManyPicturesThatComeAtOnceAreNotAllReadOnTheWindowsThread)
{
    // A chat opened again whose emojis differ, each 2000 x 2000 and quick to read on its own: all came from the cache
    // at once and were read one after another on the window's thread, 3.5 s with no click answered for 48 of them.
    // A JPEG of few pixels in megabytes was taken for a small picture, though its every byte is decoded: 120 of them
    // held the window 3.4 s. A JPEG a little larger than it is shown is decoded whole and then scaled down, not an
    // eighth of each side at a time: one of 1180 x 1180 of one colour, 22 KB, takes 14 ms and passed for a tiny one.
    // One read at its own size is decoded whole too: 400 of 1024 x 1024 of one colour, each a tiny one, held the
    // window 1.5 s. Tiny ones were all read at once however many came: 400 of 256 x 256 held it 317 ms. A page of
    // them is still read at once.
    const struct {
        const char *what;
        std::string picture;
        int readSide;
        int emojis;
        size_t readAtOnce;
    } cases[] = {{"PNG of 2000 x 2000", hugePng(2000), 1024, 6, 1},
                 {"JPEG of 1000 x 1000 of noise", noisyJpeg(1000), 1000, 6, 1},
                 {"JPEG of 1180 x 1180 of one colour", uniformJpeg(1180, 3, false), 1024, 6, 1},
                 {"JPEG of 1024 x 1024 of one colour", uniformJpeg(1024, 3, false), 1024, 12, 1},
                 {"PNG of 256 x 256", hugePng(256), 256, 200, 30}};
    for (const auto &[what, picture, readSide, emojis, readAtOnce] : cases) {
        SCOPED_TRACE(what);
        PictureServer server;
        server.picture = QByteArray::fromStdString(picture);
        std::vector<QSize> read;
        const auto askForEach = [&] {
            read.clear();
            for (int index = 0; index < emojis; ++index) {
                AsyncDataCtx *context = newAsyncDataCtx(nullptr, 1);
                AsyncDataCtx::addCallback(context, [&read](AsyncDataCtx *done) {
                    read.push_back(done->picture.size());
                    freeAsyncDataCtx(done);
                });
                WxImgLoader::instance().getAsync(server.address(("/emoji/" + std::to_string(index)).c_str()), context);
            }
        };
        askForEach();
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(read.size()) == emojis; }, 60'000));

        // Once the window's thread has read one, the others wait for the reader away from it, held here.
        std::promise<void> release;
        largePictureReader().start([held = release.get_future().share()] { held.wait(); });
        askForEach();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(server.requests, emojis);
        EXPECT_LT(read.size(), size_t(emojis) / 2) << "read on the window's thread";
        EXPECT_GE(read.size(), readAtOnce) << "read at once";
        release.set_value();
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(read.size()) == emojis; }, 60'000));
        EXPECT_EQ(std::count(read.begin(), read.end(), QSize(readSide, readSide)), emojis);
    }
}

TEST_F(HeadImages, AShutdownEndsTheDownloadsUnderWayAtOnceAsFailedOnes)
{
    // The program ends while a host keeps a download waiting: whoever waits is told of a failure there and then, and
    // the reader stops without waiting out its time limit.
    PictureServer silent(true);
    bool failed = false;
    AsyncDataCtx *context = newAsyncDataCtx(nullptr, 1);
    AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *done) {
        failed = done->data.toByteArray().isEmpty();
        freeAsyncDataCtx(done);
    });
    WxImgLoader::instance().getAsync(silent.address("/waiting/0"), context);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests == 1; }));
    QElapsedTimer clock;
    clock.start();
    WxImgLoader::instance().shutdown();
    EXPECT_TRUE(failed);
    EXPECT_LT(clock.elapsed(), WxImgLoader::syncTimeoutMs / 2);
}

namespace {

/// Runs `scan` with a batch on a thread of its own, as the scan does, while the GUI thread runs the downloads; false
/// when it has not ended within a minute.
bool scanWithABatch(const std::function<void(ImageFetchBatch &)> &scan)
{
    runJobsAsTheMainWindowDoes();
    std::atomic<bool> cancel = false;
    std::atomic<bool> done = false;
    std::thread thread([&] {
        ImageFetchBatch batch(cancel);
        scan(batch);
        done = true;
    });
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 60'000);
    cancel = true;
    thread.join();
    WxImgLoader::instance().setUiThreadRunner({});
    return ended;
}

} // namespace

TEST_F(HeadImages, AHostThatAnsweredTooMuchForOnePictureIsStillAskedForTheScansOthers)
{
    // A host that answered is no silent one, however it answered: the picture asked for once the first downloads have
    // ended comes from it.
    const QByteArray picture = pngOf(Qt::blue);
    ZeroStreamingHost host("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "FFFFFFFFFF\r\n",
                           1LL << 30, picture);
    QImage late;
    int tooLarge = 0;
    ASSERT_TRUE(scanWithABatch([&](ImageFetchBatch &batch) {
        for (int index = 0; index < ImageFetchBatch::simultaneousDownloads; ++index)
            batch.request(host.address(("/huge/" + std::to_string(index)).c_str()));
        batch.request(host.address("/picture"));
        batch.wait();
        late = batch.picture(host.address("/picture"));
        for (int index = 0; index < ImageFetchBatch::simultaneousDownloads; ++index)
            tooLarge += batch.picture(host.address(("/huge/" + std::to_string(index)).c_str())).isNull();
    }));
    EXPECT_EQ(tooLarge, ImageFetchBatch::simultaneousDownloads);
    EXPECT_TRUE(sameImage(late, QImage::fromData(picture)));
    EXPECT_EQ(host.requests, ImageFetchBatch::simultaneousDownloads + 1);
}

TEST_F(HeadImages, AHostThatBeginsItsAnswersAndDripsThemIsNotAskedAgainInTheScan)
{
    // Its first downloads end at their limit with nothing whole: the host failed, as a silent one does, and the scan's
    // other pictures are not asked of it.
    const EndlessServer host(EndlessServer::Drip);
    constexpr int conversations = 40;
    int pictured = 0;
    ASSERT_TRUE(scanWithABatch([&](ImageFetchBatch &batch) {
        for (int index = 0; index < conversations; ++index)
            batch.request(host.address(("/head/" + std::to_string(index)).c_str()));
        batch.wait();
        for (int index = 0; index < conversations; ++index)
            pictured += !batch.picture(host.address(("/head/" + std::to_string(index)).c_str())).isNull();
    }));
    EXPECT_EQ(pictured, 0);
    EXPECT_LE(host.requests, ImageFetchBatch::simultaneousDownloads);
}

TEST_F(HeadImages, TheScansHeadPicturesKeepTheirBytesWithinOneBudget)
{
    // Each conversation's host answers with a whole picture just under the cap: what the scan holds until it takes
    // them stays within the batch's budget, and the pictures that came first still reach their contacts.
    constexpr int conversations = 40;
    PictureServer server;
    server.picture = pngOf(Qt::red) + QByteArray(3 << 20, '\0');
    qint64 kept = 0;
    int pictured = 0;
    ASSERT_TRUE(scanWithABatch([&](ImageFetchBatch &batch) {
        for (int index = 0; index < conversations; ++index)
            batch.request(server.address(("/large/" + std::to_string(index)).c_str()));
        batch.wait();
        kept = batch.keptBytes();
        for (int index = 0; index < conversations; ++index)
            pictured += !batch.picture(server.address(("/large/" + std::to_string(index)).c_str())).isNull();
    }));
    EXPECT_EQ(server.requests, conversations);
    EXPECT_LE(kept, ImageFetchBatch::largestKeptBytes);
    EXPECT_GT(pictured, 0);
    EXPECT_LT(pictured, conversations);
}

TEST_F(HeadImages, TheScanFetchesHeadPicturesSideBySideAndGivesUpOnAHostThatNeverAnswers)
{
    runJobsAsTheMainWindowDoes();
    constexpr int conversations = 400;
    // How long a scan of 400 conversations takes, or nothing when it has not ended within the limit.
    const auto scanWith = [&](PictureServer &server, qint64 limitMs) -> std::optional<qint64> {
        TempFolder backup;
        writeChatVolume(backup.path(), conversations, 1, 1000, server.address("/head/"));
        FolderScan host(backup.path());
        ScanWx scanner;
        std::atomic<bool> done = false;
        bool ran = false;
        QElapsedTimer clock;
        clock.start();
        std::thread scan([&] {
            ran = scanner.run(4, &host);
            done = true;
        });
        const bool ended = QTest::qWaitFor([&] { return done.load(); }, static_cast<int>(limitMs));
        const qint64 elapsed = clock.elapsed();
        scanner.cancel();
        EXPECT_TRUE(waitUntil([&] { return done.load(); }));
        scan.join();
        if (!ended || !ran)
            return std::nullopt;
        const auto results = scanner.takeResults();
        EXPECT_EQ(results.size(), 1u);
        const std::unique_ptr<WxAccountMap> map(static_cast<RI_TencentWx &>(*results.at(0)).accountMap());
        // Every picture that came reached its contact; where none came, the built-in one stands.
        const QImage expected = server.silent() ? roundedHeadImage(QImage(":/Browse/HeadImg/user_avatar_big.png"))
                                                : roundedHeadImage(QImage::fromData(server.picture));
        int pictured = 0;
        for (const auto &[name, session] : map->find("wxid_bulk")->sessions)
            pictured += name.starts_with("wxid_peer") && sameImage(session.contact.headPixmap, expected);
        EXPECT_EQ(pictured, conversations) << (server.silent() ? "silent" : "answering");
        return elapsed;
    };

    PictureServer answering;
    const std::optional<qint64> answered = scanWith(answering, 600'000);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answering.requests, conversations);

    PictureServer silent(true);
    constexpr qint64 allowanceMs = 30'000;
    EXPECT_TRUE(scanWith(silent, *answered + allowanceMs)) << "the scan waited on the silent host";
    // The host that failed was not asked again for the conversations that came after: only the first downloads,
    // those that ran side by side, reached it.
    EXPECT_LE(silent.requests, ImageFetchBatch::simultaneousDownloads);
    WxImgLoader::instance().setUiThreadRunner({});
}

TEST_F(HeadImages, PicturesAskedAtOnceAllComeFromAHostThatAnswersAndEndWithinTheLimitWhereItIsSilentOrDrips)
{
    // A long friend list asks for every row's picture at once, far more than are read side by side: those queued
    // behind the others wait their turn while their host answers, and none waits longer than the loader's limit for
    // a host that never answers, or never ends an answer.
    int ended = 0;
    int pictured = 0;
    const auto askForEach = [&](const auto &server, int rows) {
        ended = 0;
        pictured = 0;
        for (int index = 0; index < rows; ++index) {
            AsyncDataCtx *context = newAsyncDataCtx(nullptr, index);
            AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *done) {
                ++ended;
                pictured += !done->data.toByteArray().isEmpty();
                freeAsyncDataCtx(done);
            });
            WxImgLoader::instance().getAsync(server.address(("/row/" + std::to_string(index)).c_str()), context);
        }
    };

    PictureServer answering;
    answering.freshness = "Cache-Control: no-store\r\n";
    constexpr int rows = 1000;
    askForEach(answering, rows);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == rows; }, 180'000));
    EXPECT_EQ(pictured, rows);
    EXPECT_EQ(answering.requests, rows);

    PictureServer silent(true);
    // Five times as many as the readers: most wait in the queue behind downloads that get no answer.
    constexpr int silentRows = 40;
    askForEach(silent, silentRows);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == silentRows; }, 3 * WxImgLoader::syncTimeoutMs))
        << ended << " of " << silentRows << " ended";
    EXPECT_EQ(pictured, 0);

    // A host that sends the start of each answer and then a byte now and then has answered nothing whole.
    const EndlessServer dripping(EndlessServer::Drip);
    askForEach(dripping, silentRows);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == silentRows; }, 3 * WxImgLoader::syncTimeoutMs))
        << ended << " of " << silentRows << " ended";
    EXPECT_EQ(pictured, 0);
}

TEST_F(HeadImages, TheWindowWaitsForAPictureQueuedBehindOthersAtMostTheLoadersLimit)
{
    // A host that answers slowly keeps every reader busy, so that a picture asked for on the window's thread waits
    // in the queue while its host answers: the window gives it up at the limit, before the host is asked for it.
    PictureServer slow;
    slow.freshness = "Cache-Control: no-store\r\n";
    slow.answerDelayMs = WxImgLoader::syncTimeoutMs * 2 / 5;
    // As many ahead of it as the loader's eight readers take twice the limit to answer, however slowly the machine
    // asks for them.
    constexpr int readers = 8;
    constexpr int queued = readers * 2 * WxImgLoader::syncTimeoutMs / (WxImgLoader::syncTimeoutMs * 2 / 5);
    int asked = 0;
    int ended = 0;
    while (asked - ended < queued) {
        AsyncDataCtx *context = newAsyncDataCtx(nullptr, asked);
        AsyncDataCtx::addCallback(context, [&ended](AsyncDataCtx *done) {
            ++ended;
            freeAsyncDataCtx(done);
        });
        WxImgLoader::instance().getAsync(slow.address(("/ahead/" + std::to_string(asked++)).c_str()), context);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(WxImgLoader::instance().getSync(slow.address("/asked")), QByteArray());
    EXPECT_FALSE(slow.asked.contains("/asked")) << "the window waited for the picture's turn";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == asked && slow.asked.contains("/asked"); }, 120'000));
}

namespace {

/// Carol, a member of a group, whose head picture the backup keeps as `bytes`.
std::unique_ptr<WxContact> carolWithHeadFile(const TempFolder &backup, const std::string &bytes)
{
    writeChatTestAccount(backup.path());
    const std::string path =
        SampleBackupFiles(backup.path())
            .reserve("AppDomainGroup-group.com.tencent.xin",
                     "share/" + chatHash("wxid_owner") + "/session/headImg/" + chatHash("wxid_carol") + ".pic");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    auto index = std::make_shared<BackupIndex>();
    if (!index->load(CVersion("15.0"), backup.path()))
        return nullptr;
    auto carol = std::make_unique<WxContact>();
    carol->userName = "wxid_carol";
    carol->md5 = chatHash("wxid_carol");
    carol->accountMd5 = chatHash("wxid_owner");
    carol->backupIndex = index;
    return carol;
}

} // namespace

TEST_F(HeadImages, AHugeFileInThePlaceOfAHeadPictureIsNotReadAgainAndAgain)
{
    // The backup holds what the phone kept: a file far larger than any head picture, and no picture, is passed over
    // for the address or the built-in picture without being read, however often the contact is shown.
    TempFolder backup;
    const std::unique_ptr<WxContact> held = carolWithHeadFile(backup, std::string(256LL << 20, '\x01'));
    ASSERT_TRUE(held);
    WxContact &carol = *held;
    resetPeakMemory();
    const long before = peakMegabytes();
    // A file read whole would take its 256 MB at each show.
    for (int shown = 0; shown < 20; ++shown)
        EXPECT_TRUE(sameImage(carol.headImageAsync(nullptr).toImage(), defaultHeadImage().toImage()));
    EXPECT_LT(peakMegabytes() - before, 64);
}

TEST_F(HeadImages, ALargeHeadPictureOfTheBackupIsReadWhileTheWindowAnswers)
{
    // A group member's picture, which the scan did not read: forty million pixels in a few hundred kilobytes, as a
    // picture of another format than JPEG may have.
    const std::string png = hugePng(6300);
    Stopwatch clock;
    const QImage expected = roundedHeadImage(decodedPicture(QByteArray::fromStdString(png)));
    const qint64 readMs = clock.elapsed().ownMs();
    ASSERT_FALSE(expected.isNull());
    const QImage defaultHead = defaultHeadImage().toImage();

    for (const bool withContext : {true, false}) {
        TempFolder backup;
        const std::unique_ptr<WxContact> carol = carolWithHeadFile(backup, png);
        ASSERT_TRUE(carol);
        Responsiveness loop;
        bool told = false;
        AsyncDataCtx *context = withContext ? newAsyncDataCtx(nullptr, 1) : nullptr;
        if (context) {
            AsyncDataCtx::addCallback(context, [&](AsyncDataCtx *finished) {
                told = sameImage(carol->headImageAsync(nullptr).toImage(), expected);
                freeAsyncDataCtx(finished);
            });
        }
        // The default shows until the picture has been read; then the caller is told, or the next call has it.
        EXPECT_TRUE(sameImage(carol->headImageAsync(context).toImage(), defaultHead)) << withContext;
        if (context) {
            ASSERT_TRUE(context->pending);
            EXPECT_TRUE(waitUntil([&] { return told; }));
        } else {
            EXPECT_TRUE(waitUntil([&] { return sameImage(carol->headImageAsync(nullptr).toImage(), expected); }));
        }
        EXPECT_LT(loop.takeLongest().ownMs(), readMs / 2) << withContext << ": a read takes " << readMs << " ms";
    }
}

TEST_F(HeadImages, AJpegSentInProgressiveScansIsReadAsOneThatInflatesEveryPixel)
{
    // A sequential JPEG is read an eighth of each side at a time; a progressive one keeps two bytes for each pixel of
    // each colour before the first is given out: 2.4 GB for a few megabytes that declare 20000 x 20000.
    struct Case {
        const char *name;
        std::string bytes;
        QSize read; // invalid: refused
        bool quick;
    };
    const Case cases[] = {
        {"progressive, huge", uniformJpeg(20000, 3, true), QSize(), false},
        {"progressive, large", uniformJpeg(5000, 3, true), QSize(1024, 1024), false},
        {"progressive, small", uniformJpeg(1000, 3, true), QSize(1000, 1000), true},
        {"sequential, large", uniformJpeg(8000, 3, false), QSize(1024, 1024), true},
        // Read an eighth of each side at a time, still a good part of a second.
        {"sequential, huge", uniformJpeg(16000, 3, false), QSize(1024, 1024), false},
    };
    for (const Case &c : cases) {
        ASSERT_LT(c.bytes.size(), size_t(WxImgLoader::largestDownloadBytes)) << c.name;
        const QByteArray bytes = QByteArray::fromStdString(c.bytes);
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        EXPECT_EQ(quickToRead(reader), c.quick) << c.name;
        resetPeakMemory();
        const long before = peakMegabytes();
        const QImage picture = decodedPicture(bytes);
        EXPECT_LT(peakMegabytes() - before, 300) << c.name;
        EXPECT_EQ(picture.size(), c.read.isValid() ? c.read : QSize(0, 0)) << c.name;
    }
}
