// Times the exports and the category views as the product runs them, on the offscreen platform, and prints seconds
// spent in the product alone: the backup's analysis before them is not counted.
//   bench-export photos FOLDER COUNT TARGET   the photo page exports the first COUNT photos into TARGET:
//                                             "SECONDS PHOTOS"
//   bench-export sources FOLDER COUNT         those photos' stored files, one a line, for a plain copy to compare with
//   bench-export views FOLDER                 each view opens on a reader of its own a few times: "CATEGORY SECONDS"
//                                             lines, with the least time of each
//   bench-export chats FOLDER TARGET    every conversation is exported as text into TARGET: "SECONDS MESSAGES"
//   bench-export contacts one|distinct COUNT TARGET
//                                             the contacts page exports COUNT contacts, all of one name or each of
//                                             its own, into TARGET: "SECONDS CONTACTS"

#include "common/language_manager.h"
#include "common/texts.h"
#include "platform/folders.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/address_book.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/backup/sqlite3_reader.h"
#include "recovery/ui/chat/export/chat_text_export.h"
#include "recovery/ui/views/calendar_dlg.h"
#include "recovery/ui/views/calls_dialog.h"
#include "recovery/ui/views/contacts.h"
#include "recovery/ui/views/media/photos_dialog.h"
#include "recovery/ui/views/media/video_dialog.h"
#include "recovery/ui/views/memo_player.h"
#include "recovery/ui/views/note_dialog.h"
#include "recovery/ui/views/reminder_dlg.h"
#include "recovery/ui/views/safari_dlg.h"
#include "recovery/ui/views/voice_memo_dlg.h"
#include "recovery/wechat/records/wx_session.h"
#include "tools/inspect_backup/chat_scan.h"
#include "uikit/file_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The analysis reads the folder as the product does: iOS 15, with the address book of 15.
constexpr const char *iosVersion = "15.4";
/// How often the result page of an export is looked for.
constexpr int resultPollMilliseconds = 2;
/// How often each view is opened; the least time counts, so that the first opening's loading of styles and fonts,
/// and a moment's load on the machine, do not.
constexpr int openRounds = 5;
/// The size the main window gives a view.
constexpr QSize viewSize(900, 668);
/// A whole conversation, whatever its messages' state.
constexpr int allMessages = 1;

double seconds(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

std::shared_ptr<QryPhonePhotoVideos> cameraRoll(const std::string &folder)
{
    return {static_cast<QryPhonePhotoVideos *>(createCategoryReader(Recovery::Photos, folder.c_str(), false)),
            [](QryPhonePhotoVideos *reader) { deleteCategoryReader(Recovery::Photos, reader); }};
}

/// The first photos of the camera roll that can be exported, at most `count`.
std::vector<WaterfallRowItemInfo *> exportablePhotos(QryPhonePhotoVideos &reader, int count)
{
    std::vector<WaterfallRowItemInfo *> chosen;
    for (WaterfallRowItemInfo &record : reader.photos) {
        if (static_cast<int>(chosen.size()) == count)
            break;
        if (record.kind != WaterfallRowItemInfo::Header && !record.iCloud && !record.picture.path.isEmpty())
            chosen.push_back(&record);
    }
    return chosen;
}

/// Clicks the export button of a view whose records are ticked and prints the seconds from the click to the result
/// page with the number of records ticked.
template <class View>
int timeExport(View &view, const QString &target, const std::function<int()> &tickedCount)
{
    QElapsedTimer clock;
    double taken = 0;
    QTimer resultPage;
    QObject::connect(&resultPage, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->inherits("ExportDlg"))
            return;
        taken = seconds(clock);
        dialog->accept();
    });
    resultPage.start(resultPollMilliseconds);
    FileDialog::setNextAnswer(target);
    clock.start();
    view.on_btnExport_clicked();
    std::printf("%.6f %d\n", taken, tickedCount());
    return taken > 0 ? 0 : 1;
}

/// Made-up contacts with one number each, named alike or each differently.
class MadeUpContacts final : public Sqlite3Reader<ContactRecord>
{
public:
    MadeUpContacts(int count, bool oneName)
    {
        m_records.resize(static_cast<size_t>(count));
        for (int index = 0; index < count; ++index) {
            ContactRecord &contact = m_records[static_cast<size_t>(index)];
            contact.name = oneName ? "" : "Contact " + std::to_string(index);
            contact.phones = {{"_$!<Mobile>!$_", std::to_string(5550000 + index)}};
            contact.thumbnail = "-";
        }
        finish();
    }

private:
    void load() override {}
};

/// Ticks every contact and exports them through the contacts page.
int exportContacts(bool oneName, int count, const QString &target)
{
    Contacts view;
    view.resize(viewSize);
    view.setReader(new MadeUpContacts(count, oneName));
    view.showView();
    view.onCkBoxClicked(true);
    return timeExport(view, target, [&] { return view.selectedRecordCount(); });
}

/// Ticks the first photos as clicks on their tiles do and exports them through the photo page.
int exportPhotos(const std::string &folder, int count, const QString &target)
{
    const auto reader = cameraRoll(folder);
    PhotosDialog view;
    view.resize(viewSize);
    view.setReader(reader);
    view.showView();
    const std::vector<WaterfallRowItemInfo *> ticked = exportablePhotos(*reader, count);
    for (WaterfallRowItemInfo *record : ticked)
        record->checkCount = 1;
    view.updateCheckCount(static_cast<int>(ticked.size()));
    return timeExport(view, target, [&] { return view.selectedCount(); });
}

int printSources(const std::string &folder, int count)
{
    const auto reader = cameraRoll(folder);
    for (const WaterfallRowItemInfo *record : exportablePhotos(*reader, count))
        std::printf("%s\n", record->picture.path.toUtf8().constData());
    return 0;
}

/// Opens a view on its reader until its first page is painted and returns the seconds taken.
template <class View, class Reader>
double openSeconds(Reader reader)
{
    View view;
    view.resize(viewSize);
    QElapsedTimer clock;
    clock.start();
    view.setReader(reader);
    view.showView();
    view.repaint();
    return seconds(clock);
}

struct ListView {
    const char *name;
    Recovery category;
    std::function<double(Sqlite3Base *reader)> open;
};

double leastOf(const std::function<double()> &open)
{
    double least = open();
    for (int round = 1; round < openRounds; ++round)
        least = std::min(least, open());
    return least;
}

int openViews(const std::string &folder)
{
    const ListView listViews[] = {
        {"contacts", Recovery::Contacts, openSeconds<Contacts, Sqlite3Base *>},
        {"calls", Recovery::Calls, openSeconds<CallsDialog, Sqlite3Base *>},
        {"calendar", Recovery::Calendar, openSeconds<CalendarDlg, Sqlite3Base *>},
        {"reminders", Recovery::Reminders, openSeconds<ReminderDlg, Sqlite3Base *>},
        {"notes", Recovery::Notes, openSeconds<NoteDialog, Sqlite3Base *>},
        {"bookmarks", Recovery::Safari, openSeconds<SafariDlg, Sqlite3Base *>},
        {"voiceMemos", Recovery::VoiceMemos, openSeconds<VoiceMemoDlg, Sqlite3Base *>},
    };
    const bool newSchema = newAddressBookSchema(iosVersion);
    for (const ListView &view : listViews) {
        // Each view owns its reader.
        const double least =
            leastOf([&] { return view.open(createCategoryReader(view.category, folder.c_str(), newSchema)); });
        std::printf("%s %.6f\n", view.name, least);
    }
    // The photo and video pages share one reader, as in the product.
    const auto media = cameraRoll(folder);
    std::printf("photos %.6f\n", leastOf([&] { return openSeconds<PhotosDialog>(media); }));
    std::printf("videos %.6f\n", leastOf([&] { return openSeconds<VideoDialog>(media); }));
    return 0;
}

int exportChats(const std::string &folder, const QString &target)
{
    InspectOptions options;
    options.folder = folder;
    options.iosVersion = iosVersion;
    const auto maps = scanChats(options);
    const QString into = target + '/';
    long long messages = 0;
    QElapsedTimer clock;
    clock.start();
    for (const auto &map : maps)
        for (auto &[userName, account] : map->accounts())
            for (auto &[peer, session] : account.sessions) {
                messages += session.msgIndex.count(allMessages);
                const ChatExportResult result = ChatTextExport::exportSessionToTxt(&session, into, allMessages, {});
                if (!result.ok) {
                    std::fprintf(stderr, "%s\n", result.error.toUtf8().constData());
                    return 1;
                }
            }
    std::printf("%.6f %lld\n", seconds(clock), messages);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc >= 3 ? argv[1] : "";
    const std::map<std::string, int> argumentCounts{
        {"photos", 5}, {"sources", 4}, {"views", 3}, {"chats", 4}, {"contacts", 5}};
    if (const auto known = argumentCounts.find(mode); known == argumentCounts.end() || known->second != argc) {
        std::fputs("usage: bench-export photos FOLDER COUNT TARGET | sources FOLDER COUNT | views FOLDER | "
                   "chats FOLDER TARGET | contacts one|distinct COUNT TARGET\n",
                   stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (!LanguageManager::instance().load(toQString(moduleDirectory() + "TXLang.ini")))
        return 1;
    if (mode == "contacts")
        return exportContacts(std::string(argv[2]) == "one", std::stoi(argv[3]), QString::fromUtf8(argv[4]));
    std::string folder = argv[2];
    if (folder.back() != '/')
        folder += '/';
    if (mode == "photos")
        return exportPhotos(folder, std::stoi(argv[3]), QString::fromUtf8(argv[4]));
    if (mode == "chats")
        return exportChats(folder, QString::fromUtf8(argv[3]));
    if (mode == "sources")
        return printSources(folder, std::stoi(argv[3]));
    return openViews(folder);
}
