#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class InfiniteListBase;
struct ModelRetContextBase;
class PendingItemWidget;
class QListWidgetItem;
struct ViewOpContextBase;

/// One of the two loader threads of an infinite list, with the state of its end of the list. The thread runs only the
/// model's block loader; everything else here belongs to the GUI thread.
class LoadListItemsData : public QThread
{
    Q_OBJECT

public:
    enum State {
        Idle,
        /// The placeholder row shows; nothing has been delivered yet.
        Requested,
        Receiving,
        Stopping,
    };
    enum Event {
        Load,
        BlockArrived,
        OperationDone,
        Stop,
    };
    using LoadFunction = std::function<void(ViewOpContextBase *)>;

    LoadListItemsData();
    ~LoadListItemsData() override;

    /// Starts the thread for one end of the list.
    void start(LoadFunction load, InfiniteListBase *list, bool front);

    /// Moves the state on; see the table of the list's loading rules.
    void onEvent(Event event);

    /// Returns once the state is Idle, letting the deliveries still under way arrive meanwhile.
    void waitIdle();

    /// Returns once the thread is outside the load function, so that nothing of the model is in use there.
    void waitUntilWorkerIdle();

    /// Ends the thread and waits for it.
    void quitThread();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool isFront() const { return m_front; }
    /// Read by the model's loop, on the loader thread.
    [[nodiscard]] bool stopRequested() const { return m_stop != 0; }

    /// Rows at this end that are placeholders, not yet bound to data.
    [[nodiscard]] int temporaryRows() const { return m_temporaryRows; }
    void setTemporaryRows(int rows) { m_temporaryRows = rows; }

    [[nodiscard]] PendingItemWidget *pendingWidget() const { return m_pendingWidget.get(); }
    [[nodiscard]] QListWidgetItem *pendingItem() const { return m_pendingItem; }
    void setPendingItem(QListWidgetItem *item) { m_pendingItem = item; }

signals:
    void LoadBlockFinished(ModelRetContextBase *mctx);

protected:
    void run() override;

private:
    void beginRequest();
    /// Hands the operation to the thread; false when the thread does not run.
    bool request(ViewOpContextBase *op);
    void stop();

    State m_state = Idle;
    InfiniteListBase *m_list = nullptr;
    bool m_front = false;
    std::atomic<int> m_stop = 0;
    int m_temporaryRows = 0;
    std::unique_ptr<PendingItemWidget> m_pendingWidget;
    QListWidgetItem *m_pendingItem = nullptr;
    LoadFunction m_load;

    // Shared with the thread, under the mutex.
    ViewOpContextBase *m_op = nullptr;
    std::atomic<bool> m_idle = true;
    std::atomic<bool> m_quit = false;
    bool m_loading = false;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_loadReturned;
};
