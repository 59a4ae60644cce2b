#include "recovery/ui/search/browse/wx_none_account.h"

#include "common/translate.h"
#include "ui_wx_none_account.h"

WxNoneAccount::WxNoneAccount(QWidget *parent) : ChatPlaceholderPage(parent), m_ui(std::make_unique<Ui::WxNoneAccount>())
{
    m_ui->setupUi(this);
    followLanguage(m_ui->lblNoAccHelp, {{m_ui->label_2, T_NOOP("未找到微信登录账号")},
                                        {m_ui->label_3, T_NOOP("请确认手机是否已安装微信")}});
}

WxNoneAccount::~WxNoneAccount() = default;
