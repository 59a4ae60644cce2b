#pragma once

// Work that would hold the window up, moved off its thread.

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

/// A pool of at most `threads` threads that is never destroyed, so that a process that ends while the disk holds one
/// of them does not wait for it.
inline QThreadPool *lastingPool(int threads)
{
    auto *made = new QThreadPool;
    made->setMaxThreadCount(threads);
    return made;
}

/// The threads that look at the history's folders for the History page, apart from the toolkit's shared pool, where
/// pictures, voices and export copies run: a disk that hangs in a measure holds none of them back, nor, up to this
/// many at once, another measure.
inline QThreadPool &diskThreads()
{
    constexpr int looksAtOnce = 16;
    static QThreadPool *const pool = lastingPool(looksAtOnce);
    return *pool;
}

/// The threads that look at the disk for a scan, its backup's measure and the check of its folder, a thread for each
/// look: the looks of scans that the user left while their disk hung, and the History page's measures, hold back no
/// later scan. There are as many as the scans the user starts.
inline QThreadPool &scanDiskThreads()
{
    static QThreadPool *const pool = lastingPool(std::numeric_limits<int>::max());
    return *pool;
}

/// Runs the work on a thread of the pool, so that the window goes on painting and answering, and hands its result
/// to `done` on the GUI thread, unless the receiver has gone by then.
template <typename Result>
void runInBackground(QObject *receiver, std::function<Result()> work, std::function<void(const Result &)> done,
                     QThreadPool *pool = QThreadPool::globalInstance())
{
    auto *watcher = new QFutureWatcher<Result>(receiver);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, receiver, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(pool, std::move(work)));
}

/// As `runInBackground`, for a work whose result only the receiver wants, such as the picture of a row: a work whose
/// receiver has gone by its turn is not done, so that a list scrolled past many rows reads only those still there.
template <typename Result>
void readInBackground(QObject *receiver, std::function<Result()> read, std::function<void(const Result &)> done,
                      QThreadPool *pool = QThreadPool::globalInstance())
{
    const auto wanted = std::make_shared<std::atomic<bool>>(true);
    QObject::connect(receiver, &QObject::destroyed, [wanted] { *wanted = false; });
    runInBackground<Result>(
        receiver, [wanted, read = std::move(read)] { return *wanted ? read() : Result(); }, std::move(done), pool);
}
