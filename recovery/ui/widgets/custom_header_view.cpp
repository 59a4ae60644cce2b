#include "recovery/ui/widgets/custom_header_view.h"

#include "recovery/ui/widgets/check_box_style.h"
#include "recovery/ui/widgets/my_label.h"

#include <QCheckBox>
#include <QPainter>

namespace {

constexpr int boxSide = 16;
constexpr int boxLeft = 20;
// A label's text starts after its left padding and keeps this much room on its right.
constexpr int textPadding = 10;
constexpr int textPaddingBesideBox = 39;

QFont headerFont()
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    return font;
}

} // namespace

CustomHeaderView::CustomHeaderView(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
{
    setAttribute(Qt::WA_StyledBackground);
}

CustomHeaderView::~CustomHeaderView()
{
    for (myLabel *label : m_labels)
        delete label;
}

void CustomHeaderView::setHeaderLabels(const QStringList &texts)
{
    if (texts.isEmpty())
        return;
    if (!m_labelsBuilt) {
        for (const QString &text : texts) {
            auto *label = new myLabel(this);
            label->setText(text);
            m_labels.push_back(label);
        }
        m_labels.front()->setDrawLeftLine(false);
        m_labelsBuilt = true;
    }
    m_texts = texts;
    viewport()->update();
}

void CustomHeaderView::addCheckBox(QObject *receiver)
{
    m_checkBox = new QCheckBox(this);
    m_checkBox->setFixedSize(boxSide, boxSide);
    m_checkBox->move(0, height() / 2);
    m_checkBox->raise();
    setCheckBoxStyle(m_checkBox, {}, {});
    m_checkBox->show();
    if (!m_labels.empty())
        m_labels.front()->setStyleSheet(m_labels.front()->styleSheet() +
                                        QStringLiteral("padding-left:%1px;").arg(textPaddingBesideBox));
    connect(m_checkBox, SIGNAL(clicked(bool)), receiver, SLOT(onCkBoxClicked(bool)));
}

void CustomHeaderView::setCheckState(Qt::CheckState state, int selected, int total, const QString &text)
{
    const QString first = QStringLiteral("%1 (%2/%3)").arg(text).arg(selected).arg(total);
    if (m_texts.isEmpty())
        m_texts << first;
    else
        m_texts[0] = first;
    if (m_checkBox)
        m_checkBox->setCheckState(state);
    viewport()->update();
}

void CustomHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->fillRect(rect, Qt::white);
    painter->setPen(headerLineColor);
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.left(), rect.y() + rect.height() - 1, rect.right(), rect.y() + rect.height() - 1);
    if (logicalIndex < 0 || logicalIndex >= static_cast<int>(m_labels.size()))
        return;
    const QString text = logicalIndex < m_texts.size() ? m_texts[logicalIndex] : QString();
    myLabel *label = m_labels[logicalIndex];
    const int padding = logicalIndex == 0 && m_checkBox ? textPaddingBesideBox : textPadding;
    label->setText(QFontMetrics(headerFont()).elidedText(text, Qt::ElideRight, rect.width() - padding - textPadding));
    // The whole text, in the language now shown, for a section too narrow for it.
    label->setToolTip(text);
    label->update();
    label->setGeometry(rect);
    if (logicalIndex == 0 && m_checkBox)
        m_checkBox->setGeometry(boxLeft, rect.height() / 2 - boxSide / 2, boxSide, boxSide);
}
