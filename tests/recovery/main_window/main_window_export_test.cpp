#include "recovery/ui/shell/analysis/category_list.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/recovery/ui/views/view_test_support.h"
#include "uikit/file_dialog.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

/// A category's view in the main window, what its export of every record says and one file it must write.
struct CategoryExport {
    Recovery category;
    const char *view;
    const char *folder;
    /// The records the result page counts as recovered; -1 for all that the scan page counts.
    int recovered;
    const char *fileName;
    const char *contentStart;
};

// The sample's three iCloud photos and two iCloud videos have no file to tick; one recording's file is absent.
const CategoryExport categoryExports[] = {
    {Recovery::Photos, "photos", "Photos", 33, "IMG_0001.JPG", "\xFF\xD8"},
    {Recovery::Videos, "video", "Videos", 4, "IMG_0042.MP4", ""},
    {Recovery::VoiceMemos, "wdgVM", "Voice Memos", 5, "Piano practice.mp3", ""},
    {Recovery::Contacts, "wdgAdbk", "Contacts", -1, "Contacts-AvaSmith.txt", "AvaSmith"},
    {Recovery::Calls, "wdgCH", "Calls", -1, "Calls-40.txt", "Type\t\t| Contact\t\t| Region"},
    {Recovery::Calendar, "wdgCD", "Calendar", -1, "Calendar-Dentist.txt", "Dentist"},
    {Recovery::Reminders, "wdgRD", "Reminders", -1, "Reminders-取快递.txt", "取快递"},
    {Recovery::Notes, "wdgNT", "Notes", -1, "Note-Old shopping list.txt", ""},
    {Recovery::Safari, "wdgSF", "Safari Bookmarks", -1, "Safari Bookmarks-14.txt",
     "百度一下，你就知道  |  https://www.baidu.com/"},
};

} // namespace

TEST_F(MainWindowTest, EveryViewOfAScannedPhoneExportsAllItsRecords)
{
    const std::string served = m_folder.path("served");
    writeSampleBackup(served);
    plugIn(served);
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    click(child<QPushButton>(devLinked, "btnScan"));
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));

    const QString chosen = QString::fromStdString(m_folder.path("chosen"));
    auto *categories = child<CategoryList>(browse(), "lstDepth");
    for (const CategoryExport &expected : categoryExports) {
        SCOPED_TRACE(expected.view);
        emit categories->categoryPressed(expected.category);
        auto *view = child<QWidget>(m_window.get(), expected.view);
        ASSERT_TRUE(view->isVisible());
        selectAll(*view);
        const ExportResultPage page = exportInto(*view, chosen);
        ASSERT_TRUE(page.shown);
        const QString recovered =
            expected.recovered < 0 ? countOf(expected.category) : QString::number(expected.recovered);
        EXPECT_EQ(page.succeeded, recovered + " items recovered!");
        const auto files = filesBelow(chosen + "/Lumeno_Recover/" + expected.folder);
        ASSERT_EQ(files.count(expected.fileName), 1u);
        EXPECT_EQ(files.at(expected.fileName).rfind(expected.contentStart, 0), 0u);
        if (expected.category == Recovery::VoiceMemos) {
            EXPECT_EQ(page.failed, "1 items could not be recovered!");
            EXPECT_EQ(files.size(), 5u);
        } else {
            EXPECT_TRUE(page.failed.isEmpty()) << page.failed.toStdString();
        }
    }
    const auto notes = filesBelow(chosen + "/Lumeno_Recover/Notes");
    EXPECT_NE(notes.at("Note-Old shopping list.txt").find("\nOld shopping list\nbread, butter, jam"),
              std::string::npos);
    EXPECT_EQ(filesBelow(chosen + "/Lumeno_Recover/Photos").size(), 33u);
}

/// What the export's result page saw, with the scan page's state at that time.
struct ExportEnd {
    ExportResultPage page;
    int pageIndexAtResult = -1;
    /// The contacts that the scan page counted before the export.
    QString counted;
};

class ExportUnderWay : public MainWindowTest
{
protected:
    /// Exports every contact of an analysed history record; `midway` runs once the export has begun.
    ExportEnd exportContactsWhile(const std::function<void()> &midway)
    {
        seedHistory(8, "15.4");
        analyseFromHistory(8);
        EXPECT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
        emit child<CategoryList>(browse(), "lstDepth")->categoryPressed(Recovery::Contacts);
        auto *contacts = child<QWidget>(m_window.get(), "wdgAdbk");
        selectAll(*contacts);

        ExportEnd end;
        end.counted = countOf(Recovery::Contacts);
        const ModalResponder result("ExportDlg", [&](QWidget *dialog) {
            end.page.shown = true;
            end.page.succeeded = child<QLabel>(dialog, "lblTxt_2")->text();
            end.pageIndexAtResult = pageIndex();
            click(child<QPushButton>(dialog, "btnOk"));
        });
        FileDialog::setNextAnswer([&] {
            midway();
            return m_folder.qpath("chosen");
        });
        click(child<QPushButton>(contacts, "btnExport"));
        return end;
    }

    [[nodiscard]] QString contactFiles() const
    {
        return QString::number(filesBelow(m_folder.qpath("chosen") + "/Lumeno_Recover/Contacts").size());
    }
};

TEST_F(ExportUnderWay, QuittingFromAnotherViewIsRefusedUntilItEnds)
{
    QStringList refusal;
    const ExportEnd end = exportContactsWhile([&] {
        emit child<CategoryList>(browse(), "lstDepth")->categoryPressed(Recovery::Calls);
        MessageBoxResponder boxes;
        m_window->on_MianClose();
        QCoreApplication::processEvents();
        refusal = boxes.messages;
    });
    EXPECT_EQ(refusal, QStringList{T("正在恢复设备中的数据，暂时无法退出") + "\n" + T("请在恢复过程结束后退出。")});
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_exitCode);
    ASSERT_TRUE(end.page.shown);
    EXPECT_EQ(end.page.succeeded, end.counted + " items recovered!");
    EXPECT_EQ(contactFiles(), end.counted);
}

TEST_F(ExportUnderWay, AnAnalysisFailurePostedMeanwhileWaitsForItsEnd)
{
    const MessageBoxResponder boxes;
    const ExportEnd end = exportContactsWhile([&] { browse()->setState(BrowseModels::AnalysisFailed); });
    ASSERT_TRUE(end.page.shown);
    EXPECT_EQ(end.pageIndexAtResult, 1);
    EXPECT_EQ(end.page.succeeded, end.counted + " items recovered!");
    EXPECT_EQ(contactFiles(), end.counted);
    // Once the export has ended the failure is told and the window goes home.
    ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0; }));
    EXPECT_EQ(boxes.messages.size(), 1);
}
