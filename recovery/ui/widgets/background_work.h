#pragma once

// Work that would hold the window up, moved off its thread.

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include <functional>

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
