#include "recovery/ui/search/browse/wx_none_friend.h"

#include "common/translate.h"
#include "ui_wx_none_friend.h"

WxNoneFriend::WxNoneFriend(QWidget *parent) : ChatPlaceholderPage(parent), m_ui(std::make_unique<Ui::WxNoneFriend>())
{
    m_ui->setupUi(this);
    followLanguage(m_ui->lblNoFdHelp, {{m_ui->label_2, T_NOOP("未找到微信联系人")}});
}

WxNoneFriend::~WxNoneFriend() = default;
