#include "recovery/ui/chat/export/chat_text_export.h"

#include "common/export_names.h"
#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/ui/chat/export/message_pages.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/views/export/export_file.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"
#include "uikit/commn_msg_box.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <array>
#include <limits>
#include <utility>

namespace {

constexpr std::array<std::pair<std::int32_t, const char *>, 11> typeTexts{{
    {WxMsgPicture, T_NOOP("【图片】")},
    {WxMsgVoice, T_NOOP("【语音】")},
    {WxMsgCard, T_NOOP("【个人名片】")},
    {WxMsgVideo, T_NOOP("【视频】")},
    {WxMsgEmoji, T_NOOP("【表情】")},
    {WxMsgLocation, T_NOOP("【位置】")},
    {WxMsgApp, T_NOOP("【链接：引用、红包、转账、实时位置共享、文件等】")},
    {WxMsgCall, T_NOOP("【视频/语音通话】")},
    {WxMsgShortVideo, T_NOOP("【小视频】")},
    {WxMsgSystem, T_NOOP("【系统消息】")},
    {WxMsgText, nullptr},
}};

/// The characters a file name cannot hold, and what a Chinese interface writes in their place.
constexpr std::array<std::pair<char16_t, char16_t>, 9> fullWidthReplacements{{
    {u'*', u'※'},
    {u':', u'：'},
    {u'"', u'＂'},
    {u'\\', u'＼'},
    {u'/', u'／'},
    {u'?', u'？'},
    {u'<', u'＜'},
    {u'>', u'＞'},
    {u'|', u'｜'},
}};

constexpr int maximumFileNameBytes = 255;
/// Room for the number that a repeated export adds before the extension.
constexpr int numberReserveBytes = 12;

bool isChineseInterface()
{
    const LanguageType language = LanguageManager::instance().language();
    return language == LanguageType::ChineseSimplified || language == LanguageType::ChineseTraditional;
}

/// Cuts a text, by whole characters, to at most that many UTF-8 bytes.
QString cutToUtf8Bytes(const QString &text, int bytes)
{
    int used = 0;
    int end = 0;
    while (end < text.size()) {
        const int units = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int size = text.mid(end, units).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        end += units;
    }
    return text.left(end);
}

/// Local times of instants, through the offset of the local zone's period that holds them: that is looked up once per
/// period, where a time given as local consults the time zone files for each instant.
class LocalTimes
{
public:
    [[nodiscard]] QDateTime at(qint64 seconds)
    {
        if (seconds < m_from || seconds >= m_to)
            lookUp(seconds);
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, m_offset);
    }

private:
    void lookUp(qint64 seconds)
    {
        const QDateTime instant = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        m_offset = m_zone.offsetFromUtc(instant);
        // A transition at the instant itself starts its period.
        const QTimeZone::OffsetData previous = m_zone.previousTransition(instant.addSecs(1));
        const QTimeZone::OffsetData next = m_zone.nextTransition(instant);
        m_from = previous.atUtc.isValid() ? previous.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        m_to = next.atUtc.isValid() ? next.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    }

    const QTimeZone m_zone = QTimeZone::systemTimeZone();
    qint64 m_from = 0;
    qint64 m_to = 0;
    int m_offset = 0;
};

} // namespace

QString ChatTextExport::txtFileName(const QString &displayName)
{
    const bool chinese = isChineseInterface();
    QString name = displayName;
    for (QChar &character : name) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7F) {
            character = u'_';
            continue;
        }
        for (const auto &[plain, wide] : fullWidthReplacements)
            if (character == plain)
                character = chinese ? wide : u'_';
    }
    const QString prefix = T("微信聊天记录") + QStringLiteral(" - ");
    const QString extension = QStringLiteral(".txt");
    const int room = maximumFileNameBytes - numberReserveBytes - prefix.toUtf8().size() - extension.size();
    return prefix + cutToUtf8Bytes(name, std::max(room, 0)) + extension;
}

QString ChatTextExport::senderName(const WxChatMsg &message, WxSession &session)
{
    const std::string id = message.senderUserName(chatSenderSeparator(message));
    const WxContact *contact = nullptr;
    if (message.Type != WxMsgFromIndex)
        contact = message.Des != 0 ? session.senderContact(id) : (session.owner ? &session.owner->self : nullptr);
    if (contact)
        return shownName(*contact);
    if (id.empty() && message.Type != WxMsgFromIndex)
        return T("未找到ID");
    return QString::fromStdString(id);
}

QString ChatTextExport::contentText(const WxChatMsg &message, const WxSession &session)
{
    const int type = message.Type == WxMsgFromIndex ? WxMsgText : message.Type;
    for (const auto &[code, text] : typeTexts) {
        if (code != type)
            continue;
        if (text)
            return T(text);
        const int separator = chatSenderSeparator(message);
        const bool roomMessage = message.Des != 0 && session.contact.has(WxContactFlag::ChatRoom);
        return QString::fromStdString(roomMessage ? message.contentWithoutSender(separator) : message.Message);
    }
    return T("【未识别的消息格式%1，后继版本将提供支持】").arg(QStringLiteral("(%1)").arg(message.Type));
}

ChatExportResult ChatTextExport::exportSessionToTxt(WxSession *session, const QString &folder, int filter,
                                                    const AskToContinue &askToContinue)
{
    ChatExportResult result;
    if (!session || session->msgIndex.count(filter) <= 0)
        return result;

    QFile file(uniqueFilePath(folder + txtFileName(session->contact.displayName())));
    // Unbuffered, so that the write that fails is the one that says why.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        result = {false, askToContinue && !askToContinue(file.fileName()), file.errorString()};
        return result;
    }

    const QString timeFormat = T("yyyy年MM月dd日 hh:mm:ss");
    LocalTimes localTimes;
    QString writeError;
    const bool complete = MessagePages::read(*session, filter, [&](const std::vector<WxChatMsg> &page, int) {
        QString text;
        for (const WxChatMsg &message : page) {
            text += localTimes.at(message.CreateTime).toString(timeFormat) + QStringLiteral("  --  ") +
                    senderName(message, *session) + u'\n' + contentText(message, *session) + QStringLiteral("\n\n");
        }
        const QByteArray bytes = text.toUtf8();
        if (writeWhole(file, bytes.constData(), bytes.size()))
            return true;
        writeError = file.errorString();
        return false;
    });
    file.close();
    if (writeError.isEmpty() && file.error() != QFileDevice::NoError)
        writeError = file.errorString();
    if (!writeError.isEmpty()) {
        // A file cut short by a full disk would pass for the whole conversation.
        QFile::remove(file.fileName());
        result = {false, false, writeError};
        return result;
    }
    if (!complete)
        result = {false, false, T("部分聊天记录无法读取")};
    return result;
}

bool askToContinueAfterCreateFailure(const QString &path)
{
    const QString text = QStringLiteral("\"") + path + QStringLiteral("\" ") +
                         T("文件无法创建！\n\n选择 [确定] 继续，选择 [取消] 退出。");
    return CommnMsgBox::showMsg(text, {}, T("确定"), T("取消")) != 2;
}
