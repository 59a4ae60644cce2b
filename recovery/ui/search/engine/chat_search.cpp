#include "recovery/ui/search/engine/chat_search.h"

#include "recovery/ui/chat/export/message_pages.h"
#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/search/highlight/keyword_match.h"
#include "recovery/ui/search/records/wx_link_msg.h"
#include "recovery/ui/search/records/wx_picture_msg.h"
#include "recovery/ui/search/records/wx_sys10000_msg.h"
#include "recovery/ui/search/records/wx_sys_templ_msg.h"
#include "recovery/ui/search/records/wx_text_msg.h"
#include "recovery/ui/search/results/q_search_browse_dlg.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "uikit/commn_msg_box.h"
#include "uikit/hint_wait_modal_win.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace {

constexpr int styleWidth = 500;
constexpr int spinnerSize = 100;
constexpr int chatDateLength = 10;
constexpr int secondsPerMinute = 60;

/// What one kind of search matches.
struct KindFields {
    bool chatNames;
    /// Only the names of chat rooms.
    bool roomNamesOnly;
    bool chatDates;
    bool texts;
    bool dates;
    bool senders;

    [[nodiscard]] bool readsMessages() const { return texts || dates || senders; }
};

/// Indexed by the kind's digit.
constexpr std::array<KindFields, 5> kindFields{{
    {true, false, true, true, true, true},
    {false, false, false, true, false, false},
    {true, false, false, false, false, true},
    {true, true, false, false, false, false},
    {false, false, true, false, true, false},
}};

/// The messages that have a record, with what of them is searched.
enum class RecordKind { None, Text, Link, Picture, Template, System };

RecordKind recordKind(std::int32_t type)
{
    switch (static_cast<std::int16_t>(type)) {
    case WxMsgText:
    case WxMsgFromIndex: return RecordKind::Text;
    case WxMsgApp: return RecordKind::Link;
    case WxMsgPicture: return RecordKind::Picture;
    case WxMsgRevoke: return RecordKind::Template;
    case WxMsgSystem: return RecordKind::System;
    default: return RecordKind::None;
    }
}

bool hasSearchableText(RecordKind kind)
{
    return kind != RecordKind::Picture;
}

bool hasSender(RecordKind kind)
{
    return kind == RecordKind::Text || kind == RecordKind::Link || kind == RecordKind::Picture;
}

QString searchableText(RecordKind kind, const WxChatMsg &message, const WxSession &session)
{
    switch (kind) {
    case RecordKind::Text: return WxTextMsg::messageText(message, session);
    case RecordKind::Link: return WxLinkMsg::appmsgTitle(message);
    case RecordKind::Template: return WxSysTemplMsg::templateText(message);
    case RecordKind::System: return WxSys10000Msg::stripTags(message);
    default: return {};
    }
}

WxMsgRecord *makeRecord(RecordKind kind, const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session,
                        int position)
{
    switch (kind) {
    case RecordKind::Text: return new WxTextMsg(message, style, session, position);
    case RecordKind::Link: return new WxLinkMsg(message, style, session, position);
    case RecordKind::Picture: return new WxPictureMsg(message, style, session, position);
    case RecordKind::Template: return new WxSysTemplMsg(message, style, session, position);
    case RecordKind::System: return new WxSys10000Msg(message, style, session, position);
    default: return nullptr;
    }
}

/// Whether a keyword can occur in a message date at all. A date of a format made of numeric fields holds only digits
/// and the format's other characters; a format with names or quotes may hold anything.
bool mayOccurInDates(const QString &keyword)
{
    static const QString numericFields = QStringLiteral("yMdhHms");
    // Only ASCII letters are fields of a date format; any other character stands as it is.
    const auto isField = [](QChar character) { return character.unicode() < 0x80 && character.isLetter(); };
    const QString format = minuteTimeFormat();
    QString possible = QStringLiteral("0123456789");
    for (int position = 0; position < format.size();) {
        const QChar character = format.at(position);
        int run = 1;
        while (position + run < format.size() && format.at(position + run) == character)
            ++run;
        const int longestNumeric = character == u'y' ? 4 : 2;
        if ((isField(character) && (!numericFields.contains(character) || run > longestNumeric)) || character == u'\'')
            return true;
        if (!isField(character))
            possible += character;
        position += run;
    }
    return std::all_of(keyword.begin(), keyword.end(), [&](QChar character) { return possible.contains(character); });
}

/// Matches the keyword in the conversations of one search; cheap tests come before the expression.
class Matcher
{
public:
    Matcher(const QString &keyword, const QRegularExpression &expression)
        : m_keyword(keyword), m_expression(expression), m_datesPossible(mayOccurInDates(keyword))
    {
    }

    [[nodiscard]] MatchRanges match(const QString &text) const
    {
        MatchRanges ranges;
        if (text.contains(m_keyword))
            collectMatches(text, m_expression, ranges);
        return ranges;
    }

    /// Messages of one minute share their date text, and so its matches.
    [[nodiscard]] const MatchRanges &matchDate(std::int64_t createTime)
    {
        if (!m_datesPossible)
            return m_dateRanges;
        const std::int64_t minute = static_cast<std::uint32_t>(createTime) / secondsPerMinute;
        if (minute != m_dateMinute) {
            m_dateMinute = minute;
            m_dateRanges = match(WxMsgRecord::dateText(createTime));
        }
        return m_dateRanges;
    }

private:
    QString m_keyword;
    const QRegularExpression &m_expression;
    bool m_datesPossible;
    std::int64_t m_dateMinute = -1;
    MatchRanges m_dateRanges;
};

void matchMessages(TalkMatch &found, const KindFields &fields, Matcher &matcher, ChatBubbleStyle *style,
                   const std::function<void()> &beforeQuery, const std::function<bool()> &ended)
{
    WxSession &session = *found.session;
    MessagePages::read(
        session, WxMsgAll,
        [&](const std::vector<WxChatMsg> &page, int firstPosition) {
            for (size_t index = 0; index < page.size(); ++index) {
                const WxChatMsg &message = page[index];
                const RecordKind kind = recordKind(message.Type);
                if (kind == RecordKind::None)
                    continue;
                MatchRanges textRanges;
                MatchRanges dateRanges;
                MatchRanges senderRanges;
                if (fields.texts && hasSearchableText(kind))
                    textRanges = matcher.match(searchableText(kind, message, session));
                if (fields.dates)
                    dateRanges = matcher.matchDate(message.CreateTime);
                if (fields.senders && hasSender(kind) && isRoomMessage(message, session))
                    senderRanges = matcher.match(WxMsgRecord::resolveSender(message, session));
                if (textRanges.empty() && dateRanges.empty() && senderRanges.empty())
                    continue;
                WxMsgRecord *record =
                    makeRecord(kind, message, style, &session, firstPosition + static_cast<int>(index));
                record->textRanges = std::move(textRanges);
                record->dateRanges = std::move(dateRanges);
                record->senderRanges = std::move(senderRanges);
                found.records.push_back(record);
            }
            return !(ended && ended());
        },
        beforeQuery);
}

/// Waits for the loaders of every message list of the window, which read the same conversations.
std::function<void()> waitForListsOf(QWidget *searchBox)
{
    return [window = QPointer<QWidget>(searchBox ? searchBox->window() : nullptr)] {
        if (!window)
            return;
        for (WxChatInfiniteList *list : window->findChildren<WxChatInfiniteList *>())
            list->waitForLoaders();
    };
}

} // namespace

std::vector<TalkMatch> searchAccount(WxAccount &account, const SearchRequest &request,
                                     const QRegularExpression &keyword, ChatBubbleStyle *style,
                                     const std::function<void()> &beforeQuery, const std::function<bool()> &ended)
{
    std::vector<TalkMatch> results;
    const int kindIndex = request.kind - '0';
    if (kindIndex < 0 || kindIndex >= static_cast<int>(kindFields.size()) || request.text.isEmpty())
        return results;
    const KindFields &fields = kindFields[static_cast<size_t>(kindIndex)];
    Matcher matcher(request.text, keyword);
    for (auto &[peer, session] : account.sessions) {
        if (ended && ended())
            break;
        if (session.msgIndex.count(WxMsgAll) <= 0)
            continue;
        TalkMatch found;
        found.session = &session;
        const bool room = session.contact.has(WxContactFlag::ChatRoom);
        if (fields.chatNames && (!fields.roomNamesOnly || room))
            found.nameRanges = matcher.match(session.contact.displayName());
        if (fields.chatDates)
            found.dateRanges = matcher.match(session.msgIndex.lastTimeText(WxMsgAll).left(chatDateLength));
        if (fields.readsMessages())
            matchMessages(found, fields, matcher, style, beforeQuery, ended);
        if (!found.records.empty() || !found.nameRanges.empty() || !found.dateRanges.empty())
            results.push_back(std::move(found));
    }
    return results;
}

ChatSearchRun::~ChatSearchRun()
{
    finish();
}

void ChatSearchRun::end(std::function<void()> afterwards)
{
    m_ended = true;
    if (afterwards)
        m_afterwards.push_back(std::move(afterwards));
    if (m_shown)
        m_shown->reject();
}

void ChatSearchRun::setShown(QDialog *dialog)
{
    m_shown = dialog;
    if (m_ended && dialog)
        dialog->reject();
}

void ChatSearchRun::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_shown = nullptr;
    for (const std::function<void()> &afterwards : std::exchange(m_afterwards, {}))
        afterwards();
}

void runChatSearch(QWidget *box, const SearchRequest &request, WxAccount *account, ChatSearchRun *run)
{
    const auto ended = [run] { return run && run->ended(); };
    // Events run during the search and under the results: the box's window may be closed meanwhile.
    const QPointer<QWidget> searchBox(box);
    const HintWaitModalWin spinner(spinnerSize, QColor(QStringLiteral("#666666")));
    const QRegularExpression keyword = keywordExpression(request.text);
    ChatBubbleStyle style;
    style.init();
    style.setWidth(styleWidth);
    const std::function<void()> settle = waitForListsOf(searchBox);
    settle();
    std::vector<TalkMatch> results;
    if (account && !ended())
        results = searchAccount(*account, request, keyword, &style, settle, ended);
    if (ended()) {
        // The dialog would have owned the records; the account they point into goes only after the search returns.
        for (const TalkMatch &match : results)
            for (IWxMsgRecord *record : match.records)
                delete record;
    } else if (results.empty()) {
        // Like the results, the box goes when the run is ended.
        CommnMsgBox box;
        if (run)
            run->setShown(&box);
        box.execTexts(QStringLiteral("not found"), QStringLiteral("not found any talks or messages"), {}, {}, {});
    } else {
        QSearchBrowseDlg dialog(account, &keyword, &results);
        dialog.setModal(true);
        if (run)
            run->setShown(&dialog);
        dialog.exec();
    }
    if (searchBox) {
        searchBox->raise();
        searchBox->activateWindow();
    }
}
