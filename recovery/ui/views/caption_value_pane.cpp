#include "recovery/ui/views/caption_value_pane.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/ui/views/recovery_list_view.h"
#include "uikit/elided_label.h"

#include <QLabel>

#include <algorithm>
#include <iterator>

namespace {

constexpr int left = 40;
constexpr int firstRowTop = 120;
constexpr int rowPitch = 50;
constexpr int lineOffset = 30;
constexpr QSize captionSize(131, 16);
constexpr int valueLeft = 180;
constexpr QSize valueSize(381, 16);
constexpr int lineWidth = 531;
constexpr int titlePixels = 20;
/// The separators under the rows, by the row above them.
constexpr const char *lineNames[] = {"line", "line_2", "line_3", "line_4", "line_5", "line_6", "line_7", "line_8"};
constexpr int valuePixels = 12;

QLabel *placed(QWidget *parent, const char *name, QRect geometry)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

} // namespace

CaptionValuePane::CaptionValuePane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("widget"));
    setMinimumWidth(600);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#widget{border:none; border-left:1px solid rgb(232,232,232);}"));
}

CaptionValuePane::CaptionValuePane(QWidget *parent, const std::vector<Row> &rows) : CaptionValuePane(parent)
{
    setRows(rows);
}

void CaptionValuePane::setRows(const std::vector<Row> &rows)
{
    m_rows = rows;
    m_title = placed(this, "lblName", {left, 40, 521, 41});
    int top = firstRowTop;
    for (const Row &row : rows) {
        QLabel *caption = placed(this, row.captionName, {{left, top}, captionSize});
        caption->setStyleSheet(QStringLiteral("font: 12px \"Microsoft YaHei\"; color: rgb(161, 161, 161);"));
        m_captions.push_back(caption);
        m_values.push_back(placed(this, row.valueName, {{valueLeft, top}, valueSize}));
        m_values.back()->setWordWrap(row.wraps);
        auto *line = new QWidget(this);
        line->setObjectName(QString::fromLatin1(lineNames[std::min(m_values.size(), std::size(lineNames)) - 1]));
        line->setGeometry(left, top + lineOffset, lineWidth, 1);
        line->setAttribute(Qt::WA_StyledBackground);
        line->setStyleSheet(QStringLiteral("background-color: rgb(232,232,232);"));
        top += rowPitch;
    }
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

void CaptionValuePane::retranslate()
{
    for (size_t index = 0; index < m_rows.size(); ++index)
        m_captions[index]->setText(T(m_rows[index].caption));
}

void CaptionValuePane::showRecord(const QString &title, const QStringList &values, const QString &colour)
{
    m_title->setStyleSheet(RecoveryListView::textStyle(titlePixels, colour));
    m_title->setText(RecoveryListView::elided(title, titlePixels, m_title->width() - 20));
    m_title->setToolTip(plainToolTip(title));
    for (size_t index = 0; index < m_values.size() && index < size_t(values.size()); ++index) {
        QLabel *value = m_values[index];
        value->setStyleSheet(RecoveryListView::textStyle(valuePixels, colour));
        value->setText(RecoveryListView::elided(values[int(index)], valuePixels, value->width()));
        value->setToolTip(plainToolTip(values[int(index)]));
    }
}
