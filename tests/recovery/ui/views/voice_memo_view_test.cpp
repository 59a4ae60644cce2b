#include "recovery/backup/readers/voice_memo.h"
#include "recovery/ui/views/memo_player.h"
#include "recovery/ui/views/voice_memo_dlg.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "tests/recovery/ui/views/list_reader.h"
#include "tests/recovery/ui/views/view_test_support.h"
#include "tests/support/checked_build.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "uikit/window_sight.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

/// Plays without a sound device: it only remembers what it was told, and ends when the test says so.
class FakePlayer final : public MemoPlayer
{
public:
    QString playing;

    bool play(const QString &path) override
    {
        playing = path;
        return true;
    }

    void stop() override
    {
        if (playing.isEmpty())
            return;
        playing.clear();
        emit stateChanged(QMediaPlayer::StoppedState);
    }

    void finish() { stop(); }
};

VoiceMemoRecord memo(const TempFolder &backup, const std::string &label, const std::string &file)
{
    VoiceMemoRecord record;
    record.label = label;
    record.date = "2019-07-08 09:10:11";
    record.duration = "00:00:13";
    record.path = file.empty() ? backup.path() : backup.write(file, "audio of " + label);
    record.size = file.empty() ? "" : "1.00KB";
    return record;
}

QPushButton *playButton(QTableWidget *table, int row)
{
    return table->cellWidget(row, 4)->findChild<QPushButton *>();
}

QLabel *animation(QTableWidget *table, int row)
{
    return table->cellWidget(row, 3)->findChild<QLabel *>();
}

} // namespace

TEST(VoiceMemoView, OneRecordingPlaysAtATimeAndClearingTheRowsStopsIt)
{
    TempFolder backup;
    auto player = std::make_unique<FakePlayer>();
    FakePlayer *fake = player.get();
    VoiceMemoDlg view(nullptr, std::move(player));
    view.setReader(new ListReader<VoiceMemoRecord>(
        {memo(backup, "A", "aa/a1"), memo(backup, "B", "bb/b1"), memo(backup, "Unread", "")}));
    view.resize(900, 668);
    view.showView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *table = child<QTableWidget>(&view, "tbShow");
    ASSERT_EQ(table->rowCount(), 3);

    click(playButton(table, 0));
    EXPECT_TRUE(fake->playing.endsWith("aa/a1"));
    EXPECT_TRUE(animation(table, 0)->isVisible());
    click(playButton(table, 1));
    EXPECT_TRUE(fake->playing.endsWith("bb/b1"));
    EXPECT_FALSE(animation(table, 0)->isVisible());
    EXPECT_TRUE(animation(table, 1)->isVisible());
    EXPECT_TRUE(playButton(table, 1)->styleSheet().contains("Pause"));
    saveScreenshot(&view, "voice_memos");

    fake->finish();
    EXPECT_EQ(view.playingRecord(), nullptr);
    EXPECT_FALSE(animation(table, 1)->isVisible());
    EXPECT_TRUE(playButton(table, 1)->styleSheet().contains("Play"));

    click(playButton(table, 2));
    EXPECT_TRUE(fake->playing.isEmpty());

    click(playButton(table, 0));
    view.menu()->actions().at(RecoveryWdgBase::FilterExisting)->trigger();
    EXPECT_TRUE(fake->playing.isEmpty());
    EXPECT_EQ(view.playingRecord(), nullptr);
    click(playButton(table, 1));
    view.reset();
    EXPECT_TRUE(fake->playing.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(VoiceMemoView, ExportsByteCopiesNamedMp3AndLogsTheMissingOnes)
{
    TempFolder backup;
    VoiceMemoDlg view(nullptr, std::make_unique<FakePlayer>());
    view.setReader(new ListReader<VoiceMemoRecord>(
        {memo(backup, "Talk: 1/2", "aa/a1"), memo(backup, "Talk: 1/2", "bb/b1"), memo(backup, "Lost", "")}));
    view.showView();
    view.findChild<CustomHeaderView *>()->checkBox()->click();

    TempFolder out;
    const ExportResultPage page = exportInto(view, out.qpath("chosen"));
    EXPECT_EQ(page.succeeded, "2 items recovered!");
    EXPECT_EQ(page.failed, "1 items could not be recovered!");
    const QString folder = out.qpath("chosen") + "/Lumeno_Recover/Voice Memos";
    const auto files = filesBelow(folder);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("Talk_ 1_2.mp3"), "audio of Talk: 1/2");
    EXPECT_TRUE(files.count("Talk_ 1_2(0).mp3"));
    EXPECT_EQ(QFileInfo(folder + "/Talk_ 1_2.mp3").lastModified(), QDateTime(QDate(2019, 7, 8), QTime(9, 10, 11)));
    const QStringList logs = QDir(page.logFolder).entryList({"*log.txt"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(readFile((page.logFolder + logs.first()).toStdString()),
              "Voice Memos：\nLost：The file does not exist\n");
}

TEST(VoiceMemoView, TheLengthLimitLeavesOutTheCategoryFolder)
{
    const TimeLimit limit(std::chrono::seconds(10));
    TempFolder backup;
    VoiceMemoDlg view(nullptr, std::make_unique<FakePlayer>());
    view.setReader(new ListReader<VoiceMemoRecord>({memo(backup, "A", "aa/a1")}));
    view.showView();
    view.findChild<CustomHeaderView *>()->checkBox()->click();
    TempFolder out;
    // The product folder "/Lumeno_Recover" takes 15 characters of the 150.
    const QString base = out.qpath();
    const QString accepted = base + QString(150 - 15 - base.size(), 'a');
    MessageBoxResponder boxes;
    EXPECT_TRUE(exportInto(view, accepted).shown);
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('\n').toStdString();
    EXPECT_FALSE(exportInto(view, accepted + 'a').shown);
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages.first().contains("too long"));
}

TEST(VoiceMemoView, OnlyErrorsThatStopEveryRecordingAskForASoundDevice)
{
    VoiceMemoDlg view(nullptr, std::make_unique<FakePlayer>());
    MessageBoxResponder boxes;
    const std::pair<QMediaPlayer::Error, bool> cases[] = {
        {QMediaPlayer::FormatError, true},         {QMediaPlayer::AccessDeniedError, true},
        {QMediaPlayer::ServiceMissingError, true}, {QMediaPlayer::ResourceError, false},
        {QMediaPlayer::NetworkError, false},
    };
    for (const auto &[error, told] : cases) {
        const qsizetype before = boxes.messages.size();
        view.onPlayerError(error);
        ASSERT_TRUE(waitUntil([&] { return boxes.messages.size() == before + (told ? 1 : 0); })) << error;
    }
    EXPECT_EQ(boxes.messages.first(), "The recording could not be played. There may be no sound device.");
}

TEST(VoiceMemoView, ThePlayingAnimationTurnsOnlyWhileItsRowCanBeSeen)
{
    // A frame lasts a fraction of a second: a movie that has not rested or turned within seconds never will.
    const int sightLimitMs = 5000 * checkedBuildSlowdown;
    // A recording of an hour plays on whoever looks: the sound goes on, the picture rests while nobody sees it.
    TempFolder backup;
    auto player = std::make_unique<FakePlayer>();
    FakePlayer *fake = player.get();
    std::vector<VoiceMemoRecord> memos;
    for (int index = 0; index < 50; ++index)
        memos.push_back(memo(backup, "M" + std::to_string(index), "mm/m" + std::to_string(index)));
    VoiceMemoDlg view(nullptr, std::move(player));
    view.setReader(new ListReader<VoiceMemoRecord>(std::move(memos)));
    view.resize(900, 668);
    view.showView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *table = child<QTableWidget>(&view, "tbShow");
    ASSERT_EQ(table->rowCount(), 50);

    click(playButton(table, 0));
    QLabel *picture = animation(table, 0);
    QMovie *movie = picture->movie();
    ASSERT_NE(movie, nullptr);
    const auto turns = [&] { return movie->state() == QMovie::Running; };
    const auto rests = [&] { return movie->state() == QMovie::Paused; };
    ASSERT_TRUE(QTest::qWaitFor(turns, sightLimitMs));

    const std::vector<std::pair<const char *, std::function<void(bool)>>> outOfSight = {
        {"covered", [&](bool away) { WindowSight::instance().setCovered(&view, away); }},
        {"minimised", [&](bool away) { away ? view.showMinimized() : view.showNormal(); }},
        {"hidden", [&](bool away) { away ? view.hide() : view.show(); }},
        {"scrolled away",
         [&](bool away) {
             QScrollBar *bar = table->verticalScrollBar();
             bar->setValue(away ? bar->maximum() : 0);
         }},
    };
    for (const auto &[how, move] : outOfSight) {
        move(true);
        EXPECT_TRUE(QTest::qWaitFor(rests, sightLimitMs)) << how;
        move(false);
        EXPECT_TRUE(QTest::qWaitFor(turns, sightLimitMs)) << how;
        EXPECT_EQ(picture->movie(), movie) << how;
    }
    EXPECT_TRUE(fake->playing.endsWith("mm/m0")) << "the sound goes on all the while";
    fake->finish();
    EXPECT_EQ(movie->state(), QMovie::NotRunning);
}
