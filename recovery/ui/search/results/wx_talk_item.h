#pragma once

#include "recovery/ui/search/records/match_range.h"

#include <QColor>
#include <QPixmap>
#include <QRect>

#include <memory>
#include <vector>

class IWxMsgRecord;
class QPainter;
class QWidget;
class WxSession;

/// One row of the matched-chat list: head picture, name and last date with the keyword marked, number of matches.
class WxTalkItem
{
public:
    static constexpr int height = 52;

    WxTalkItem(QWidget *view, WxSession *session, const MatchRanges &nameRanges, const MatchRanges &dateRanges);
    ~WxTalkItem() = default;
    WxTalkItem(const WxTalkItem &) = delete;
    WxTalkItem &operator=(const WxTalkItem &) = delete;

    void setTop(int top) { m_top = top; }
    [[nodiscard]] bool contains(QPoint point) const { return rowRect().contains(point); }
    [[nodiscard]] QString name() const;
    /// The "yyyy-MM-dd" date of the conversation's last message, live or deleted.
    [[nodiscard]] QString dateText() const;
    void paint(QPainter *painter) const;

    [[nodiscard]] QRect rowRect() const;
    [[nodiscard]] QRect headRect() const;
    [[nodiscard]] QRect nameRect() const;
    [[nodiscard]] QRect dateRect() const;
    /// The number of matches, as wide as its digits need.
    [[nodiscard]] QRect countRect() const;
    [[nodiscard]] QString countText() const;

    [[nodiscard]] WxSession *session() const { return m_session; }
    [[nodiscard]] const MatchRanges &nameRanges() const { return m_nameRanges; }
    [[nodiscard]] const MatchRanges &dateRanges() const { return m_dateRanges; }

    bool hovered = false;
    bool selected = false;
    std::vector<IWxMsgRecord *> records;

private:
    /// How much wider than its usual room the count is in the view's font.
    [[nodiscard]] int countOverflow() const;

    int m_top = 0;
    QWidget *m_view;
    WxSession *m_session;
    MatchRanges m_nameRanges;
    MatchRanges m_dateRanges;
    /// Shared with a download of the picture, which replaces it if the row is still there.
    std::shared_ptr<QPixmap> m_headImage;
};

/// The orders of the matched-chat list, as the chat lists sort: by name in Chinese collation, and by the number of
/// matches, the larger first. False for two rows that compare equal.
[[nodiscard]] bool compareTalkNames(const WxTalkItem &a, const WxTalkItem &b);
[[nodiscard]] bool compareTalkCounts(const WxTalkItem &a, const WxTalkItem &b);
