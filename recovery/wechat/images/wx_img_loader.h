#pragma once

#include "recovery/wechat/images/picture_fetch.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QImageReader;
class QNetworkDiskCache;
class QThreadPool;
class QUrl;
struct AsyncDataCtx;
struct HttpResult;

/// What one download came to.
struct DownloadResult {
    /// The whole body of an answer that succeeded, no larger than the loader's cap; empty otherwise.
    QByteArray body;
    /// The host ended an answer, or sent more than the cap allows: a host that did neither within the limit, silent
    /// or dripping, is no use to ask again soon.
    bool hostAnswered = false;
};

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

    /// Told on the GUI thread, never before the call that started the download has returned.
    using DownloadDone = std::function<void(const DownloadResult &)>;

    /// How a download reaches its host.
    using PictureFetch = HttpResult (*)(const QUrl &url, std::chrono::steady_clock::time_point deadline,
                                        const std::atomic<bool> &stop);

    /// Makes the picture cache in `cacheDir`, by default "ImgCache/" in the program's data folder, for the user alone.
    /// In a folder that someone else may write in, nothing is read or kept: pictures are fetched each time. Call once
    /// on the GUI thread. The fetch is named where the loader is made ready, so that a program that never downloads
    /// does not carry the network library.
    void init(const QString &cacheDir = defaultCacheDir(), PictureFetch fetch = &fetchPictureBefore);
    [[nodiscard]] static QString defaultCacheDir();
    /// Ends the downloads under way as failed ones, waits for their readers to stop and lets the cache go, before the
    /// application object goes.
    void shutdown();
    [[nodiscard]] bool ready() const { return m_cache != nullptr; }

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
    /// On the GUI thread: a download with the loader's limits on its time and size, from the cache when it holds the
    /// address; false, and `done` never told, when the loader is not ready or the address is not one it fetches.
    bool startDownload(const std::string &address, DownloadDone done);

    struct Downloads;

private:
    /// The one place a download starts. Its bytes are read on a thread of their own, which holds the cap and the
    /// time limit itself, whatever the window's thread is doing meanwhile: the sender of a message chooses the address.
    void startLimitedDownload(const QUrl &url, DownloadDone done);
    /// On the GUI thread: keeps a finished answer in the cache and tells whoever waits for it.
    void finishDownload(const std::shared_ptr<Downloads> &downloads, std::uint64_t id, const QUrl &url,
                        const HttpResult &answer);
    /// Hands a finished download's bytes, none after a failure, and the picture they make to its context's callbacks.
    static void onImgReplyFinished(AsyncDataCtx *context, QByteArray bytes);

    std::unique_ptr<QNetworkDiskCache> m_cache;
    std::shared_ptr<Downloads> m_downloads;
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
/// hundreds of millions, or of a few megabytes. It is read at most `largestSide` wide and high.
[[nodiscard]] bool quickToRead(QImageReader &reader, int largestSide = 1024);
/// Whether the window's thread is to read the reader's picture itself, now: it is quick to read, and what the thread
/// has read since its events last had a turn is less than one such picture, tiny pictures counted apart (some sixty
/// of 256 x 256 a turn). Each of many pictures that come at once is quick, and together they held the window for
/// seconds. On any other thread, as `quickToRead`.
[[nodiscard]] bool quickToReadNow(QImageReader &reader, int largestSide = 1024);
/// The thread that reads large pictures for the views, one at a time, so that a page of many of them asks for the
/// memory of one.
[[nodiscard]] QThreadPool &largePictureReader();
/// The thread that measures the picture cache's folder and lets its oldest pictures go once it is over its limit: a
/// full cache of small pictures is tens of thousands of files.
[[nodiscard]] QThreadPool &pictureCacheTrimmer();

/// A picture from downloaded bytes, decoded at most `largestSide` wide and high: one that declares a larger size is
/// scaled down while it is read, so that a few bytes cannot ask for gigabytes. Null when the bytes are no picture.
[[nodiscard]] QImage decodedPicture(const QByteArray &bytes, int largestSide = 1024);

/// The same on the window's thread, without keeping it waiting: returned at once when the bytes read in a moment,
/// else read on the large-picture reader and handed to `done` on the window's thread.
[[nodiscard]] std::optional<QImage> decodedPictureSoon(const QByteArray &bytes,
                                                       std::function<void(const QImage &)> done);

/// Whether an address is one the loader fetches: http or https.
[[nodiscard]] bool isDownloadableAddress(const std::string &address);
