#include "feedback/message_box.h"

#include "uikit/pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace {

constexpr int titleHeight = 30;
constexpr int narrowTextWidth = 339;
constexpr int wideTextWidth = 1355;

constexpr const char *blueStyle =
    "QPushButton{color:rgb(255,255,255);background-color:rgb(51,146,255);border-style:none;}"
    "QPushButton:hover{background-color:rgb(41,136,245)}QPushButton:pressed{background-color:rgb(31,126,235)}";
constexpr const char *whiteStyle =
    "QPushButton{color:rgb(0,0,0);background-color:rgb(255,255,255);border-style:none;"
    "border:1px solid rgb(191,199,208);}QPushButton:hover{background-color:rgb(245,245,245)}"
    "QPushButton:pressed{background-color:rgb(235,235,235)}";
constexpr const char *outlineStyle =
    "QPushButton{color:rgb(255,255,255);border:1px solid rgb(191,199,208);font:12px;color:rgb(191,199,208);}"
    "QPushButton:hover{border:1px solid rgb(51,146,255);font:12px;color:rgb(51,146,255);}"
    "QPushButton:pressed{border:1px solid rgb(19,110,215);font:12px;color:rgb(19,110,215);}";
constexpr const char *closeStyle =
    "QPushButton{border: none;}:!hover{border-image: url(:/res/btn/icon_out_window_normal.png)}"
    "QPushButton:hover{border: none; border-image: url(:/res/btn/icon_out_window_hover.png)}"
    "QPushButton:pressed{border: none; border-image: url(:/res/btn/icon_out_window_click.png)}";

struct ButtonRow {
    int bit;
    const char *text;
    const char *style;
    /// Exit ends the box on a click, the others as soon as the mouse is released.
    bool onClick;
};

// From left to right.
constexpr ButtonRow buttonRows[] = {
    {CMessageBox::Cancel, QT_TRANSLATE_NOOP("CMessageBox", "Cancel"), whiteStyle, false},
    {CMessageBox::No, QT_TRANSLATE_NOOP("CMessageBox", "No"), whiteStyle, false},
    {CMessageBox::Logout, QT_TRANSLATE_NOOP("CMessageBox", "Logout"), blueStyle, false},
    {CMessageBox::Ok, QT_TRANSLATE_NOOP("CMessageBox", "OK"), blueStyle, false},
    {CMessageBox::Retry, QT_TRANSLATE_NOOP("CMessageBox", "Retry"), blueStyle, false},
    {CMessageBox::Exit, QT_TRANSLATE_NOOP("CMessageBox", "Exit"), blueStyle, true},
    {CMessageBox::Yes, QT_TRANSLATE_NOOP("CMessageBox", "Yes"), blueStyle, false},
};

constexpr const char *iconPaths[] = {
    ":/res/WidgetDlg/icon_information.png",
    ":/res/WidgetDlg/icon_caveat.png",
    ":/res/WidgetDlg/icon_error.png",
    ":/res/WidgetDlg/icon_doubt.png",
};

} // namespace

CMessageBox::CMessageBox(QWidget *parent, int iconType, int buttons, const QString &caption, const QString &text)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_iconType(iconType),
      m_buttons(buttons),
      m_caption(caption),
      m_text(text),
      m_font("Tahoma"),
      m_iconLabel(new QLabel(this)),
      m_textLabel(new QLabel(this)),
      m_titleRow(new QHBoxLayout),
      m_buttonRow(new QHBoxLayout)
{
    setObjectName("messageBox");
    // Every empty spot of the box drags it.
    setProperty("canMove", true);
    m_font.setPixelSize(12);

    auto *logo = new QLabel(this);
    logo->setObjectName("logoLabel");
    logo->setFixedSize(111, 16);
    logo->setPixmap(loadPicture(":/WxRes/Logo/main_logo.png"));
    logo->setScaledContents(true);
    auto *title = new QLabel(tr("FeedBack"), this);
    title->setStyleSheet("QLabel{color:rgb(255,255,255)}");
    title->hide();
    auto *close = new QPushButton(this);
    close->setObjectName("closeButton");
    close->setFixedSize(28, 28);
    close->setStyleSheet(closeStyle);
    connect(close, &QPushButton::released, this, [this] { end(TitleClose); });
    m_titleRow->setContentsMargins(0, 1, 1, 1);
    m_titleRow->addSpacing(10);
    m_titleRow->addWidget(logo);
    m_titleRow->addSpacing(5);
    m_titleRow->addWidget(title);
    m_titleRow->addStretch();
    m_titleRow->addWidget(close);

    m_iconLabel->setObjectName("iconLabel");
    m_textLabel->setObjectName("textLabel");
    m_textLabel->setWordWrap(true);
    m_textLabel->setTextFormat(Qt::PlainText);

    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->addStretch();
    for (const ButtonRow &row : buttonRows) {
        auto *button = new QPushButton(tr(row.text), this);
        button->setObjectName(QStringLiteral("button%1").arg(row.text));
        button->setFixedSize(80, 30);
        button->setFont(m_font);
        button->setStyleSheet(row.style);
        button->setFocusPolicy(Qt::NoFocus);
        if (row.bit == Cancel)
            connect(button, &QPushButton::released, this, &CMessageBox::SltCancelBtn);
        else if (row.onClick)
            connect(button, &QPushButton::clicked, this, [this, bit = row.bit] { end(bit); });
        else
            connect(button, &QPushButton::released, this, [this, bit = row.bit] { end(bit); });
        m_buttonRow->addWidget(button);
        if (&row != &buttonRows[std::size(buttonRows) - 1])
            m_buttonRow->addSpacing(5);
        m_buttonWidgets.emplace_back(row.bit, button);
    }
    m_buttonRow->addStretch();
    m_textLabel->setFont(m_font);
    m_font.setPixelSize(14);
    m_textLabel->setFont(m_font);

    if (!text.isEmpty())
        layOut();
    applyButtonsAndIcon();
    resize(450, 202);
}

void CMessageBox::setIconType(int type)
{
    m_iconType = type;
    applyButtonsAndIcon();
}

void CMessageBox::setText(const QString &text)
{
    m_text = text;
    m_textLabel->setText(text);
    if (!m_laidOut)
        layOut();
}

void CMessageBox::setButtons(int buttons)
{
    m_buttons = buttons;
    for (const auto &[bit, button] : m_buttonWidgets) {
        if (buttons & bit)
            button->show();
    }
}

int CMessageBox::textPixelWidth(const QFont &font, const QString &text)
{
    // Whole pixels that hold the text: a width rounded down makes a word-wrapped label break its last word.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

void CMessageBox::layOut()
{
    m_textLabel->setText(m_text);
    const int width = textPixelWidth(m_font, m_text);
    auto *content = new QHBoxLayout;
    content->setSpacing(0);
    if (width <= narrowTextWidth) {
        m_textLabel->setFixedWidth(width);
        m_textLabel->setAlignment(Qt::AlignVCenter);
        content->setContentsMargins(0, 0, 0, 0);
        content->addStretch();
        content->addWidget(m_iconLabel);
        content->addSpacing(15);
        content->addWidget(m_textLabel);
        content->addStretch();
    } else {
        m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        content->setContentsMargins(30, 0, 30, 0);
        content->addWidget(m_iconLabel);
        content->addSpacing(15);
        content->addWidget(m_textLabel);
        content->addStretch();
        if (width > wideTextWidth) {
            const int extra = (width - wideTextWidth - 1) / 4;
            setFixedWidth(460 + extra);
            m_textLabel->setFixedWidth(narrowTextWidth + 10 + extra);
        } else {
            m_textLabel->setFixedWidth(narrowTextWidth);
        }
    }
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_titleRow);
    column->addStretch();
    column->addLayout(content);
    column->addStretch();
    column->addLayout(m_buttonRow);
    column->addSpacing(20);
    m_laidOut = true;
}

void CMessageBox::applyButtonsAndIcon()
{
    for (const auto &[bit, button] : m_buttonWidgets) {
        button->setVisible(m_buttons & bit);
        if (bit == Cancel && (m_buttons & Logout))
            button->setStyleSheet(outlineStyle);
    }
    const bool known = m_iconType >= 1 && m_iconType <= static_cast<int>(std::size(iconPaths));
    const QPixmap icon = known ? loadPicture(iconPaths[m_iconType - 1]) : QPixmap();
    m_iconLabel->setPixmap(icon);
    m_iconLabel->setFixedSize(logicalSize(icon));
}

void CMessageBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(0, 0, w, titleHeight, QColor(51, 146, 255));
    painter.fillRect(0, titleHeight, w, h - titleHeight, Qt::white);
    painter.setPen(QColor(155, 160, 167));
    painter.drawLine(0, titleHeight, 0, h);
    painter.drawLine(0, h - 1, w, h - 1);
    painter.drawLine(w - 1, titleHeight, w - 1, h);
}

void CMessageBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void CMessageBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click never maximises the box.
    event->accept();
    showNormal();
}

void CMessageBox::SltCancelBtn()
{
    for (const auto &[bit, button] : m_buttonWidgets) {
        if (bit == Cancel && button->rect().contains(button->mapFromGlobal(QCursor::pos())))
            end(Cancel);
    }
}

void CMessageBox::end(int result)
{
    done(result);
}
