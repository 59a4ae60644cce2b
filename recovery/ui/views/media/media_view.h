#pragma once

#include "recovery/backup/recovery_category.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QryPhonePhotoVideos;
class WaterfallList;

/// The page of the camera roll's photos or videos: a wall of thumbnails by day, a select-all box with its count and
/// the export of the ticked items as copies of their files. The photo and the video page share one reader.
class MediaView : public QWidget
{
    Q_OBJECT

public:
    /// What tells the photo page from the video page.
    struct Kind {
        Recovery category;
        bool photos;
        const char *pageName;
        const char *listName;
        const char *bannerName;
        /// The untranslated notice for an item that lies only in iCloud.
        const char *notice;
        /// The untranslated category: the export's folder and log head.
        const char *categoryText;
        /// Whether the folder's length limit counts the category folder.
        bool lengthIncludesCategory;
    };

    MediaView(QWidget *parent, const Kind &kind);
    ~MediaView() override;

    /// Takes the shared reader, from any thread; from another one it waits for the GUI thread to take it.
    void setReader(std::shared_ptr<QryPhonePhotoVideos> reader);
    /// Shows the page, filling the wall the first time after a reset.
    void showView();
    /// Back to the empty page without a reader, with no item ticked.
    void reset();
    void setScanProgress(float percent);
    void setScanTipVisible(bool visible);

    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    [[nodiscard]] int mediaCount() const;
    [[nodiscard]] bool isExporting() const { return m_exporting; }
    [[nodiscard]] int selectedCount() const { return m_selectedCount; }

    /// Counts a change of that many ticked items.
    void updateCheckCount(int delta);
    /// Shows for a moment that an iCloud item cannot be ticked.
    void showICloudNotice();

signals:
    void loadingFinished(Recovery category, int count);

public slots:
    void ckChecked(bool);
    void on_btnExport_clicked();
    void onTimer();

private:
    void buildForm();
    void retranslate();
    void showCounts();
    void placeBanner();

    Kind m_kind;
    std::shared_ptr<QryPhonePhotoVideos> m_reader;
    bool m_loaded = false;
    bool m_exporting = false;
    bool m_filled = false;
    int m_selectedCount = 0;
    int m_totalCount = 0;
    float m_scanPercent = 0;
    QTimer m_noticeTimer;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QLabel *m_scanTip = nullptr;
    QPushButton *m_scanButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QCheckBox *m_selectAll = nullptr;
    QLabel *m_selected = nullptr;
    WaterfallList *m_list = nullptr;
};
