#include "recovery/ui/chat/browse/chat_sort.h"

#include "recovery/wechat/records/wx_session.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <optional>

std::vector<size_t> chatSortOrder(const std::vector<WxSession *> &sessions, ChatSort sort, int state,
                                  const std::vector<int> &counts)
{
    // Each key is computed once: a collation key or a time text per conversation, not per comparison.
    std::vector<QString> lastTimes;
    std::vector<QCollatorSortKey> names;
    if (sort == ChatSort::LastMessage) {
        for (WxSession *session : sessions)
            lastTimes.push_back(session->msgIndex.lastTimeText(state));
    } else if (sort == ChatSort::Name) {
        const QCollator collator{QLocale(QLocale::Chinese, QLocale::AnyCountry)};
        for (WxSession *session : sessions)
            names.push_back(collator.sortKey(session->contact.displayName()));
    }
    std::vector<size_t> order(sessions.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        switch (sort) {
        case ChatSort::LastMessage: return lastTimes[a] > lastTimes[b];
        case ChatSort::Name: return names[a].compare(names[b]) < 0;
        case ChatSort::Count: return counts[a] > counts[b];
        }
        return false;
    });
    return order;
}

bool chatSortsBefore(WxSession *a, int countA, WxSession *b, int countB, ChatSort sort, int state)
{
    // The sort keeps equal conversations in place, so `a` listed after `b` moves ahead only when it sorts before it.
    return chatSortOrder({b, a}, sort, state, {countB, countA}).front() == 1;
}
