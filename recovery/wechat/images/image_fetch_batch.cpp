#include "recovery/wechat/images/image_fetch_batch.h"

#include "recovery/wechat/images/wx_img_loader.h"

#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

struct ImageFetchBatch::State {
    std::mutex mutex;
    std::condition_variable changed;
    /// Nothing more starts: the scan has stopped waiting.
    bool stopped = false;
    std::deque<std::string> queued;
    /// Each address asked for, with its bytes once its download has ended (none after a failure).
    std::map<std::string, std::optional<QByteArray>> fetched;
    std::set<QString> failedHosts;
    int underWay = 0;
    qint64 keptBytes = 0;
    /// Asked for and not ended.
    int open = 0;

    /// Under the lock.
    void end(const std::string &address, QByteArray bytes)
    {
        std::optional<QByteArray> &slot = fetched[address];
        if (!slot) {
            // A picture past the budget is dropped as a failed one would be.
            if (bytes.size() > largestKeptBytes - keptBytes)
                bytes.clear();
            keptBytes += bytes.size();
            slot = std::move(bytes);
            --open;
        }
    }
};

namespace {

QString hostOf(const std::string &address)
{
    return QUrl(QString::fromStdString(address)).host().toLower();
}

/// On the GUI thread: starts what is queued, as far as the batch allows.
void startQueued(const std::shared_ptr<ImageFetchBatch::State> &state)
{
    for (;;) {
        std::string address;
        {
            const std::lock_guard lock(state->mutex);
            if (state->underWay >= ImageFetchBatch::simultaneousDownloads || state->queued.empty())
                return;
            address = std::move(state->queued.front());
            state->queued.pop_front();
            if (state->stopped || state->failedHosts.count(hostOf(address)) != 0) {
                state->end(address, {});
                state->changed.notify_all();
                continue;
            }
            ++state->underWay;
        }
        const bool started =
            WxImgLoader::instance().startDownload(address, [state, address](const DownloadResult &result) {
                {
                    const std::lock_guard lock(state->mutex);
                    --state->underWay;
                    // A host that gave no answer at all, as against one that answered with an error for this picture.
                    if (!result.hostAnswered)
                        state->failedHosts.insert(hostOf(address));
                    state->end(address, result.body);
                }
                state->changed.notify_all();
                startQueued(state);
            });
        if (!started) {
            const std::lock_guard lock(state->mutex);
            --state->underWay;
            state->end(address, {});
            state->changed.notify_all();
        }
    }
}

} // namespace

ImageFetchBatch::ImageFetchBatch(const std::atomic<bool> &cancel) : m_cancel(cancel), m_state(std::make_shared<State>())
{
}

ImageFetchBatch::~ImageFetchBatch()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
}

void ImageFetchBatch::request(const std::string &address)
{
    if (m_cancel || !isDownloadableAddress(address))
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->stopped || m_state->fetched.count(address) != 0)
            return;
        if (m_state->failedHosts.count(hostOf(address)) != 0) {
            m_state->fetched[address] = QByteArray();
            return;
        }
        m_state->fetched[address] = std::nullopt;
        ++m_state->open;
        m_state->queued.push_back(address);
    }
    if (!WxImgLoader::instance().runOnGuiThread([state = m_state] { startQueued(state); }, m_cancel)) {
        // Nothing can start any more: what is queued ends as failed.
        const std::lock_guard lock(m_state->mutex);
        for (const std::string &queued : m_state->queued)
            m_state->end(queued, {});
        m_state->queued.clear();
    }
}

void ImageFetchBatch::wait()
{
    // Nobody signals the cancel flag: it is looked at on every poll.
    constexpr auto cancelCheck = std::chrono::milliseconds(200);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(overallLimitMs);
    std::unique_lock lock(m_state->mutex);
    while (m_state->open > 0 && !m_cancel && std::chrono::steady_clock::now() < deadline)
        m_state->changed.wait_until(lock, std::min(std::chrono::steady_clock::now() + cancelCheck, deadline));
    m_state->stopped = true;
}

qint64 ImageFetchBatch::keptBytes() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->keptBytes;
}

QImage ImageFetchBatch::picture(const std::string &address) const
{
    QByteArray bytes;
    {
        const std::lock_guard lock(m_state->mutex);
        const auto found = m_state->fetched.find(address);
        if (found == m_state->fetched.end() || !found->second)
            return {};
        bytes = *found->second;
    }
    return decodedPicture(bytes);
}
