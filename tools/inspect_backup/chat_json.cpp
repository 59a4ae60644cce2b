#include "tools/inspect_backup/chat_json.h"

#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_host.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/scan_wx.h"

#include <QJsonObject>

#include <memory>

namespace {

class FolderScan : public ScanHost
{
public:
    explicit FolderScan(const InspectOptions &options) : m_index(std::make_shared<BackupIndex>())
    {
        if (!m_index->load(CVersion(options.iosVersion), options.folder))
            m_index.reset();
    }

    [[nodiscard]] std::shared_ptr<BackupIndex> backupIndex() const override { return m_index; }

private:
    std::shared_ptr<BackupIndex> m_index;
};

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QJsonArray messagesJson(WxSession &session)
{
    QJsonArray messages;
    const int count = session.msgIndex.count(WxMsgAll);
    const std::vector<WxChatMsg> *page = count > 0 ? session.queryPage(WxMsgAll, count, 0) : nullptr;
    for (const WxChatMsg &message : page ? *page : std::vector<WxChatMsg>{})
        messages.append(QJsonObject{{"MesLocalID", message.MesLocalID},
                                    {"CreateTime", static_cast<double>(message.CreateTime)},
                                    {"Des", message.Des},
                                    {"Type", message.Type},
                                    {"deleted", message.deleted},
                                    {"Message", text(message.Message)}});
    return messages;
}

QJsonObject sessionJson(WxSession &session, bool summary)
{
    WxContact &contact = session.contact;
    QJsonObject object{{"userName", text(contact.userName)},
                       {"shownName", contact.displayName()},
                       {"flags", static_cast<int>(contact.flags)},
                       {"existing", session.msgIndex.count(WxMsgExistingOnly)},
                       {"deleted", session.msgIndex.count(WxMsgDeletedOnly)}};
    if (!summary)
        object.insert("messages", messagesJson(session));
    return object;
}

} // namespace

QJsonArray inspectChats(const InspectOptions &options)
{
    FolderScan host(options);
    ScanWx scanner;
    scanner.setHeadImageLoader([](WxContact &) {});
    QJsonArray accounts;
    if (!scanner.run(0, &host))
        return accounts;
    for (auto &result : scanner.takeResults()) {
        if (result->type != RecoveryInfoType::TencentWx)
            continue;
        std::unique_ptr<WxAccountMap> map(static_cast<RI_TencentWx &>(*result).accountMap());
        if (!map)
            continue;
        for (auto &[userName, account] : map->accounts()) {
            QJsonArray sessions;
            for (auto &[peer, session] : account.sessions)
                sessions.append(sessionJson(session, options.summary));
            accounts.append(QJsonObject{{"userName", text(userName)},
                                        {"nickname", account.self.nickname},
                                        {"alias", account.self.alias},
                                        {"sessions", sessions}});
        }
    }
    return accounts;
}
