#include "recovery/services/dialogs/guide_dlg.h"

#include "common/translate.h"
#include "ui_guide_dlg.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

#include <QLabel>

namespace {

/// One page of the tutorial: its heading, and the picture and caption of each step.
struct GuidePage {
    const char *headingName;
    const char *heading;
    std::array<const char *, 3> pictureNames;
    std::array<const char *, 3> pictures;
    std::array<const char *, 2> arrowNames;
    std::array<const char *, 3> captionNames;
    std::array<const char *, 3> captions;
};

const GuidePage guidePages[] = {
    {"lblTxt1",
     T_NOOP("方法1：连接设备直接恢复数据"),
     {"label_4", "label_6", "label_8"},
     {":/Res/UI/Guide/img_method_1-1.png", ":/Res/UI/Guide/img_method_1-2.png", ":/Res/UI/Guide/img_method_2-3.png"},
     {"label_5", "label_7"},
     {"lblTxt3", "lblTxt4", "lblTxt5"},
     {T_NOOP("连接您的iOS设备"), T_NOOP("扫描设备并分析数据"), T_NOOP("查看并恢复数据")}},
    {"lblTxt1_2",
     T_NOOP("方法2：从扫描历史中恢复数据"),
     {"label_9", "label_10", "label_12"},
     {":/Res/UI/Guide/img_method_2-1.png", ":/Res/UI/Guide/img_method_2-2.png", ":/Res/UI/Guide/img_method_2-3.png"},
     {"label_11", "label_13"},
     {"lblTxt3_2", "lblTxt4_2", "lblTxt5_2"},
     {T_NOOP("选择扫描历史"), T_NOOP("分析数据"), T_NOOP("查看并恢复数据")}},
};

/// Centred where the form has it, and tall enough for a heading that a longer language wraps.
constexpr QRect headingArea(30, 20, 640, 70);
constexpr std::array<QRect, 3> pictureAreas = {QRect(70, 120, 120, 120), QRect(290, 120, 120, 120),
                                               QRect(520, 120, 120, 120)};
constexpr std::array<QRect, 2> arrowAreas = {QRect(240, 180, 9, 14), QRect(480, 180, 9, 14)};
/// Taller than the Chinese texts need, so that longer languages wrap instead of being cut.
constexpr std::array<QRect, 3> captionAreas = {QRect(45, 250, 171, 78), QRect(265, 250, 181, 78),
                                               QRect(505, 250, 151, 78)};
constexpr const char *arrowPicture = ":/Res/UI/Guide/icon_arrow_next_right.png";

QLabel *placedLabel(QWidget *page, const char *name, const QRect &area)
{
    auto *label = new QLabel(page);
    label->setObjectName(name);
    label->setGeometry(area);
    return label;
}

QLabel *pictureLabel(QWidget *page, const char *name, const QRect &area, const char *picture)
{
    QLabel *label = placedLabel(page, name, area);
    label->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(picture));
    return label;
}

QLabel *textLabel(QWidget *page, const char *name, const QRect &area, const char *role, const char *text,
                  Qt::Alignment alignment)
{
    QLabel *label = placedLabel(page, name, area);
    label->setProperty("role", role);
    label->setText(T(text));
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

void fillPage(QWidget *page, const GuidePage &content)
{
    textLabel(page, content.headingName, headingArea, "heading", content.heading, Qt::AlignCenter);
    for (size_t step = 0; step < pictureAreas.size(); ++step) {
        pictureLabel(page, content.pictureNames[step], pictureAreas[step], content.pictures[step]);
        textLabel(page, content.captionNames[step], captionAreas[step], "caption", content.captions[step],
                  Qt::AlignHCenter | Qt::AlignTop);
    }
    for (size_t arrow = 0; arrow < arrowAreas.size(); ++arrow)
        pictureLabel(page, content.arrowNames[arrow], arrowAreas[arrow], arrowPicture);
}

} // namespace

GuideDlg::GuideDlg(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::GuideDlg>())
{
    m_ui->setupUi(this);
    setUpDialog(this, {"dialog", "guide_dlg"});
    m_ui->lblTitle->setText(T("恢复教程"));
    fillPage(m_ui->page, guidePages[0]);
    fillPage(m_ui->page_2, guidePages[1]);
    showPage(0);
}

GuideDlg::~GuideDlg() = default;

void GuideDlg::on_btnGuide1_clicked()
{
    showPage(0);
}

void GuideDlg::on_btnGuide2_clicked()
{
    showPage(1);
}

void GuideDlg::showPage(int index)
{
    setStyleProperty(m_ui->btnGuide1, "selected", index == 0);
    setStyleProperty(m_ui->btnGuide2, "selected", index == 1);
    m_ui->stackedWidget->setCurrentIndex(index);
}
