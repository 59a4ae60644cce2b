#pragma once

#include <QImage>

#include <atomic>
#include <memory>
#include <string>

/// The pictures that one scan fetches, asked for from the scan thread and fetched side by side on the GUI thread:
/// each address once, a few at a time, and none more from a host that has failed. Asking returns at once; `wait`
/// ends with every download, within one limit for them all.
class ImageFetchBatch
{
public:
    /// However many pictures a scan asks for, this is all it waits for them beyond its own work.
    static constexpr int overallLimitMs = 15'000;
    static constexpr int simultaneousDownloads = 6;
    /// What the batch keeps of all the pictures it has fetched, until the scan has taken them: past it, a picture that
    /// comes is dropped and its contact keeps its built-in one. Hundreds of hosts may each answer with a whole cap.
    static constexpr qint64 largestKeptBytes = 64LL << 20;

    /// A set `cancel` ends the waiting at once, and what is not under way by then never starts.
    explicit ImageFetchBatch(const std::atomic<bool> &cancel);
    /// Downloads under way end by their own limit; those not yet begun never start.
    ~ImageFetchBatch();
    ImageFetchBatch(const ImageFetchBatch &) = delete;
    ImageFetchBatch &operator=(const ImageFetchBatch &) = delete;

    /// Queues a download of the address, unless it was asked for before, is no http or https address, or its host
    /// has failed in this batch.
    void request(const std::string &address);
    /// Waits until every download asked for has ended, the overall limit has passed or the cancel flag is set.
    void wait();
    /// The picture of an address once it has come; null when it has not, or is no picture.
    [[nodiscard]] QImage picture(const std::string &address) const;
    /// The bytes of the pictures that have come, all of them together.
    [[nodiscard]] qint64 keptBytes() const;

    struct State;

private:
    const std::atomic<bool> &m_cancel;
    std::shared_ptr<State> m_state;
};
