#include "recovery/ui/widgets/custom_header_view.h"

#include "recovery/ui/widgets/check_box_style.h"
#include "recovery/ui/widgets/my_label.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QPainter>
#include <QScrollBar>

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
    // The labels are widgets of their own: they move and change with the sections, never from a paint, which they
    // would otherwise set off again at once.
    connect(this, &QHeaderView::sectionResized, this, &CustomHeaderView::placeLabels);
    connect(this, &QHeaderView::sectionMoved, this, &CustomHeaderView::placeLabels);
    connect(this, &QHeaderView::sectionCountChanged, this, &CustomHeaderView::placeLabels);
    connect(this, &QHeaderView::geometriesChanged, this, &CustomHeaderView::placeLabels);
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
    placeLabels();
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
    placeLabels();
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
    placeLabels();
}

void CustomHeaderView::placeLabels()
{
    const QFontMetrics metrics(headerFont());
    const int height = viewport()->height();
    for (int index = 0; index < static_cast<int>(m_labels.size()); ++index) {
        const QRect rect(sectionViewportPosition(index), 0, sectionSize(index), height);
        const QString text = index < m_texts.size() ? m_texts[index] : QString();
        myLabel *label = m_labels[index];
        const int padding = index == 0 && m_checkBox ? textPaddingBesideBox : textPadding;
        // Each of these does nothing when it changes nothing.
        label->setText(metrics.elidedText(text, Qt::ElideRight, rect.width() - padding - textPadding));
        // The whole text, in the language now shown, for a section too narrow for it.
        label->setToolTip(text);
        label->setGeometry(rect);
        label->setVisible(!isSectionHidden(index));
        if (index == 0 && m_checkBox)
            m_checkBox->setGeometry(boxLeft, rect.height() / 2 - boxSide / 2, boxSide, boxSide);
    }
}

void CustomHeaderView::resizeEvent(QResizeEvent *event)
{
    QHeaderView::resizeEvent(event);
    placeLabels();
}

void CustomHeaderView::showEvent(QShowEvent *event)
{
    QHeaderView::showEvent(event);
    // A table scrolled sideways moves its header's sections without a signal of the header's own.
    if (auto *view = qobject_cast<QAbstractItemView *>(parentWidget()))
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CustomHeaderView::placeLabels,
                Qt::UniqueConnection);
    placeLabels();
}

void CustomHeaderView::paintSection(QPainter *painter, const QRect &rect, int) const
{
    painter->fillRect(rect, Qt::white);
    painter->setPen(headerLineColor);
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.left(), rect.y() + rect.height() - 1, rect.right(), rect.y() + rect.height() - 1);
}
