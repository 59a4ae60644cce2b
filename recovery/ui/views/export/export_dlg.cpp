#include "recovery/ui/views/export/export_dlg.h"

#include "common/export_names.h"
#include "common/texts.h"
#include "common/translate.h"
#include "platform/folders.h"
#include "uikit/elided_label.h"
#include "uikit/link_opener.h"
#include "uikit/shadow_window.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QSize progressSize(360, 138);
constexpr QSize resultSize(440, 321);
constexpr int folderLinkWidth = 180;

std::function<void(const QUrl &)> &folderOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { openLink(url); };
    return opener;
}

QLabel *label(const QString &name, QWidget *parent)
{
    auto *made = new QLabel(parent);
    made->setObjectName(name);
    made->setTextFormat(Qt::PlainText);
    made->setAlignment(Qt::AlignCenter);
    return made;
}

QHBoxLayout *centred(QWidget *first, QWidget *second = nullptr)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(first);
    if (second)
        row->addWidget(second);
    row->addStretch();
    return row;
}

} // namespace

ExportDlg::ExportDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ExportDlg"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    outer->addWidget(m_pages);
    buildProgressPage();
    buildResultPage();
    m_pages->setCurrentIndex(1);
    setUpDialog(this, {QStringLiteral("dialog"), QStringLiteral("export_dlg")});
    setFixedSize(resultSize);
}

void ExportDlg::buildProgressPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("export_2"));
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);
    m_caption = label(QStringLiteral("lblTxt"), page);
    m_bar = new QProgressBar(page);
    m_bar->setObjectName(QStringLiteral("progBarScan"));
    m_bar->setFixedSize(300, 10);
    m_bar->setTextVisible(false);
    m_bar->setValue(0);
    layout->addStretch();
    layout->addWidget(m_caption);
    layout->addLayout(centred(m_bar));
    layout->addStretch();
    m_pages->addWidget(page);
}

void ExportDlg::buildResultPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("finished"));
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(5);
    layout->setContentsMargins(0, 0, 0, 30);

    auto *titleBar = new QWidget(page);
    titleBar->setObjectName(QStringLiteral("widget"));
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(5, 0, 0, 0);
    auto *icon = new QLabel(titleBar);
    icon->setObjectName(QStringLiteral("lblIcon"));
    auto *title = new QLabel(T("Lumeno").replace('\n', ' '), titleBar);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setTextFormat(Qt::PlainText);
    auto *close = new QPushButton(titleBar);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setFocusPolicy(Qt::NoFocus);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(close);

    m_image = new QLabel(page);
    m_image->setObjectName(QStringLiteral("lblImg"));
    m_image->setFixedSize(100, 100);
    m_okText = label(QStringLiteral("lblTxt_2"), page);
    m_failText = label(QStringLiteral("lblTxt1"), page);
    m_details = new QPushButton(T("详情"), page);
    m_details->setObjectName(QStringLiteral("btnDetails"));
    m_details->setFocusPolicy(Qt::NoFocus);
    m_details->setFlat(true);
    m_folderText = new QLabel(page);
    m_folderText->setObjectName(QStringLiteral("lblTxt2"));
    m_folderText->setTextFormat(Qt::RichText);
    m_folderText->setAlignment(Qt::AlignCenter);
    m_folderText->setWordWrap(true);
    auto *ok = new QPushButton(T("确定"), page);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setFocusPolicy(Qt::NoFocus);

    layout->addWidget(titleBar);
    layout->addStretch();
    layout->addLayout(centred(m_image));
    layout->addStretch();
    layout->addWidget(m_okText);
    layout->addLayout(centred(m_failText, m_details));
    layout->addWidget(m_folderText);
    layout->addStretch();
    layout->addLayout(centred(ok));
    m_pages->addWidget(page);

    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    connect(m_details, &QPushButton::clicked, this, &ExportDlg::on_btnDetails_clicked);
    connect(m_folderText, &QLabel::linkActivated, this, &ExportDlg::onLabelClicked);
    m_details->hide();
}

void ExportDlg::setMaximum(int maximum)
{
    m_bar->setMaximum(maximum);
}

void ExportDlg::setCategory(const QString &categoryName)
{
    m_caption->setText(T("正在恢复%1会话，请耐心等待...").arg(categoryName));
}

void ExportDlg::showProgress()
{
    m_pages->setCurrentIndex(0);
    // The export runs while events are processed: the overlay keeps the window beneath from taking clicks meanwhile.
    installEventFilter(ShadowWindow::instance());
    setModal(false);
    setFixedSize(progressSize);
    show();
}

void ExportDlg::SetProgressValue(int value)
{
    m_bar->setValue(value);
    m_bar->update();
}

QString failureText(int failed, int notTried)
{
    QString text = T("%1 项数据恢复失败!").arg(failed);
    if (notTried > 0)
        text += u'\n' + T("已取消，另有 %1 项数据未恢复。").arg(notTried);
    return text;
}

void ExportDlg::showResult(const QString &folder, int okCount, int failCount, const QString &failLog, int notTried)
{
    // A visible dialog does not become modal, so the progress page goes before the result page runs.
    hide();
    setModal(true);
    setFixedSize(resultSize);
    const bool failed = failCount != 0;
    if (failed && !failLog.isEmpty())
        saveFailLog(failLog);
    m_failText->setVisible(failed);
    m_details->setVisible(failed);
    setStyleProperty(m_image, "failed", failed);
    m_okText->setText(T("%1 项数据恢复成功!").arg(okCount));
    m_failText->setText(failureText(failCount, notTried));

    m_savedFolder = QDir::toNativeSeparators(folder);
    const QString shown = m_folderText->fontMetrics().elidedText(m_savedFolder, Qt::ElideRight, folderLinkWidth);
    m_folderText->setText(QStringLiteral("<p><span style=\"color:#2e2e2e;\">%1</span><a href=\"h\"><span "
                                         "style=\"font-size:12px; text-decoration:none; color:#269af3;\">%2</span>"
                                         "</a></p>")
                              .arg(T("恢复的数据被保存在：").toHtmlEscaped(), shown.toHtmlEscaped()));
    m_folderText->setToolTip(plainToolTip(m_savedFolder));
    m_pages->setCurrentIndex(1);
    if (QWidget *mainWindow = findMainWindow())
        QApplication::alert(mainWindow, 0);
}

void ExportDlg::saveFailLog(const QString &failLog)
{
    m_logFolder = toQString(userLogFolder());
    QDir().mkpath(m_logFolder);
    QFile file(uniqueFilePath(m_logFolder + T("恢复失败") + QStringLiteral("log.txt")));
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.write(failLog.toUtf8());
}

void ExportDlg::setFolderOpener(std::function<void(const QUrl &)> opener)
{
    folderOpener() = std::move(opener);
}

void ExportDlg::onLabelClicked(const QString &)
{
    folderOpener()(QUrl::fromLocalFile(QDir(m_savedFolder).absolutePath()));
}

void ExportDlg::on_btnDetails_clicked()
{
    const QString folder = m_logFolder.isEmpty() ? toQString(userLogFolder()) : m_logFolder;
    folderOpener()(QUrl::fromLocalFile(QDir(folder).absolutePath()));
}

void ExportDlg::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void ExportDlg::closeEvent(QCloseEvent *event)
{
    if (m_pages->currentIndex() == 0) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ExportDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The frameless dialog paints its new page at its new size at once. Events are not processed here: the size is
    // fixed while the result page is shown, and a click handled then could close it before it runs.
    update();
}
