#include "recovery/ui/shell/history_pages/null_history.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "ui_null_history.h"
#include "uikit/styles.h"

NullHistory::NullHistory(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::NullHistory>())
{
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("null_history"));
    retranslateTexts();
    LanguageManager::instance().addListener(this, [this] { retranslateTexts(); });
    hide();
}

NullHistory::~NullHistory() = default;

void NullHistory::retranslateTexts()
{
    m_ui->lblTxt1->setText(T("暂时没有扫描历史"));
    m_ui->lblTxt2->setText(T("完整的深度扫描历史才会显示在此"));
}
