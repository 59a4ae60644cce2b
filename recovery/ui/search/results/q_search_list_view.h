#pragma once

#include <QWidget>

#include <vector>

class IWxMsgRecord;
class QRegularExpression;
class QSuspendedScrollBar;
class WxMsgRecord;

/// The matched messages of one conversation, drawn one below the other by the records themselves. Only the visible
/// records own child widgets; a record's locate link asks to show the message in its conversation.
class QSearchListView : public QWidget
{
    Q_OBJECT

public:
    explicit QSearchListView(QWidget *parent = nullptr);

    /// Shows other records; the ones shown so far lose their widgets. The records are not owned.
    void setRecords(const std::vector<IWxMsgRecord *> &records);
    [[nodiscard]] const std::vector<IWxMsgRecord *> &records() const { return m_records; }
    [[nodiscard]] QSuspendedScrollBar *scrollBar() const { return m_bar; }

    /// The search's keyword, which the records' highlighters look for again in texts of several paragraphs.
    const QRegularExpression *keywordRegex = nullptr;

signals:
    void showMessageContext(WxMsgRecord *record);

public slots:
    void on_valueChange_vertScrollBar(int value);
    /// A link "#locate?point=N" of one of the shown records; any other is ignored.
    void on_locationClicked(const QString &urlString);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    /// Lays every record out from offset 0 and keeps their tops, then sets the scroll range.
    void updateRange();
    /// Lays the records out one below the other from offset 0, keeping their tops; returns the total height.
    int layoutAll();
    /// Takes the child widgets of a record away.
    static void hideRecord(IWxMsgRecord *record);

    QSuspendedScrollBar *m_bar;
    std::vector<IWxMsgRecord *> m_records;
    /// The top of each record at scroll offset 0, and after the last the total height.
    std::vector<int> m_tops;
    /// The records that own widgets now.
    std::vector<IWxMsgRecord *> m_visible;
};
