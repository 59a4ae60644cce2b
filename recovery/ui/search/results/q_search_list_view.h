#pragma once

#include <QWidget>

#include <vector>

class IWxMsgRecord;
class QRegularExpression;
class QSuspendedScrollBar;
class WxMsgRecord;

/// The matched messages of one conversation, drawn one below the other by the records themselves. Only the visible
/// records own child widgets, and only those near the view are measured; a record's locate link asks to show the
/// message in its conversation.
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
    /// The scroll range from the records' heights.
    void updateRange();
    /// Takes every height for one measured at another width.
    void forgetMeasures();
    /// A record's height as measured, or as last measured at another width, or the measured average.
    [[nodiscard]] int shownHeight(size_t index) const;
    /// Places the records one below the other from offset 0, each by its height as measured or estimated; only the
    /// records near the view are laid out.
    void layoutAll();
    /// The record at that offset from the top of the list.
    [[nodiscard]] size_t recordAt(int offset) const;
    /// Measures the records in and near the view that are not measured at this width, keeping what shows in place.
    void measureNearView();
    /// Takes the child widgets of a record away.
    static void hideRecord(IWxMsgRecord *record);

    QSuspendedScrollBar *m_bar;
    std::vector<IWxMsgRecord *> m_records;
    /// The top of each record at scroll offset 0, and after the last the total height.
    std::vector<int> m_tops{0};
    /// Each record's height, and whether it was measured at the current width.
    std::vector<int> m_heights;
    std::vector<bool> m_measured;
    long long m_measuredHeights = 0;
    long long m_measuredCount = 0;
    /// The records that own widgets now.
    std::vector<IWxMsgRecord *> m_visible;
};
