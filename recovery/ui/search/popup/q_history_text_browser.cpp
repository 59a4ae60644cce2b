#include "recovery/ui/search/popup/q_history_text_browser.h"

#include <QUrl>

#include <algorithm>

namespace {

const QString clearLink = QStringLiteral("C");

const char *const emptyHistoryHtml = "<html><head/><body><p align=\"center\"><img "
                                     "src=\":/Brovik/Resources/empty_history.png\"/></p></body></html>";

const char *const historyPageHtml =
    "\n<html><head>\n\t<style type=\"text/css\">\n\ta{\n\t\tcolor: rgb(153,153,153);\n\t}\n\t</style>\n</head>\n"
    "<body>\n\t<p><img src=\":/Brovik/Resources/history_icon.png\"/> 历史记录  \n\t"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n\t"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n\t<a href=\"%1\"><span style=\" "
    "text-decoration: underline;\">清空记录</span></a>\n\t</p>\n\n<p> %2 </p>\n</body></html>";

std::vector<SearchRequest> &searchHistory()
{
    static std::vector<SearchRequest> history;
    return history;
}

} // namespace

QHistoryTextBrowser::QHistoryTextBrowser(QWidget *parent)
    : QTextBrowser(parent), m_emptyHtml(QString::fromUtf8(emptyHistoryHtml))
{
    // The links name requests of this view; none is a page to open.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &QHistoryTextBrowser::on_anchorClicked);
    refresh();
}

const std::vector<SearchRequest> &QHistoryTextBrowser::history()
{
    return searchHistory();
}

void QHistoryTextBrowser::addRequest(const SearchRequest &request)
{
    std::vector<SearchRequest> &requests = searchHistory();
    requests.insert(requests.begin(), request);
    if (requests.size() > static_cast<size_t>(capacity))
        requests.pop_back();
}

void QHistoryTextBrowser::clearHistory()
{
    searchHistory().clear();
}

void QHistoryTextBrowser::refresh()
{
    const std::vector<SearchRequest> &requests = searchHistory();
    if (requests.empty()) {
        setHtml(m_emptyHtml);
        return;
    }
    QString links;
    for (const SearchRequest &request : requests)
        links += QStringLiteral("<a href=\"#%1\">%2</a>&nbsp;&nbsp;&nbsp;")
                     .arg(request.id)
                     .arg(request.text.toHtmlEscaped());
    setHtml(QString::fromUtf8(historyPageHtml).arg(clearLink, links));
}

std::optional<std::uint64_t> QHistoryTextBrowser::requestFromLink(const QString &link)
{
    bool parsed = false;
    const std::uint64_t id = link.mid(1).toULongLong(&parsed);
    if (!link.startsWith(u'#') || !parsed)
        return std::nullopt;
    return id;
}

void QHistoryTextBrowser::on_anchorClicked(const QUrl &link)
{
    const QString text = link.toString();
    if (text == clearLink) {
        clearHistory();
        setHtml(m_emptyHtml);
        return;
    }
    const std::optional<std::uint64_t> id = requestFromLink(text);
    std::vector<SearchRequest> &requests = searchHistory();
    const auto found =
        std::find_if(requests.begin(), requests.end(), [id](const SearchRequest &request) { return request.id == id; });
    if (!id || found == requests.end())
        return;
    const SearchRequest chosen = *found;
    requests.erase(found);
    requests.insert(requests.begin(), chosen);
    emit requestChosen(chosen);
}
