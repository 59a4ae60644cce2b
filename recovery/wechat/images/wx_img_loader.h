#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QImageReader;
class QThreadPool;
class QNetworkAccessManager;
class QNetworkReply;
struct AsyncDataCtx;

/// The one downloader of chat pictures, with a disk cache that keeps them across runs. It lives on the GUI thread;
/// the scan thread reaches it through a runner that executes a job there and waits.
class WxImgLoader
{
public:
    /// Runs a job on the GUI thread and waits for it, or for the cancel flag; false when the job did not run. It
    /// returns only once the job has run or can no longer run: the job refers to the caller's stack.
    using UiThreadRunner = std::function<bool(const std::function<void()> &job, const std::atomic<bool> &cancel)>;

    static constexpr int syncTimeoutMs = 5000;
    static constexpr qint64 cacheBytes = 600LL * 1024 * 1024;
    /// No head picture or emoji is larger: a download that declares or brings more fails.
    static constexpr qint64 largestDownloadBytes = 4LL << 20;

    [[nodiscard]] static WxImgLoader &instance();

    /// Makes the network manager and its cache in `cacheDir`, by default "ImgCache/" in the program's data folder.
    /// Call once on the GUI thread.
    void init(const QString &cacheDir = defaultCacheDir());
    [[nodiscard]] static QString defaultCacheDir();
    /// Ends the downloads under way as failed ones and destroys the network manager, before the application object
    /// goes.
    void shutdown();
    [[nodiscard]] bool ready() const { return m_manager != nullptr; }

    /// How the scan thread reaches the GUI thread; without one, the scan downloads nothing.
    void setUiThreadRunner(UiThreadRunner runner) { m_runner = std::move(runner); }

    /// Downloads and waits at most 5 s. Empty after a failure or a time-out, and for any address that is not http
    /// or https.
    [[nodiscard]] QByteArray getSync(const std::string &address);
    /// Starts a download that fills the context with its bytes and the picture they make, then runs its callbacks;
    /// an address that is not http or https finishes at once as a failed download. A null context does nothing.
    void getAsync(const std::string &address, AsyncDataCtx *context);
    [[nodiscard]] QImage pixmapSync(const std::string &address);
    /// From the scan thread: has the GUI thread start the download, and waits for its bytes here, at most 5 s. Null
    /// when cancelled, after a failure, or without a runner.
    [[nodiscard]] QImage pixmapOnGuiThread(const std::string &address, const std::atomic<bool> &cancel);

    /// From another thread: runs a job on the GUI thread through the runner and waits for it; false without a runner,
    /// or when the cancel flag came first.
    bool runOnGuiThread(const std::function<void()> &job, const std::atomic<bool> &cancel) const;
    /// On the GUI thread: a download with the loader's limits on its time and size, or null when there is no manager
    /// or the address is not one the loader fetches. The caller deletes the reply once it has finished.
    [[nodiscard]] QNetworkReply *startDownload(const std::string &address);
    /// The bytes of a finished download; none after a failure, a time-out or a body past the cap.
    [[nodiscard]] static QByteArray limitedBody(QNetworkReply *reply);

private:
    /// Hands a finished download's bytes, none after a failure, and the picture they make to its context's callbacks.
    static void onImgReplyFinished(AsyncDataCtx *context, QNetworkReply *reply);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    UiThreadRunner m_runner;
};

/// The reader's picture, read at most `largestSide` wide and high: one that declares a larger size is scaled down
/// while it is read, so that a small file cannot ask for gigabytes. Null when it is no picture, or one of tens of
/// millions of pixels that only a decode of each of them could scale.
[[nodiscard]] QImage readScaledDown(QImageReader &reader, int largestSide);
/// The size `readScaledDown` reads the picture at, from its header alone: an invalid size when the header does not
/// tell, none when the picture is refused.
[[nodiscard]] std::optional<QSize> scaledDownSize(QImageReader &reader, int largestSide);
/// Whether the reader's picture reads in a moment. Only a JPEG is decoded at a fraction of its size: one of another
/// format with millions of pixels takes a good part of a second however small it is shown, and so does a JPEG of
/// hundreds of millions, or of a few megabytes.
[[nodiscard]] bool quickToRead(QImageReader &reader);
/// The thread that reads large pictures for the views, one at a time, so that a page of many of them asks for the
/// memory of one.
[[nodiscard]] QThreadPool &largePictureReader();

/// A picture from downloaded bytes, decoded at most `largestSide` wide and high: one that declares a larger size is
/// scaled down while it is read, so that a few bytes cannot ask for gigabytes. Null when the bytes are no picture.
[[nodiscard]] QImage decodedPicture(const QByteArray &bytes, int largestSide = 1024);

/// The same on the window's thread, without keeping it waiting: returned at once when the bytes read in a moment,
/// else read on the large-picture reader and handed to `done` on the window's thread.
[[nodiscard]] std::optional<QImage> decodedPictureSoon(const QByteArray &bytes,
                                                       std::function<void(const QImage &)> done);

/// Whether an address is one the loader fetches: http or https.
[[nodiscard]] bool isDownloadableAddress(const std::string &address);
