#include "recovery/ui/shell/analysis/category_list.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/recovery/ui/views/view_test_support.h"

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
