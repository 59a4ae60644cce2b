#pragma once

#include "recovery/ui/search/records/match_range.h"

#include <QDialog>

#include <memory>
#include <vector>

class QRegularExpression;
class QSearchListView;
class QWxTalksListView;
class WxAccount;
class WxChatInfiniteList;
class WxMsgRecord;

namespace Ui {
class QSearchBrowseDlg;
}

/// The outcome of one chat search: the matched conversations on the left; on the right the matched messages of the
/// selected one, or the whole conversation around one of them. It owns and deletes every record of the matches.
class QSearchBrowseDlg : public QDialog
{
    Q_OBJECT

public:
    /// `matches` is copied; the search opens the dialog only when it found something.
    QSearchBrowseDlg(WxAccount *account, const QRegularExpression *keyword, const std::vector<TalkMatch> *matches,
                     QWidget *parent = nullptr);
    ~QSearchBrowseDlg() override;

    /// Shows the matched messages again in place of the conversation.
    void showSearchResults();
    /// Shows a conversation from the message at a position of it.
    void showChatAt(WxSession *chat, int position);

    [[nodiscard]] QSearchListView *recordList() const { return m_recordList; }
    [[nodiscard]] QWxTalksListView *talkList() const { return m_talkList; }
    [[nodiscard]] WxChatInfiniteList *chatList() const;

public slots:
    void on_talkItem_pushed(long index);
    void on_cbFilterType_currentIndexChanged(int index);
    void on_cbFilterDel_currentIndexChanged(int index);
    void on_cbSortTime_currentIndexChanged(int index);
    void OnShowWxMsgContext(WxMsgRecord *wxMsgRecord);
    void on_btnReturn_clicked();

private:
    /// The rows under the combos' filters and sort.
    void rebuildRows();

    std::unique_ptr<Ui::QSearchBrowseDlg> m_ui;
    QSearchListView *m_recordList = nullptr;
    QWxTalksListView *m_talkList = nullptr;
    std::vector<TalkMatch> m_matches;
};
