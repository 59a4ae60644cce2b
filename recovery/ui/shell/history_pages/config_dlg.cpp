#include "recovery/ui/shell/history_pages/config_dlg.h"

#include "common/app_log.h"
#include "common/paths.h"
#include "common/storage_layout.h"
#include "common/translate.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/shell/history_pages/history.h"
#include "recovery/ui/shell/history_pages/history_folder_deletion.h"
#include "ui_config_dlg.h"
#include "uikit/commn_msg_box.h"
#include "uikit/elided_label.h"
#include "uikit/file_dialog.h"
#include "uikit/windows.h"

#include <QTemporaryDir>

#include <filesystem>

namespace {

/// Every history root ends in a folder of this name, so that new scans never mix with the user's own files.
const QString rootFolderName = QStringLiteral("QELVO KTZ for iOS");

/// Three blanks on either side make the short button texts look centred in the wide buttons.
QString paddedButtonText(const char *source)
{
    return QStringLiteral("   %1   ").arg(T(source));
}

/// Whether `path` lies in `folder` or is it, also when a link leads there.
bool isInside(const std::string &path, const std::string &folder)
{
    const auto resolved = [](const std::string &each) {
        std::error_code error;
        const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::path(each), error);
        return normalizeDirPath(error ? each : real.string());
    };
    return resolved(path).starts_with(resolved(folder));
}

} // namespace

ConfigDlg::ConfigDlg(History *historyPage, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ConfigDlg>()), m_historyPage(historyPage)
{
    m_ui->setupUi(this);
    setUpDialog(this, {"dialog", "config_dlg"});

    const ScanHistoryStore &store = ScanHistoryStore::instance();
    const QString root = QString::fromStdString(store.topPath());
    m_ui->lblTitle->setText(T("设置"));
    m_ui->lblHistory->setText(T("扫描历史的存储位置"));
    m_ui->lblSuggest->setText(T("（建议选择剩余空间最大的分区）"));
    m_ui->edtPath->setText(root);
    m_ui->edtPath->setToolTip(plainToolTip(root));
    m_ui->btnOpenPath->setText(paddedButtonText(T_NOOP("修改")));
    m_ui->lblSizeTitle->setText(T("扫描历史的大小"));
    showHistorySize();
    m_ui->btnClean->setText(paddedButtonText(T_NOOP("清空")));
    // A backup whose measure ends while the dialog shows adds to the history's size.
    if (m_historyPage)
        connect(m_historyPage, &History::sizesChanged, this, &ConfigDlg::showHistorySize);
}

void ConfigDlg::showHistorySize()
{
    m_ui->lblSize->setText(QString::fromStdString(ScanHistoryStore::instance().totalSizeText()));
}

ConfigDlg::~ConfigDlg() = default;

void ConfigDlg::showMessage(const QString &text)
{
    CommnMsgBox::showMsg(text, {}, T("确定"));
}

ConfigDlg::Refusal ConfigDlg::prepareRoot(const std::string &path, const std::vector<std::string> &scanFolders)
{
    if (QString::fromStdString(path).size() > maxRootLength)
        return Refusal::TooLong;

    // A root inside a scan's folder would be deleted together with that scan.
    for (const std::string &folder : scanFolders) {
        if (isInside(path, folder))
            return Refusal::CannotCreate;
    }
    if (!createParentDirectories(normalizeDirPath(path)))
        return Refusal::CannotCreate;

    // A fresh name, so that the probe never touches a folder of the user's.
    const QTemporaryDir probe(QString::fromStdString(normalizeDirPath(path)) + "_test_XXXXXX");
    return probe.isValid() ? Refusal::None : Refusal::CannotWrite;
}

void ConfigDlg::on_btnOpenPath_clicked()
{
    if (m_scanState == Scanning) {
        showMessage(T("正在扫描分析或浏览微信数据时，无法更改扫描历史的存储位置。\n请返回首页后重试。"));
        return;
    }
    QString chosen = FileDialog::existingDirectory(this, T("选择扫描历史的存储位置"), m_ui->edtPath->text());
    if (chosen.isEmpty())
        return;
    if (!chosen.contains(rootFolderName))
        chosen += "/" + rootFolderName + "/";

    const std::string path = chosen.toStdString();
    const ScanHistoryStore &history = ScanHistoryStore::instance();
    std::vector<std::string> scanFolders;
    for (int index = 0; index < history.totalCount(); ++index) {
        if (std::string folder = ScanHistoryStore::historyFolderOf(history.record(index)); !folder.empty())
            scanFolders.push_back(std::move(folder));
    }
    // The disk is asked off the window's thread: one that hangs leaves the window painting.
    const std::string root = normalizeDirPath(path);
    Refusal refusal = Refusal::None;
    runWhileWaiting([&] {
        refusal = prepareRoot(path, scanFolders);
        if (refusal == Refusal::None)
            setStorageRoot(root);
    });
    switch (refusal) {
    case Refusal::None: break;
    case Refusal::TooLong: showMessage(T("您选择的存储位置路径太长，请限制在150个字符以内。")); return;
    case Refusal::CannotCreate: showMessage(T("您选择的存储目录无法创建，请重新选择位置。")); return;
    case Refusal::CannotWrite: showMessage(T("您选择的存储目录无法写入，请重新选择位置。")); return;
    }

    ScanHistoryStore &store = ScanHistoryStore::instance();
    store.setMadeTopPath(root);
    store.save();
    m_ui->edtPath->setText(QString::fromStdString(root));
    m_ui->edtPath->setToolTip(plainToolTip(m_ui->edtPath->text()));
}

void ConfigDlg::on_btnClean_clicked()
{
    const bool busy = m_scanState == Scanning || m_scanState == Analysing || m_scanState == Browsing;
    if (busy) {
        showMessage(T("正在扫描分析或浏览微信数据时，无法进行清空操作。\n请返回首页后重试。"));
        m_ui->edtPath->deselect();
        return;
    }
    // While the question shows, a finished backup can be listed: the user agrees to delete the scans listed when asked.
    ScanHistoryStore &store = ScanHistoryStore::instance();
    std::vector<ScanHistoryRecord> records;
    for (int index = 0; index < store.totalCount(); ++index)
        records.push_back(store.record(index));
    const int answer =
        CommnMsgBox::showMsg(T("清空扫描历史后，部分已丢失的数据可能无法再次恢复，\n请确保重要数据已经恢复。\n\n"
                               "确定要删除所有扫描历史的文件？"),
                             {}, T("确定"), T("取消"));
    m_ui->edtPath->deselect();
    if (answer != 1)
        return;

    const ScanHistoryRecord everything{.FullPath = "fake-phone-uuid-for-delete-all-xxxxxxxxx/",
                                       .DeviceFamily = "device",
                                       .ProductVersion = "ver",
                                       .TotalFileSize = std::to_string(store.totalSize())};
    // The confirmed clearing is reported before it happens.
    trackDeleteHistory(1, true, "", everything);
    // The worker deletes the files; the store then forgets the scans whose folders are gone. A backup listed
    // meanwhile was not among those the user agreed to delete.
    const std::vector<ScanHistoryRecord> kept = deleteHistoryFoldersWhileWaiting(records);
    store.forgetRecords(records, kept);
    const bool cleared = kept.empty();
    if (m_historyPage)
        m_historyPage->refill();

    showHistorySize();
    m_ui->btnClean->setEnabled(store.totalCount() > 0);
    if (!cleared) {
        logError("%d scans kept their folders after clearing the history", store.totalCount());
        showMessage(T("无法删除这次扫描的文件夹，请关闭正在使用其中文件的程序后重试。"));
    }
}
