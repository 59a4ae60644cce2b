#include "survey/prompt.h"

#include "common/translate.h"
#include "survey/skin_manager.h"
#include "ui_prompt.h"
#include "uikit/pictures.h"

#include <QMouseEvent>

namespace {

int scaled(int size)
{
    return static_cast<int>(size * SkinManager::instance().scale());
}

} // namespace

Prompt::Prompt(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::PromptDlg>())
{
    m_ui->setupUi(this);
    initWindow();
    initSize();
    initStyle();
    connect(m_ui->ExitBtn, &QPushButton::clicked, this, &Prompt::SltClose);
}

Prompt::~Prompt() = default;

void Prompt::initWindow()
{
    setWindowFlag(Qt::FramelessWindowHint);
    m_ui->titleWidget->installEventFilter(this);
    m_ui->titleLabel->setText(T("QELVO Fardel 卸载向导"));
    m_ui->TextLabel->setText(T("您选择的附件过大，请减少需要上传的文件数量或使用最佳压缩比后再试，附件最大支持20MB。"));
    m_ui->okButton->setText(T("确定"));
    m_ui->TextLabel->setWordWrap(true);
    m_ui->TextLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void Prompt::initSize()
{
    setFixedSize(scaled(458), scaled(260));
    m_ui->titleWidget->setFixedHeight(scaled(40));
    m_ui->ExitBtn->setFixedSize(scaled(40), scaled(40));
    m_ui->stackedWidget->setFixedHeight(scaled(120));
    m_ui->TextLabel->setFixedWidth(scaled(300));
    m_ui->okButton->setFixedSize(scaled(90), scaled(30));
}

void Prompt::initStyle()
{
    const SkinManager &skin = SkinManager::instance();
    m_ui->titleWidget->setStyleSheet(SkinManager::titleBarStyle());
    m_ui->titleWidget->setFont(skin.font(12, true));
    m_ui->ExitBtn->setStyleSheet(SkinManager::closeButtonStyle());
    m_ui->stackedWidget->setStyleSheet(SkinManager::contentStyle());
    m_ui->picLabel->setPixmap(loadPicture(":/Uninstall/Resources/img/iconcaveat.png"));
    m_ui->TextLabel->setStyleSheet(SkinManager::messageLabelStyle());
    m_ui->TextLabel->setFont(skin.font(12, false));
    m_ui->okButton->setStyleSheet(SkinManager::primaryButtonStyle());
    m_ui->okButton->setFont(skin.font(14, false));
}

void Prompt::setTexts(const QMap<int, QString> &texts)
{
    m_ui->titleLabel->setText(texts.value(1));
    m_ui->TextLabel->setText(texts.value(20));
    m_ui->okButton->setText(texts.value(21));
}

void Prompt::centerIn(const QRect &area)
{
    move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
}

void Prompt::SltClose()
{
    close();
}

bool Prompt::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_ui->titleWidget)
        return QDialog::eventFilter(watched, event);
    // Cast only once the type says that it is a mouse event.
    const auto mouse = [event] { return static_cast<QMouseEvent *>(event); };
    switch (event->type()) {
    case QEvent::MouseButtonRelease: m_dragging = false; return true;
    case QEvent::MouseButtonPress:
        if (mouse()->buttons() == Qt::LeftButton) {
            m_dragging = true;
            dragOffset = mouse()->globalPos() - frameGeometry().topLeft();
        }
        return true;
    case QEvent::MouseMove:
        if (m_dragging && mouse()->buttons() == Qt::LeftButton)
            move(mouse()->globalPos() - dragOffset);
        return true;
    default: return QDialog::eventFilter(watched, event);
    }
}
