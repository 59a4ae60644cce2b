#pragma once

// Work that would hold the window up, moved off its thread.

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <functional>
#include <memory>

/// The threads that look at the history's folders for the window, apart from the toolkit's shared pool, where
/// pictures, voices and export copies run: a disk that hangs in a measure or a check holds none of them back, nor, up
/// to this many at once, another look. Never destroyed, so that a process that ends while the disk holds one does not
/// wait for it.
inline QThreadPool &diskThreads()
{
    constexpr int looksAtOnce = 16;
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(looksAtOnce);
        return made;
    }();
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
