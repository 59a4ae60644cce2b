#include "recovery/ui/shell/home/need_trust.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "ui_need_trust.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

#include <QApplication>
#include <QLayout>

#include <algorithm>

NeedTrust::NeedTrust(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::NeedTrust>())
{
    m_ui->setupUi(this);
    setUpDialog(this, {"dialog", "need_trust"});

    m_ui->lblTitle->setText(T("需要信任电脑"));
    m_ui->lblTxt1->setText(T("需要解锁设备并“信任”此电脑"));
    m_ui->lblTxt2->setText(T("如果iOS设备显示“要信任此电脑吗？”，请选择“信任”。"));
    setStyleProperty(m_ui->lblImg, "chinese",
                     LanguageManager::instance().language() == LanguageType::ChineseSimplified);
    // Where the hint wraps into more lines the prompt grows, so that the picture keeps its margin below.
    ensurePolished();
    resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
    if (parent)
        QApplication::alert(parent);
}

NeedTrust::~NeedTrust() = default;
