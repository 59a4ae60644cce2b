#include "tests/support/widgets.h"

#include "common/language_manager.h"
#include "common/texts.h"
#include "platform/folders.h"
#include "tests/support/checked_build.h"
#include "tests/support/process_memory.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

bool waitUntil(const std::function<bool()> &condition)
{
    constexpr int limitMs = 90'000;
    return QTest::qWaitFor(condition, limitMs);
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

void loadLanguageFile(const QString &name)
{
    EXPECT_TRUE(LanguageManager::instance().load(toQString(moduleDirectory()) + name));
}

void useLanguage(LanguageType language)
{
    LanguageManager::instance().setLanguage(language);
}

QString shownToolTip(const QString &toolTip)
{
    QString shown = Qt::mightBeRichText(toolTip) ? QTextDocumentFragment::fromHtml(toolTip).toPlainText() : toolTip;
    // The breaks that a long word is given take no room.
    return shown.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n').remove(QChar(0x200B));
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("LUMENO_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    // Layouts and style sheets settle in posted events: the picture shows what a person would see a moment later.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    widget->grab().save(folder + '/' + name + ".png");
}

namespace {

MessagesContaining *catching = nullptr;

} // namespace

MessagesContaining::MessagesContaining(QString part) : m_part(std::move(part))
{
    catching = this;
    m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (catching && text.contains(catching->m_part))
            catching->m_texts << text;
    });
}

MessagesContaining::~MessagesContaining()
{
    qInstallMessageHandler(m_previous);
    catching = nullptr;
}

ModalResponder::ModalResponder(const char *className, std::function<void(QWidget *)> respond)
{
    QObject::connect(&m_timer, &QTimer::timeout, [this, className, respond = std::move(respond)] {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || !window->inherits(className) || window->property("responded").toBool())
            return;
        window->setProperty("responded", true);
        // Outside the timer's own slot, so that the timer goes on for a window that the response opens.
        QMetaObject::invokeMethod(
            &m_timer,
            [respond, window = QPointer(window)] {
                if (window)
                    respond(window);
                if (window && !window->isVisible())
                    window->setProperty("responded", false);
            },
            Qt::QueuedConnection);
    });
    m_timer.start(std::chrono::milliseconds(5));
}

MessageBoxResponder::MessageBoxResponder(QString buttonName)
    : button(std::move(buttonName)), m_responder("CommnMsgBox", [this](QWidget *box) {
          QStringList lines{child<QLabel>(box, "lblTxt1")->text(), child<QLabel>(box, "lblTxt2")->text()};
          lines.removeAll({});
          messages << lines.join('\n');
          child<QAbstractButton>(box, button)->click();
      })
{
}

Responsiveness::Responsiveness()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { turned(); });
    m_timer.start(50);
}

void Responsiveness::turned()
{
    const Span gap = m_clock.restart();
    if (gap.ownMs() >= m_longest.ownMs())
        m_longest = gap;
}

bool sharedThreadsRunWork()
{
    const std::chrono::milliseconds limit = std::chrono::seconds(20) * checkedBuildSlowdown;
    QThreadPool &shared = *QThreadPool::globalInstance();
    const int threads = shared.maxThreadCount();
    shared.setMaxThreadCount(1);
    const QFuture<void> work = QtConcurrent::run(&shared, [] {});
    const bool ran = QTest::qWaitFor([&work] { return work.isFinished(); }, static_cast<int>(limit.count()));
    shared.setMaxThreadCount(threads);
    return ran;
}

LoopDepth::LoopDepth()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const int level = QThread::currentThread()->loopLevel();
        m_outermost = m_outermost < 0 ? level : std::min(m_outermost, level);
        m_deepest = std::max(m_deepest, level);
    });
    m_timer.start(10);
}

int LoopDepth::deepestNesting() const
{
    return watched() ? m_deepest - m_outermost : 0;
}

Span Responsiveness::takeLongest()
{
    QCoreApplication::processEvents();
    // A step that kept the loop from turning until now counts too.
    turned();
    return std::exchange(m_longest, {});
}

void expectAnsweredWithLittleMemory(const std::map<std::string, Span> &longestWaits, long megabytesBefore)
{
    const long grown = peakMegabytes() - megabytesBefore;
    for (const auto &[step, wait] : longestWaits) {
        std::printf("%-16s longest wait %s\n", step.c_str(), wait.text().c_str());
        EXPECT_LT(wait.ownMs(), 1000 * checkedBuildSlowdown) << step;
    }
    std::printf("memory %ld MB before, at most %ld MB more\n", megabytesBefore, grown);
    EXPECT_LT(grown, 300 + checkedBuildHeldBackMegabytes);
}
