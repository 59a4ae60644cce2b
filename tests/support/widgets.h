#pragma once

// Driving windows in tests.

#include "common/language_type.h"
#include "tests/support/files.h"
#include "tests/support/machine_lateness.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

/// Runs the event loop until the condition holds. False only after a time that no working machine needs.
[[nodiscard]] bool waitUntil(const std::function<bool()> &condition);

/// The descendant with that object name. Its absence fails the test.
template <typename Widget = QWidget>
Widget *child(const QObject *parent, const QString &name)
{
    if (auto *found = parent->findChild<Widget *>(name))
        return found;
    throw std::runtime_error("There is no widget " + name.toStdString());
}

/// A left click in the middle of a widget.
void click(QWidget *widget);

/// Loads a language file from the program folder.
void loadLanguageFile(const QString &name);
void useLanguage(LanguageType language);

/// Saves a picture of the widget as "<name>.png" in the folder LUMENO_SCREENSHOTS, if that variable is set.
void saveScreenshot(QWidget *widget, const QString &name);

/// While it lives, hands each modal window of that class to `respond`, once, as soon as it is shown.
class ModalResponder
{
public:
    ModalResponder(const char *className, std::function<void(QWidget *)> respond);

private:
    QTimer m_timer;
};

/// While it lives, keeps the toolkit's messages that contain `part`, and lets no other through to the log.
class MessagesContaining
{
public:
    explicit MessagesContaining(QString part);
    ~MessagesContaining();
    MessagesContaining(const MessagesContaining &) = delete;
    MessagesContaining &operator=(const MessagesContaining &) = delete;

    [[nodiscard]] QStringList texts() const { return m_texts; }

private:
    QString m_part;
    QStringList m_texts;
    QtMessageHandler m_previous;
};

/// While it lives, answers every message box with one button and keeps what the boxes said.
class MessageBoxResponder
{
public:
    explicit MessageBoxResponder(QString buttonName = QStringLiteral("btn1"));

    /// For each box so far, its non-empty lines joined by a line feed.
    QStringList messages;
    QString button;

private:
    ModalResponder m_responder;
};

/// A tool tip's text as the tool tip window shows it, line breaks as newlines and no zero-width spaces: markup is read
/// as markup unless the text is plain.
[[nodiscard]] QString shownToolTip(const QString &toolTip);

/// The longest time between two turns of the event loop while it watches, as a click waits at worst: of the window's
/// own making, beside what the machine kept a ready thread waiting over the same interval.
class Responsiveness
{
public:
    Responsiveness();

    /// The longest wait of the window's own since the last call.
    Span takeLongest();

private:
    void turned();

    QTimer m_timer;
    Stopwatch m_clock;
    Span m_longest;
};

/// Whether work handed to the toolkit's shared threads runs while whatever the test holds goes on holding, with the
/// threads cut down to one, as on a machine of one core: pictures, voices and export copies wait there for one.
[[nodiscard]] bool sharedThreadsRunWork();

/// How deep the window thread's event loops go while it watches: a wait in a loop of its own holds back the clicks of
/// a person, which a test's clicks, delivered at once, would not show.
class LoopDepth
{
public:
    LoopDepth();

    /// The levels beyond the shallowest seen so far, 0 where every turn was at one level.
    [[nodiscard]] int deepestNesting() const;
    [[nodiscard]] bool watched() const { return m_outermost >= 0; }

private:
    QTimer m_timer;
    int m_outermost = -1;
    int m_deepest = 0;
};

/// Prints each step's longest wait and the memory grown since `megabytesBefore`, and fails a step that kept a click
/// waiting a second or more beyond the machine's lateness, or a growth of 300 MB or more: bounds that a checked build
/// widens.
void expectAnsweredWithLittleMemory(const std::map<std::string, Span> &longestWaits, long megabytesBefore);
