#pragma once

// Links that a window's labels open.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QLabel;
class TempFolder;

/// The desktop's opener, first on the search path while it lives, in a folder of `folder` whose name has spaces: it
/// writes each word it is given on a line of its own. The links go through the desktop's opener meanwhile.
class RecordingOpener
{
public:
    explicit RecordingOpener(const TempFolder &folder);
    ~RecordingOpener();
    RecordingOpener(const RecordingOpener &) = delete;
    RecordingOpener &operator=(const RecordingOpener &) = delete;

    /// The words the opener was given so far, each as "[word]", sorted.
    [[nodiscard]] QStringList opened() const;
    /// Puts the search path back before the opener goes.
    void restoreSearchPath();

private:
    std::string m_opener;
    QByteArray m_searchPath;
    bool m_restored = false;
};

/// Clicks the first link that the label shows, where the pointer turns into a hand. False where it shows none.
[[nodiscard]] bool clickLink(QLabel *label);

/// Links of every scheme, and hostile ones (spaces, quotes, shell and option characters, a path, a leading dash,
/// 100 KB), each handed as the address of the configuration to `clickShown`, which shows it in the label under test
/// and clicks it there: the desktop's opener alone is started, with the link whole as its one word, or nothing starts
/// where the link would read as an option. A label that opens nothing fails.
void expectEachLinkOpenedWhole(const std::function<void(const QString &address)> &clickShown);
