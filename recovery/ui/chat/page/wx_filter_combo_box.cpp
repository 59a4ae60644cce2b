#include "recovery/ui/chat/page/wx_filter_combo_box.h"

#include <QListView>

namespace {

const QString openStyle =
    QStringLiteral("QComboBox QAbstractItemView{ height:30px; outline: 0px;border:1px solid rgb(205, 207, 209); }"
                   "QComboBox QAbstractItemView::item{height:30px;font: 12px \"Microsoft YaHei\"; "
                   "color:rgb(43,43,43);background-color:white;border:none;}"
                   "QComboBox QAbstractItemView::item:hover{height:30px; font: 12px \"Microsoft YaHei\";"
                   "color:rgb(38,154,243);background-color:rgb(227,242,252);border:none;height:30px;}"
                   "QComboBox{background-color:white;border:1px solid rgb(197,200,201);font: 12px \"Microsoft YaHei\";"
                   "color:rgb(46,46,46);border-radius:3px;}"
                   "QComboBox:hover{font: 12px \"Microsoft YaHei\";color:rgb(46,46,46);border-radius:3px;"
                   "background-color:rgb(245,249,250);border:1px solid rgb(187,190,191);}"
                   "QComboBox:pressed{font: 12px \"Microsoft YaHei\";color:rgb(46,46,46);border-radius:3px;"
                   "background-color:rgb(240,244,245);border:1px solid rgb(178,182,184);}"
                   "QComboBox::drop-down {border:none;width:25px}"
                   "QComboBox::down-arrow {image: url(:/Res/UI/WeChat/icon_ddb_arrow.png);}"
                   "QComboBox::down-arrow:hover {image: url(:/Res/UI/WeChat/icon_ddb_arrow.png);}"
                   "QComboBox::down-arrow:pressed {border-image: url(:/Res/UI/WeChat/icon_ddb_arrow.png);}");

const QString closedStyle =
    QStringLiteral("QComboBox{background-color:white;border:1px solid rgb(197,200,201);font: 12px \"Microsoft YaHei\";"
                   "color:rgb(46,46,46);border-radius:3px;}"
                   "QComboBox::down-arrow {image: url(:/Res/UI/WeChat/icon_ddb_arrow.png);}"
                   "QComboBox::drop-down {border:none;width:25px}");

constexpr double characterShare = 0.85;
constexpr double popupPadding = 5.0;

} // namespace

WxFilterComboBox::WxFilterComboBox(QWidget *parent) : QComboBox(parent)
{
    setView(new QListView);
    view()->parentWidget()->setWindowFlag(Qt::NoDropShadowWindowHint);
    setStyleSheet(openStyle);
}

void WxFilterComboBox::fitWidth()
{
    int longest = 0;
    for (int index = 0; index < count(); ++index)
        longest = std::max(longest, static_cast<int>(itemText(index).size()));
    const double width = std::max(longest * m_characterWidth * characterShare, double(m_minPopupWidth)) + popupPadding;
    view()->setFixedWidth(static_cast<int>(width));
    view()->update();
}

void WxFilterComboBox::showPopup()
{
    setStyleSheet(openStyle);
    m_closed = false;
    QComboBox::showPopup();
}

void WxFilterComboBox::hidePopup()
{
    QComboBox::hidePopup();
    setStyleSheet(closedStyle);
    m_closed = true;
}

void WxFilterComboBox::enterEvent(QEvent *event)
{
    QComboBox::enterEvent(event);
    if (m_closed) {
        setStyleSheet(openStyle);
        m_closed = false;
    }
}
