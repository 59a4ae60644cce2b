#include "uikit/commn_msg_box.h"

#include "common/language_manager.h"
#include "ui_commn_msg_box.h"
#include "uikit/link_opener.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

namespace {

CommnMsgBox::Variant programVariant;

QWidget *mainWindowIfAny()
{
    QWidget *window = findMainWindow();
    return window->windowType() == Qt::Desktop ? nullptr : window;
}

template <typename Widget>
void showTextOrHide(Widget *widget, const QString &text)
{
    widget->setText(text);
    widget->setHidden(text.isEmpty());
}

} // namespace

void CommnMsgBox::setVariant(const Variant &variant)
{
    programVariant = variant;
}

CommnMsgBox::CommnMsgBox(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::CommnMsgBox>())
{
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("dialog") + loadStyleSheet("message_box") + programVariant.styleSheet);
    setWindowTitle(QStringLiteral(" "));
    makeFrameless(this);
    m_ui->lblTitle->setText(T("提示"));
    m_ui->lblLink->hide();
    openLinksOf(m_ui->lblLink);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    if (QWidget *window = mainWindowIfAny())
        QApplication::alert(window);
}

CommnMsgBox::~CommnMsgBox() = default;

int CommnMsgBox::showMsg(const QString &text1, const QString &text2, const QString &btn1, const QString &btn2,
                         const QString &btn3)
{
    return CommnMsgBox(mainWindowIfAny()).execTexts(text1, text2, btn1, btn2, btn3);
}

int CommnMsgBox::showSuccessMsg(const QString &text1, const QString &text2, const QString &btn1, const QString &btn2,
                                const QString &btn3)
{
    CommnMsgBox box(mainWindowIfAny());
    setStyleProperty(box.m_ui->lblImg, "success", true);
    return box.execTexts(text1, text2, btn1, btn2, btn3);
}

int CommnMsgBox::showLinkMsg(const QString &text1, const QString &text2, const QString &btn1, const QString &linkText)
{
    CommnMsgBox box;
    box.m_ui->lblLink->setText(
        QStringLiteral(R"(<html><head/><body><p><a href="%1"><span style="font-size:12px; )"
                       R"(text-decoration:none; color:#3b9df7;">%2</span></a></p></body></html>)")
            .arg(missingComponentsUrl().toHtmlEscaped(), linkText.toHtmlEscaped()));
    box.m_ui->lblLink->show();
    return box.execTexts(text1, text2, btn1, {}, {});
}

QString CommnMsgBox::missingComponentsUrl()
{
    return LanguageManager::instance().url(QStringLiteral("MissingComponents"));
}

int CommnMsgBox::execTexts(const QString &text1, const QString &text2, const QString &btn1, const QString &btn2,
                           const QString &btn3)
{
    showTextOrHide(m_ui->lblTxt1, text1);
    showTextOrHide(m_ui->lblTxt2, text2);
    QPushButton *const buttons[] = {m_ui->btn1, m_ui->btn2, m_ui->btn3};
    const QString *const captions[] = {&btn1, &btn2, &btn3};
    for (int i = 0; i < 3; ++i) {
        const bool permanent = i + 1 == programVariant.permanentButton;
        // A box that no button could answer would leave only the title bar's close.
        showTextOrHide(buttons[i], permanent && captions[i]->isEmpty() ? T("确定") : *captions[i]);
        if (permanent)
            buttons[i]->show();
    }

    // Long captions widen the box and long texts make it taller.
    ensurePolished();
    const int fittingWidth = std::max(width(), minimumSizeHint().width());
    setFixedSize(fittingWidth, std::max(height(), heightForWidth(fittingWidth)));
    centerOnWidget(findMainWindow(), this);

    exec();
    if (parentWidget())
        parentWidget()->activateWindow();
    return m_result;
}

void CommnMsgBox::closeWith(int button)
{
    m_result = button;
    close();
}
