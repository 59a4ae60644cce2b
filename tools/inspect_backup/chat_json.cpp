#include "tools/inspect_backup/chat_json.h"

#include "tools/inspect_backup/chat_scan.h"

#include <QJsonObject>

#include <memory>

namespace {

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QJsonArray messagesJson(WxSession &session)
{
    QJsonArray messages;
    const int count = session.msgIndex.count(WxMsgAll);
    // As in the chat view, a page that lost messages to a damaged page still shows those that read.
    const bool read = count > 0 && (session.queryPage(WxMsgAll, count, 0) || session.msgIndex.pageIncomplete);
    for (const WxChatMsg &message : read ? session.msgIndex.page : std::vector<WxChatMsg>{})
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
    QJsonArray accounts;
    for (const std::unique_ptr<WxAccountMap> &map : scanChats(options)) {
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
