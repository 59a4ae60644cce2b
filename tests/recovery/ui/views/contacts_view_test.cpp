#include "recovery/backup/readers/address_book.h"
#include "recovery/ui/views/contacts.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/recovery/backup/fixture/phone_tables.h"
#include "tests/recovery/ui/views/list_reader.h"
#include "tests/recovery/ui/views/view_test_support.h"
#include "tests/support/checked_build.h"
#include "tests/support/pictures.h"
#include "tests/support/process_memory.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

namespace {

constexpr int deletedContacts = 61;
constexpr int liveContacts = 45;

/// Live and recovered contacts mixed, as the reader sorts them by name.
std::vector<ContactRecord> mixedContacts()
{
    std::vector<ContactRecord> contacts;
    for (int i = 0; i < deletedContacts + liveContacts; ++i) {
        ContactRecord contact;
        contact.deleted = i < 2 * liveContacts ? i % 2 == 0 : true;
        contact.name = (contact.deleted ? "Gone" : "Here") + std::to_string(i) + "-";
        contact.phones = {{contact.deleted ? "Other>" : "_$!<Mobile>!$_", std::to_string(5550000 + i)}};
        contact.thumbnail = "-";
        contacts.push_back(contact);
    }
    return contacts;
}

QListWidget *rows(Contacts &view)
{
    return child<QListWidget>(&view, "lstContacts");
}

std::set<quintptr> shownRecords(Contacts &view, bool *allDeleted = nullptr)
{
    std::set<quintptr> records;
    if (allDeleted)
        *allDeleted = true;
    for (int row = 0; row < rows(view)->count(); ++row) {
        const auto address = rows(view)->item(row)->data(Qt::UserRole).value<quintptr>();
        records.insert(address);
        if (allDeleted)
            *allDeleted = *allDeleted && reinterpret_cast<ContactRecord *>(address)->deleted;
    }
    return records;
}

void chooseFilter(Contacts &view, int index)
{
    view.menu()->actions().at(index)->trigger();
}

/// A row's widget, scrolled to as the user would: only the rows near the ones on screen have widgets.
QWidget *rowWidget(Contacts &view, int row)
{
    rows(view)->scrollToItem(rows(view)->item(row));
    return rows(view)->itemWidget(rows(view)->item(row));
}

QCheckBox *rowBox(Contacts &view, int row)
{
    return rowWidget(view, row)->findChild<QCheckBox *>();
}

struct ShownContacts {
    Contacts view;
    ListReader<ContactRecord> *reader = new ListReader<ContactRecord>(mixedContacts());

    explicit ShownContacts(QSize size = {800, 668})
    {
        view.setReader(reader);
        view.resize(size);
        view.showView();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(ContactsView, DeletedOnlyGrowsPageByPageWithoutRepeats)
{
    ShownContacts shown;
    Contacts &view = shown.view;
    EXPECT_EQ(rows(view)->count(), 30);
    EXPECT_EQ(child<QCheckBox>(&view, "ckSeleAll")->text(), "Select all (0/106)");

    chooseFilter(view, RecoveryWdgBase::FilterDeleted);
    EXPECT_EQ(child<QLabel>(&view, "lblTitle")->text(), "Deleted only");
    for (const int expected : {30, 60, 61, 61}) {
        bool allDeleted = false;
        const std::set<quintptr> records = shownRecords(view, &allDeleted);
        EXPECT_EQ(rows(view)->count(), expected);
        EXPECT_EQ(view.pagesShown(), (expected + 29) / 30);
        EXPECT_EQ(view.currentFilterText(), "Deleted only");
        EXPECT_EQ(static_cast<int>(records.size()), expected);
        EXPECT_TRUE(allDeleted);
        view.onScrollBarToBottom();
    }
    const QLabel *name = rowWidget(view, 60)->findChildren<QLabel *>().last();
    EXPECT_TRUE(name->styleSheet().contains("255, 137, 87"));
    EXPECT_EQ(name->text(), "Gone105");
    EXPECT_EQ(child<QCheckBox>(&view, "ckSeleAll")->text(), "Select all (0/61)");

    chooseFilter(view, RecoveryWdgBase::FilterExisting);
    view.onScrollBarToBottom();
    bool allDeleted = true;
    EXPECT_EQ(static_cast<int>(shownRecords(view, &allDeleted).size()), liveContacts);
    EXPECT_FALSE(allDeleted);
    saveScreenshot(&view, "contacts");
}

TEST(ContactsView, TicksFollowTheFilterAndOnlyTickedRecordsExport)
{
    ShownContacts shown;
    Contacts &view = shown.view;
    auto *selectAll = child<QCheckBox>(&view, "ckSeleAll");
    chooseFilter(view, RecoveryWdgBase::FilterDeleted);

    selectAll->click();
    EXPECT_EQ(selectAll->text(), "Select all (61/61)");
    EXPECT_EQ(selectAll->checkState(), Qt::Checked);
    EXPECT_TRUE(rowBox(view, 29)->isChecked());
    click(rowBox(view, 0));
    EXPECT_EQ(selectAll->text(), "Select all (60/61)");
    EXPECT_EQ(selectAll->checkState(), Qt::PartiallyChecked);
    click(rowBox(view, 0));
    EXPECT_EQ(selectAll->checkState(), Qt::Checked);

    chooseFilter(view, RecoveryWdgBase::FilterAll);
    EXPECT_EQ(selectAll->text(), "Select all (0/106)");
    EXPECT_EQ(selectAll->checkState(), Qt::Unchecked);
    EXPECT_FALSE(child<QPushButton>(&view, "btnExport")->isEnabled());
    for (const ContactRecord &contact : shown.reader->records())
        EXPECT_FALSE(contact.selected);

    // Two on the first page and one that only a later page shows, after a filter change back and forth.
    chooseFilter(view, RecoveryWdgBase::FilterDeleted);
    click(rowBox(view, 0));
    click(rowBox(view, 1));
    view.onScrollBarToBottom();
    view.onScrollBarToBottom();
    click(rowBox(view, 60));
    EXPECT_EQ(selectAll->text(), "Select all (3/61)");

    TempFolder out;
    const ExportResultPage page = exportInto(view, out.qpath("chosen"));
    ASSERT_TRUE(page.shown);
    EXPECT_EQ(page.succeeded, "3 items recovered!");
    EXPECT_TRUE(page.failed.isEmpty());
    const QString folder = out.qpath("chosen") + "/Lumeno_Recover/Contacts";
    EXPECT_EQ(page.savedFolder, folder);
    const auto files = filesBelow(folder);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("Contacts-Gone0-.txt"),
              "Gone0-\n\n[Phone]\nOther：5550000\n\n\n[Email]\n\n\n[URL]\n\n\n[Address]\n");
    EXPECT_TRUE(files.count("Contacts-Gone2-.txt"));
    EXPECT_TRUE(files.count("Contacts-Gone105-.txt"));
    saveScreenshot(&view, "contacts_ticked");
}

TEST(ContactsView, AnExportKeepsTheFilterWhileItRunsAndLeavesTheDetailUnmarked)
{
    const TimeLimit limit(std::chrono::seconds(10));
    ShownContacts shown;
    Contacts &view = shown.view;
    chooseFilter(view, RecoveryWdgBase::FilterDeleted);
    click(rowBox(view, 0));
    TempFolder out;
    QString titleMeanwhile;
    const ExportResultPage page = exportInto(view, out.qpath("chosen"), [&] {
        chooseFilter(view, RecoveryWdgBase::FilterAll);
        titleMeanwhile = child<QLabel>(&view, "lblTitle")->text();
    });
    EXPECT_EQ(page.succeeded, "1 items recovered!");
    EXPECT_EQ(titleMeanwhile, "Deleted only");
    EXPECT_EQ(rows(view)->count(), 30);
    EXPECT_EQ(child<QCheckBox>(&view, "ckSeleAll")->text(), "Select all (1/61)");

    // The window takes the focus back from the closed result page; the detail pane marks none of its rows: beside the
    // header's picture it shows what it shows below its last row.
    auto *detail = child<QListWidget>(&view, "lstShowInfo");
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(waitUntil([&] { return view.isActiveWindow(); }));
    const QRect header = detail->visualItemRect(detail->item(0));
    const QRect last = detail->visualItemRect(detail->item(detail->count() - 1));
    ASSERT_LT(last.bottom() + 10, detail->viewport()->height());
    const QImage painted = view.grab().toImage();
    const auto at = [&](QPoint point) { return QColor(painted.pixel(detail->viewport()->mapTo(&view, point))); };
    EXPECT_EQ(at({header.left() + 8, header.center().y()}), at({header.left() + 8, last.bottom() + 10}));
}

TEST(ContactsView, TakesItsReaderFromAnAnalysisThread)
{
    Contacts view;
    QSignalSpy finished(&view, &RecoveryWdgBase::loadingFinished);
    std::atomic_bool handedOver = false;
    std::thread analysis([&] {
        view.setReader(new ListReader<ContactRecord>(mixedContacts()));
        handedOver = true;
    });
    // The thread waits for this one to take the reader, so events must run meanwhile.
    const bool done = waitUntil([&] { return handedOver.load(); });
    analysis.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().at(0).value<Recovery>(), Recovery::Contacts);
    EXPECT_EQ(finished.first().at(1).toInt(), deletedContacts + liveContacts);
    view.showView();
    EXPECT_EQ(rows(view)->count(), 30);
}

TEST(ContactsView, ATallWindowStillReachesEveryRecord)
{
    ShownContacts shown({800, 3000});
    Contacts &view = shown.view;
    const int rowHeight = rows(view)->sizeHintForRow(0);
    EXPECT_GT(rows(view)->count() * rowHeight, rows(view)->viewport()->height());
    chooseFilter(view, RecoveryWdgBase::FilterDeleted);
    EXPECT_EQ(rows(view)->count(), deletedContacts);

    // Growing the window fills it too.
    chooseFilter(view, RecoveryWdgBase::FilterAll);
    view.resize(800, 5000);
    EXPECT_TRUE(waitUntil([&] { return rows(view)->count() == deletedContacts + liveContacts; }));
}

TEST(ContactsView, ExportsARealAddressBookWithItsLabelsAndLeavesEarlierFilesAlone)
{
    BackupFixture backup;
    backup.addDatabase(
        homeDomain, addressBookPath,
        std::string(addressBookTables) +
            "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, 'Jean-Pierre', 'Dupont'), (2, NULL, 'Solo'),"
            " (3, 'Jean-Pierre', 'Dupont');"
            "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<HomeFAX>!$_'), (2, '_$!<Friend>!$_');"
            "INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES"
            " (11, 1, 3, 0, 1, '+33 1 23'), (12, 1, 4, 0, NULL, 'jp@example.org'), (13, 2, 3, 0, 2, '555'),"
            " (14, 1, 5, 0, NULL, NULL);"
            "INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Street'), (2, 'City');"
            "INSERT INTO ABMultiValueEntry VALUES (14, 1, 'Flat 1\n23 High St'), (14, 2, 'Paris');");
    Contacts view;
    view.setReader(new AddressBook(backup.folder().c_str(), true));
    view.showView();
    QCoreApplication::processEvents();
    ASSERT_EQ(rows(view)->count(), 3);
    child<QCheckBox>(&view, "ckSeleAll")->click();

    TempFolder out;
    const QString folder = out.qpath("chosen") + "/Lumeno_Recover/Contacts";
    ASSERT_TRUE(exportInto(view, out.qpath("chosen")).shown);
    const auto first = filesBelow(folder);
    ASSERT_EQ(first.size(), 3u);
    const std::string jeanPierre = first.at("Contacts-Jean-PierreDupont.txt");
    EXPECT_NE(jeanPierre.find("Home fax：+33 1 23\n"), std::string::npos) << jeanPierre;
    EXPECT_NE(jeanPierre.find("other：jp@example.org\n"), std::string::npos) << jeanPierre;
    EXPECT_NE(jeanPierre.find("Flat 1 23 High St"), std::string::npos) << jeanPierre;
    EXPECT_TRUE(first.count("Contacts-Jean-PierreDupont(0).txt"));
    EXPECT_EQ(first.at("Contacts--Solo.txt"), "-Solo\n\n[Phone]\nOther：555\n\n\n[Email]\n\n\n[URL]\n\n\n[Address]\n");

    ASSERT_TRUE(exportInto(view, out.qpath("chosen")).shown);
    ASSERT_TRUE(exportInto(view, out.qpath("chosen")).shown);
    const auto third = filesBelow(folder);
    EXPECT_EQ(third.size(), 9u);
    for (const auto &[name, content] : first)
        EXPECT_EQ(third.at(name), content) << name.toStdString();
    EXPECT_TRUE(third.count("Contacts--Solo(1).txt"));
    EXPECT_TRUE(third.count("Contacts-Jean-PierreDupont(2).txt"));
}

TEST(ContactsView, APhotoThatDeclaresAHugeSizeAsksForLittleMemory)
{
    // Photos as an address book may hold them: one that declares 20000 x 20000 in a megabyte, one of forty million
    // pixels, a small one and bytes that are no picture.
    const std::vector<std::pair<std::string, QSize>> photos = {{hugePng(20000), QSize(0, 0)},
                                                               {hugePng(6300), QSize(24, 24)},
                                                               {hugePng(300), QSize(24, 24)},
                                                               {"no png", QSize(0, 0)}};
    std::vector<ContactRecord> contacts = mixedContacts();
    for (size_t index = 0; index < photos.size(); ++index)
        contacts[index].thumbnail = photos[index].first;
    const long before = residentMegabytes();
    resetPeakMemory();
    {
        Contacts view;
        view.setReader(new ListReader<ContactRecord>(contacts));
        view.resize(800, 668);
        view.showView();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (int row = 0; row < static_cast<int>(photos.size()); ++row) {
            rows(view)->setCurrentRow(row);
            view.onLstClicked(rows(view)->item(row));
            QCoreApplication::processEvents();
        }
    }
    const long grown = peakMegabytes() - before;
    std::printf("memory %ld MB before, at most %ld MB more\n", before, grown);
    EXPECT_LT(grown, 300 + checkedBuildHeldBackMegabytes);
    for (const auto &[bytes, size] : photos) {
        QPixmap picture;
        EXPECT_EQ(Contacts::pixmapFromBytes(picture, 24, 24, bytes).size(), size) << bytes.size();
    }
}

TEST(ContactsView, APageOfLargePhotosShowsWhileTheyAreRead)
{
    // Every contact with a photo of forty million pixels that is no JPEG, or with megabytes of a JPEG whose every
    // block is noise: each read, and each copy of the bytes for a row, kept the window waiting. So did a page of
    // photos each quick to read on its own, read one after another.
    const struct {
        const char *name;
        std::string bytes;
    } photos[] = {{"PNG of 6300 x 6300", hugePng(6300)},
                  {"JPEG of 1800 x 1800 of noise", noisyJpeg(1800)},
                  {"PNG of 2000 x 2000", hugePng(2000)}};
    for (const auto &photo : photos) {
        Stopwatch clock;
        ASSERT_FALSE(decodedPicture(QByteArray::fromStdString(photo.bytes), 24).isNull()) << photo.name;
        const std::int64_t readMs = clock.elapsed().ownMs();
        std::vector<ContactRecord> contacts = mixedContacts();
        for (ContactRecord &contact : contacts)
            contact.thumbnail = photo.bytes;
        Contacts view;
        view.setReader(new ListReader<ContactRecord>(contacts));
        view.resize(800, 668);
        Responsiveness loop;
        view.showView();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const auto photoShown = [&](int row) {
            for (const QLabel *label : rowWidget(view, row)->findChildren<QLabel *>())
                if (label->pixmap(Qt::ReturnByValue).size() == QSize(24, 24))
                    return true;
            return false;
        };
        EXPECT_TRUE(waitUntil([&] { return photoShown(0) && photoShown(1); })) << photo.name;
        const Span longest = loop.takeLongest();
        std::printf("%s: a read takes %lld ms, longest wait %s\n", photo.name, static_cast<long long>(readMs),
                    longest.text().c_str());
        // Laying the page out takes some tens of milliseconds of its own, near a hundred on a loaded machine; a page of
        // photos read one after another on the window's thread takes a read's time for each of its rows.
        EXPECT_LT(longest.ownMs(), std::clamp<std::int64_t>(readMs / 2, 200, 1000) * checkedBuildSlowdown)
            << photo.name;
    }
}
