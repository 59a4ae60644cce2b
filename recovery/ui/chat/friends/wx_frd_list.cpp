#include "recovery/ui/chat/friends/wx_frd_list.h"

#include "common/language_manager.h"
#include "recovery/ui/chat/friends/wx_fd_item_widget.h"
#include "recovery/wechat/records/wx_session.h"

#include <QCheckBox>
#include <QEvent>

WxFrdList::WxFrdList(QWidget *parent) : InfiniteListBase(parent)
{
    LanguageManager::instance().addListener(this, [this] { onLanguageChanged(); });
}

void WxFrdList::onLanguageChanged()
{
    if (isVisible())
        refreshItems();
}

WxFrdList::~WxFrdList()
{
    clear();
}

QListWidgetItem *WxFrdList::reload(std::vector<WxSession *> sessions, int stateFilter, const WxSession *keep,
                                   bool checkBoxes)
{
    waitForLoaders();
    auto model = std::make_unique<WxFdModel>(std::move(sessions), stateFilter, checkStateCallback);
    model->setCheckBoxesVisible(checkBoxes);
    const int page = model->pageOfSession(keep);
    const bool filled = model->rowCount() > 0;
    installModel(std::move(model));
    if (filled) {
        m_reloading = true;
        showFromBlock(page);
        m_reloading = false;
    }
    m_reselected = rowOf(keep);
    return m_reselected;
}

void WxFrdList::setFilter(WxAccount *account, int typeBit, int stateFilter, int sortKey, bool showEmpty,
                          bool checkBoxes)
{
    waitForLoaders();
    auto model = std::make_unique<WxFdModel>(std::vector<WxSession *>{}, stateFilter, checkStateCallback);
    model->setFilter(account, typeBit, stateFilter, sortKey, showEmpty, checkBoxes);
    installModel(std::move(model));
}

void WxFrdList::release()
{
    waitForLoaders();
    ++m_generation;
    reset();
    forEachRow([this](WxFdItemWidget &row) { row.setGeneration(m_generation); });
    if (model())
        installModel(std::make_unique<WxFdModel>(std::vector<WxSession *>{}, 1, checkStateCallback));
}

QListWidgetItem *WxFrdList::rowOf(const WxSession *session) const
{
    if (!session)
        return nullptr;
    for (int row = 0; row < count(); ++row)
        if (WxFdItemWidget::sessionOfRow(item(row)) == session && itemWidget(item(row)))
            return item(row);
    return nullptr;
}

void WxFrdList::forEachRow(const std::function<void(WxFdItemWidget &)> &f) const
{
    for (int row = 0; row < count(); ++row)
        if (auto *widget = dynamic_cast<WxFdItemWidget *>(itemWidget(item(row))); widget && widget->session())
            f(*widget);
}

void WxFrdList::applyCheckAllBox(QCheckBox *box)
{
    waitForLoaders();
    WxFdModel *model = fdModel();
    if (!model)
        return;
    const bool check = box->checkState() != Qt::Unchecked;
    if (check)
        box->setCheckState(Qt::Checked);
    model->setAllChecked(check);
    forEachRow([check](WxFdItemWidget &row) { row.setChecked(check); });
    model->emitCheckState();
}

void WxFrdList::refreshItems()
{
    waitForLoaders();
    forEachRow([](WxFdItemWidget &row) {
        row.session()->contact.clearDisplayNameCache();
        row.updateName();
    });
}

void WxFrdList::applyStyleSheet()
{
    setStyleSheet(
        baseStyleSheet +
        QStringLiteral("WxFrdList::Item:hover{background-color:rgb(208, 228, 241);} WxFrdList{outline:none;}"));
}

bool WxFrdList::isSelectable(QListWidgetItem *item) const
{
    if (!item)
        return false;
    if (loader(true).state() == LoadListItemsData::Idle && loader(false).state() == LoadListItemsData::Idle)
        return WxFdItemWidget::sessionOfRow(item) != nullptr;
    auto *widget = dynamic_cast<WxFdItemWidget *>(itemWidget(item));
    return widget && widget->session();
}

bool WxFrdList::event(QEvent *event)
{
    if (m_reloading && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        return true;
    return InfiniteListBase::event(event);
}

InfiniteListItemWidget *WxFrdList::createItemWidget()
{
    return new WxFdItemWidget(m_generation, &highlightedSession, &highlightColour);
}
