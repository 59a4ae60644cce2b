#include "recovery/ui/widgets/infinite_list/load_list_items_data.h"

#include "recovery/ui/widgets/infinite_list/infinite_list_base.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_contexts.h"
#include "recovery/ui/widgets/infinite_list/pending_item_widget.h"

#include <QCoreApplication>

#include <utility>

LoadListItemsData::LoadListItemsData() : m_pendingWidget(std::make_unique<PendingItemWidget>()) {}

LoadListItemsData::~LoadListItemsData()
{
    quitThread();
}

void LoadListItemsData::start(LoadFunction load, InfiniteListBase *list, bool front)
{
    m_load = std::move(load);
    QThread::start(QThread::InheritPriority);
    m_list = list;
    m_front = front;
}

void LoadListItemsData::onEvent(Event event)
{
    switch (m_state) {
    case Idle:
        if (event == Load)
            beginRequest();
        break;
    case Requested:
        if (event == Load)
            m_list->addBlankRows(*this);
        else if (event == BlockArrived)
            m_state = Receiving;
        else if (event == OperationDone)
            m_state = Idle;
        else if (event == Stop)
            stop();
        break;
    case Receiving:
    case Stopping:
        if (event == OperationDone)
            m_state = Idle;
        else if (event == Stop)
            stop();
        break;
    }
}

void LoadListItemsData::beginRequest()
{
    ViewOpContextBase *op = m_list->newViewOpContext();
    op->loader = this;
    if (m_front)
        op->flags |= ViewOpContextBase::backwardFlag;
    m_stop = 0;
    if (!request(op)) {
        m_list->freeViewOpContext(op);
        return;
    }
    m_state = Requested;
    m_list->addPendingRow(*this);
}

bool LoadListItemsData::request(ViewOpContextBase *op)
{
    if (!isRunning())
        return false;
    const QMutexLocker lock(&m_mutex);
    m_op = op;
    m_idle = false;
    m_wake.wakeAll();
    return true;
}

void LoadListItemsData::stop()
{
    m_state = Stopping;
    m_stop = 1;
    waitIdle();
}

void LoadListItemsData::waitIdle()
{
    // Every operation ends with a delivery, which is a posted event: waiting for events cannot miss it.
    while (m_state != Idle)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

void LoadListItemsData::waitUntilWorkerIdle()
{
    QMutexLocker lock(&m_mutex);
    while (m_loading)
        m_loadReturned.wait(&m_mutex);
}

void LoadListItemsData::quitThread()
{
    if (!isRunning())
        return;
    {
        const QMutexLocker lock(&m_mutex);
        m_quit = true;
        m_wake.wakeAll();
    }
    quit();
    wait();
}

void LoadListItemsData::run()
{
    QMutexLocker lock(&m_mutex);
    while (!m_quit) {
        if (m_idle) {
            m_wake.wait(&m_mutex);
            continue;
        }
        // The request is taken before loading, so that one made while this block loads waits for the next round.
        ViewOpContextBase *op = std::exchange(m_op, nullptr);
        m_idle = true;
        m_loading = true;
        lock.unlock();
        if (m_load)
            m_load(op);
        lock.relock();
        m_loading = false;
        m_loadReturned.wakeAll();
    }
    m_idle = false;
    m_quit = false;
}
