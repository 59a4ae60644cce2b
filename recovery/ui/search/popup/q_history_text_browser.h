#pragma once

#include "recovery/ui/search/engine/search_request.h"

#include <QTextBrowser>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/// The earlier searches of the program as links, newest first, with a link that clears them. The history is kept in
/// memory for the life of the program, shared by every popup, and never saved.
class QHistoryTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    /// The most requests the history keeps.
    static constexpr int capacity = 50;

    explicit QHistoryTextBrowser(QWidget *parent = nullptr);

    /// Puts a request at the front; past the capacity the oldest goes.
    static void addRequest(const SearchRequest &request);
    static void clearHistory();
    /// The history, newest first.
    [[nodiscard]] static const std::vector<SearchRequest> &history();
    void refresh();

signals:
    /// A history link was followed: that request is searched again, and is the newest now.
    void requestChosen(const SearchRequest &request);

public slots:
    void on_anchorClicked(const QUrl &link);

private:
    /// The id of the request that a history link ("#" and the id) stands for; nothing for any other text.
    [[nodiscard]] static std::optional<std::uint64_t> requestFromLink(const QString &link);

    QString m_emptyHtml;
};
