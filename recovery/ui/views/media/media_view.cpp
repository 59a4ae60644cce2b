#include "recovery/ui/views/media/media_view.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/ui/views/export/export_file.h"
#include "recovery/ui/views/export/export_runner.h"
#include "recovery/ui/views/media/waterfall_item_widget.h"
#include "recovery/ui/views/media/waterfall_list.h"
#include "recovery/ui/views/media/waterfall_model.h"
#include "recovery/ui/views/recovery_wdg_base.h"
#include "recovery/ui/widgets/check_box_style.h"
#include "uikit/windows.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

constexpr int noticeMilliseconds = 3000;
constexpr int bannerHeight = 30;
constexpr int bannerTop = 5;
constexpr int bannerRoom = 70;
constexpr int selectedPadding = 8;

int textWidth(const QString &text)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    return QFontMetrics(font).horizontalAdvance(text);
}

} // namespace

MediaView::MediaView(QWidget *parent, const Kind &kind) : QWidget(parent), m_kind(kind)
{
    qRegisterMetaType<Recovery>("Recovery");
    buildForm();
    hide();
    connect(m_selectAll, &QCheckBox::clicked, this, &MediaView::ckChecked);
    connect(m_exportButton, &QPushButton::clicked, this, &MediaView::on_btnExport_clicked);
    connect(&m_noticeTimer, &QTimer::timeout, this, &MediaView::onTimer);
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

MediaView::~MediaView()
{
    // The banner lives on the main window, which may outlast the page.
    delete m_banner;
}

void MediaView::buildForm()
{
    setObjectName(QString::fromLatin1(m_kind.pageName));
    resize(800, 668);
    setMinimumSize(780, 668);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(10);
    layout->setContentsMargins(0, 10, 0, 0);

    auto *bar = new QHBoxLayout;
    bar->setObjectName(QStringLiteral("horizontalLayout"));
    bar->setContentsMargins(14, 0, 20, 0);
    m_scanTip = new QLabel(this);
    m_scanTip->setObjectName(QStringLiteral("lblScan"));
    m_scanTip->setStyleSheet(
        QStringLiteral("color: rgb(38, 154, 243); font: 12px \"Microsoft YaHei\"; padding-left:5px;"));
    m_scanButton = new QPushButton(this);
    m_scanButton->setObjectName(QStringLiteral("btnScan"));
    m_scanButton->setFocusPolicy(Qt::NoFocus);
    m_exportButton = RecoveryWdgBase::makeExportButton(this);
    bar->addWidget(m_scanTip);
    bar->addWidget(m_scanButton);
    bar->addStretch();
    bar->addWidget(m_exportButton);
    layout->addLayout(bar);
    setScanTipVisible(false);

    auto *selectRow = new QWidget(this);
    selectRow->setObjectName(QStringLiteral("selectAll"));
    selectRow->setMinimumHeight(40);
    selectRow->setAttribute(Qt::WA_StyledBackground);
    selectRow->setStyleSheet(QStringLiteral(
        "#selectAll{border:none; border-top:1px solid rgb(215, 218, 219); border-bottom:1px solid rgb(215, 218, 219);}"));
    auto *selectLayout = new QHBoxLayout(selectRow);
    selectLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    selectLayout->setSpacing(0);
    selectLayout->setContentsMargins(20, 0, 0, 0);
    m_selectAll = new QCheckBox(selectRow);
    m_selectAll->setObjectName(QStringLiteral("ckBoxSlctAll"));
    m_selectAll->setMinimumHeight(40);
    m_selectAll->setFocusPolicy(Qt::NoFocus);
    m_selectAll->setTristate(true);
    setCheckBoxStyle(m_selectAll, {}, {});
    m_selected = new QLabel(selectRow);
    m_selected->setObjectName(QStringLiteral("lblSelected"));
    m_selected->setStyleSheet(
        QStringLiteral("color: rgb(43, 43, 43); font: 12px \"Microsoft YaHei\"; padding-left:2px;"));
    selectLayout->addWidget(m_selectAll);
    selectLayout->addWidget(m_selected);
    selectLayout->addStretch();
    layout->addWidget(selectRow);

    m_list = new WaterfallList(this);
    m_list->setObjectName(QString::fromLatin1(m_kind.listName));
    m_list->setMinimumWidth(800);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setStyleSheet(
        QStringLiteral("QListWidget{border:none; background:transparent; outline:none;}"
                       "QListWidget::item:hover, QListWidget::item:selected{background:transparent;}"));
    m_list->setOwner(this);
    layout->addWidget(m_list, 1);
}

void MediaView::retranslate()
{
    m_selectAll->setText(T("全选"));
    m_exportButton->setText(T("恢复"));
    m_scanButton->setText(T("查看"));
    if (m_banner) {
        m_bannerText->setText(T(m_kind.notice));
        placeBanner();
    }
}

void MediaView::setReader(std::shared_ptr<QryPhonePhotoVideos> reader)
{
    const int count = reader ? (m_kind.photos ? reader->photoCount : reader->videoCount) : 0;
    const auto take = [this, reader] {
        m_reader = reader;
        m_loaded = true;
    };
    if (thread() == QThread::currentThread())
        take();
    else
        QMetaObject::invokeMethod(this, take, Qt::BlockingQueuedConnection);
    emit loadingFinished(m_kind.category, count);
}

int MediaView::mediaCount() const
{
    return m_reader ? (m_kind.photos ? m_reader->photoCount : m_reader->videoCount) : 0;
}

void MediaView::showView()
{
    if (!m_kind.photos)
        setScanTipVisible(false);
    if (m_filled || !m_reader) {
        show();
        return;
    }
    m_filled = true;
    RecoveryWdgBase::setExportEnabled(m_exportButton, false);
    m_totalCount = mediaCount();
    showCounts();
    show();
    m_list->setData(m_reader, m_kind.photos);
    update();
}

void MediaView::showCounts()
{
    m_selectAll->setCheckState(RecoveryWdgBase::selectionState(m_selectedCount, m_totalCount));
    const QString counts = QStringLiteral("(%1/%2)").arg(m_selectedCount).arg(m_totalCount);
    m_selected->setText(counts);
    // The style sheet's font is not the one the label measures its text with.
    m_selected->setMinimumWidth(textWidth(counts) + selectedPadding);
    RecoveryWdgBase::setExportEnabled(m_exportButton, m_selectedCount != 0);
}

void MediaView::updateCheckCount(int delta)
{
    m_selectedCount += delta;
    showCounts();
}

void MediaView::ckChecked(bool)
{
    WaterfallModel *model = m_list->waterfallModel();
    if (!m_reader || !model)
        return;
    const int iCloud = model->iCloudCount();
    // Reaching every item is impossible with iCloud items, so a box that shows some ticked clears them all.
    const bool allTicked = m_selectedCount != 0 && (m_selectedCount == m_totalCount || iCloud > 0);
    const bool checked = !allTicked && m_totalCount - iCloud > 0;
    if (!allTicked && iCloud > 0)
        showICloudNotice();
    for (WaterfallRow &row : model->rows()) {
        if (row.widget) {
            row.widget->setChecked(checked);
            continue;
        }
        for (const int index : row.indexes) {
            WaterfallRowItemInfo &record = model->item(index);
            if (record.kind == WaterfallRowItemInfo::Header)
                record.setCheckedCount(checked ? record.groupTotal - record.groupICloud : 0);
            else if (!record.iCloud)
                record.checkCount = checked ? 1 : 0;
        }
    }
    m_selectedCount = checked ? m_totalCount - iCloud : 0;
    showCounts();
}

void MediaView::placeBanner()
{
    QWidget *host = m_banner->parentWidget();
    const int width = textWidth(m_bannerText->text()) + bannerRoom;
    m_banner->setFixedWidth(width);
    m_banner->setGeometry((host->width() - width) / 2, bannerTop, width, bannerHeight);
}

void MediaView::showICloudNotice()
{
    if (!m_banner) {
        // Without a main window the banner lies over the page's own window.
        QWidget *host = findMainWindow();
        if (host->windowType() == Qt::Desktop)
            host = window();
        m_banner = new QWidget(host);
        m_banner->setObjectName(QString::fromLatin1(m_kind.bannerName));
        m_banner->setAttribute(Qt::WA_StyledBackground);
        m_banner->setStyleSheet(
            QStringLiteral(
                "#%1{background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0.511364, stop:0 rgba(8, 149, "
                "239, 255), stop:0.965909 rgba(105, 165, 255, 255));}")
                .arg(m_banner->objectName()));
        auto *layout = new QHBoxLayout(m_banner);
        layout->setContentsMargins(30, 0, 30, 0);
        m_bannerText = new QLabel(T(m_kind.notice), m_banner);
        m_bannerText->setObjectName(QStringLiteral("lblprompt"));
        m_bannerText->setStyleSheet(QStringLiteral("color: white; font: 12px \"Microsoft YaHei\";"));
        layout->addWidget(m_bannerText);
    }
    placeBanner();
    m_banner->show();
    m_banner->raise();
    m_noticeTimer.start(noticeMilliseconds);
}

void MediaView::onTimer()
{
    if (m_banner)
        m_banner->hide();
    m_noticeTimer.stop();
}

void MediaView::reset()
{
    if (m_reader)
        m_reader->clearMediaSelection();
    m_selectedCount = 0;
    m_totalCount = 0;
    m_selectAll->setCheckState(Qt::Unchecked);
    hide();
    m_list->reset();
    m_list->releaseModel();
    // A running export keeps its own hold on the reader.
    m_reader.reset();
    m_loaded = false;
    m_filled = false;
    showCounts();
}

void MediaView::setScanTipVisible(bool visible)
{
    m_scanTip->setVisible(visible);
    m_scanButton->setVisible(visible);
}

void MediaView::setScanProgress(float percent)
{
    m_scanPercent = std::min(100.0F, std::max(m_scanPercent, percent));
    setScanTipVisible(false);
    m_scanTip->setText(T("深度扫描进行中... ") + QString::asprintf("%.2f", static_cast<double>(m_scanPercent)) + '%');
}

void MediaView::on_btnExport_clicked()
{
    if (m_exporting)
        return;
    m_exporting = true;
    const std::shared_ptr<QryPhonePhotoVideos> held = m_reader;
    const bool photos = m_kind.photos;
    ExportJob<WaterfallRowItemInfo> job;
    job.category = m_kind.categoryText;
    job.lengthIncludesCategory = m_kind.lengthIncludesCategory;
    job.clickName = photos ? "export-Photos" : "export-Video";
    job.usageCategory = photos ? "Deep-Photos" : "Deep-Videos";
    job.itemCount = held ? (photos ? held->photoCount : held->videoCount) : 0;
    // A file that the backup lacks is named in the log; a copy that failed gives only its reason.
    const auto fileOf = [photos](const WaterfallRowItemInfo *record) -> const MediaFileInfo & {
        return photos ? record->picture : record->video;
    };
    job.writeEach = [fileOf](WaterfallRowItemInfo *record, const QString &folder) {
        const MediaFileInfo &file = fileOf(record);
        if (!QFileInfo(file.path).isFile())
            return T("文件不存在\n");
        return copyExportFile(file.path, folder, file.name, record->date).error;
    };
    job.nameOf = [fileOf](WaterfallRowItemInfo *record) {
        const MediaFileInfo &file = fileOf(record);
        return QFileInfo(file.path).isFile() ? QString() : file.name;
    };
    ExportRunner::run<WaterfallRowItemInfo>(this, job, m_selectedCount, [this, held, photos] {
        std::vector<WaterfallRowItemInfo *> ticked;
        if (!held || held != m_reader)
            return ticked;
        for (WaterfallRowItemInfo &record : photos ? held->photos : held->videos) {
            if (record.kind != WaterfallRowItemInfo::Header && record.checkCount != 0 && !record.iCloud)
                ticked.push_back(&record);
        }
        return ticked;
    });
    m_exporting = false;
}
