#include "recovery/ui/shell/legacy/guide_dialog.h"

#include "common/translate.h"
#include "ui_guide_dialog.h"
#include "uikit/styles.h"

namespace {

const QString selectedDot = QStringLiteral("QPushButton{background-image:url(:/Guide/icon_Selected.png);border:none;}");
const QString unselectedDot =
    QStringLiteral("QPushButton{background-image:url(:/Guide/icon_Unselected.png);border:none;}");
constexpr QSize windowSize(895, 427);

} // namespace

GuideDialog::GuideDialog(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::GuideDialog>())
{
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("guide_dialog"));
    setWindowTitle(" ");
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_ShowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags((windowFlags() | Qt::Dialog) & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setFixedSize(windowSize);

    const std::pair<QLabel *, const char *> texts[] = {
        {m_ui->lblTxt1, T_NOOP("方法1：连接设备直接恢复数据")},
        {m_ui->lblTxt2, T_NOOP("首次扫描设备时，耗时可能较长，请耐心等待。")},
        {m_ui->lblTxt3, T_NOOP("连接您的iOS设备")},
        {m_ui->lblTxt4, T_NOOP("扫描设备并分析数据")},
        {m_ui->lblTxt5, T_NOOP("查看并恢复数据")},
        {m_ui->lblTxt1_2, T_NOOP("方法2：从扫描历史中恢复数据")},
        {m_ui->lblTxt2_2, T_NOOP("可以从上次的扫描结果中快速恢复数据")},
        {m_ui->lblTxt3_2, T_NOOP("选择扫描历史")},
        {m_ui->lblTxt4_2, T_NOOP("分析数据")},
        {m_ui->lblTxt5_2, T_NOOP("查看并恢复数据")},
    };
    for (const auto &[label, source] : texts)
        label->setText(T(source));
    showMethod(0);
}

GuideDialog::~GuideDialog() = default;

void GuideDialog::on_btnGuide1_clicked()
{
    showMethod(0);
}

void GuideDialog::on_btnGuide2_clicked()
{
    showMethod(1);
}

void GuideDialog::showMethod(int index)
{
    m_ui->btnGuide1->setStyleSheet(index == 0 ? selectedDot : unselectedDot);
    m_ui->btnGuide2->setStyleSheet(index == 1 ? selectedDot : unselectedDot);
    m_ui->stackedWidget->setCurrentIndex(index);
}
