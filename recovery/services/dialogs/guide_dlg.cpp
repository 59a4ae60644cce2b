#include "recovery/services/dialogs/guide_dlg.h"

#include "common/translate.h"
#include "ui_guide_dlg.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

#include <QLabel>

GuideDlg::GuideDlg(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::GuideDlg>())
{
    m_ui->setupUi(this);
    setUpDialog(this, {"dialog", "guide_dlg"});
    setTexts();
    showPage(0);
}

GuideDlg::~GuideDlg() = default;

void GuideDlg::setTexts()
{
    const std::pair<QLabel *, const char *> texts[] = {
        {m_ui->lblTitle, T_NOOP("恢复教程")},        {m_ui->lblTxt1, T_NOOP("方法1：连接设备直接恢复数据")},
        {m_ui->lblTxt3, T_NOOP("连接您的iOS设备")},  {m_ui->lblTxt4, T_NOOP("扫描设备并分析数据")},
        {m_ui->lblTxt5, T_NOOP("查看并恢复数据")},   {m_ui->lblTxt1_2, T_NOOP("方法2：从扫描历史中恢复数据")},
        {m_ui->lblTxt3_2, T_NOOP("选择扫描历史")},   {m_ui->lblTxt4_2, T_NOOP("分析数据")},
        {m_ui->lblTxt5_2, T_NOOP("查看并恢复数据")},
    };
    for (const auto &[label, text] : texts) {
        label->setText(T(text));
        label->setWordWrap(true);
    }
}

void GuideDlg::setIndicatorStyle(QPushButton *dot, bool selected)
{
    setStyleProperty(dot, "selected", selected);
}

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
    setIndicatorStyle(m_ui->btnGuide1, index == 0);
    setIndicatorStyle(m_ui->btnGuide2, index == 1);
    m_ui->stackedWidget->setCurrentIndex(index);
}
