#include "tests/support/links.h"

#include "tests/support/files.h"
#include "tests/support/widgets.h"
#include "uikit/link_opener.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStringList>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>

bool clickLink(QLabel *label)
{
    // The label turns the pointer into a hand over a link, which is all it tells of where its links lie.
    const QRect area = label->contentsRect();
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(label, &move);
            if (label->cursor().shape() == Qt::PointingHandCursor) {
                QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
                return true;
            }
        }
    }
    return false;
}

RecordingOpener::RecordingOpener(const TempFolder &folder)
    : m_opener(folder.write("a bin of mine/xdg-open", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" >>\"$0.opened\"\n")),
      m_searchPath(qgetenv("PATH"))
{
    std::filesystem::permissions(m_opener, std::filesystem::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(folder.path("a bin of mine")) + ":" + m_searchPath);
    openLinksThroughTheDesktop();
}

RecordingOpener::~RecordingOpener()
{
    restoreSearchPath();
}

void RecordingOpener::restoreSearchPath()
{
    if (!m_restored)
        qputenv("PATH", m_searchPath);
    m_restored = true;
}

QStringList RecordingOpener::opened() const
{
    QStringList lines = QString::fromStdString(readFileIfAny(m_opener + ".opened")).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

void expectEachLinkOpenedWhole(const std::function<void(const QString &address)> &clickShown)
{
    const TempFolder folder;
    RecordingOpener opener(folder);

    const QString longLink = "https://example.com/?q=" + QString(100 * 1024, 'a');
    const struct {
        QString address;
        bool opens;
    } links[] = {
        {"https://example.com/guide?page=2&lang=en", true},
        {"http://example.com/it's", true},
        {"ftp://example.com/a/b.txt", true},
        {"mailto:help@example.com?subject=a question", true},
        {"file:///tmp/a folder \"of\" mine/--version", true},
        {"www.example.com/help", true},
        {"/etc/passwd", true},
        {"sftp://host/a b/c", true},
        {"smb://server/share/'quoted' \"twice\"", true},
        {"tel:+1-555-0100", true},
        {"x-unknown:$(touch /tmp/x)`id`;a|b&c<d>e", true},
        {"magnet:?xt=urn:btih:0123&dn=--help", true},
        {longLink, true},
        {"--help", false},
        {"-rf", false},
        {"--renderer-cmd-prefix=/tmp/x", false},
    };
    QStringList wanted;
    for (const auto &link : links) {
        clickShown(link.address);
        if (link.opens)
            wanted.append("[" + QUrl(link.address).toEncoded() + "]");
    }
    wanted.sort();
    // They start side by side, in any order.
    const bool all = waitUntil([&] { return opener.opened().size() >= wanted.size(); });
    opener.restoreSearchPath();
    EXPECT_TRUE(all) << opener.opened().size() << " of " << wanted.size() << " opened";
    const QStringList lines = opener.opened();
    for (const QString &line : wanted) {
        if (!lines.contains(line))
            ADD_FAILURE() << "not opened: " << line.left(200).toStdString();
    }
    for (const QString &line : lines) {
        if (!wanted.contains(line))
            ADD_FAILURE() << "opened though not asked: " << line.left(200).toStdString();
    }
}
