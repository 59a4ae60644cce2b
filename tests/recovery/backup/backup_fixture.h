#pragma once

// Small backups for the readers' tests, written through real SQLite.

#include "tests/support/files.h"

#include <string>
#include <string_view>

/// Runs SQL on a database file, creating it when it is missing. A failing statement fails the test.
void executeSql(const std::string &path, std::string_view sql);

/// A backup folder with a non-ASCII name and a catalogue, to which a test adds stored files.
class BackupFixture
{
public:
    enum class Layout { SubFolders, Flat };

    explicit BackupFixture(Layout layout = Layout::SubFolders);

    /// The backup folder, ending with "/".
    [[nodiscard]] const std::string &folder() const { return m_folder; }

    /// Where the backup stores a file of that domain and path.
    [[nodiscard]] std::string storedPath(std::string_view domain, std::string_view relativePath) const;

    /// Lists a file in the catalogue and stores the content; returns the stored path.
    std::string addFile(std::string_view domain, std::string_view relativePath, std::string_view content);

    /// Lists a database in the catalogue and makes it from SQL; returns the stored path.
    std::string addDatabase(std::string_view domain, std::string_view relativePath, std::string_view sql);

    /// Runs SQL on the catalogue.
    void executeOnManifest(std::string_view sql) const;

private:
    TempFolder m_temp;
    std::string m_folder;
    Layout m_layout;
};

// Where the phone keeps the databases that the readers read.
inline constexpr const char *homeDomain = "HomeDomain";
inline constexpr const char *addressBookPath = "Library/AddressBook/AddressBook.sqlitedb";
inline constexpr const char *addressBookImagesPath = "Library/AddressBook/AddressBookImages.sqlitedb";
inline constexpr const char *callHistoryPath = "Library/CallHistoryDB/CallHistory.storedata";
inline constexpr const char *calendarPath = "Library/Calendar/Calendar.sqlitedb";
inline constexpr const char *bookmarksPath = "Library/Safari/Bookmarks.db";
inline constexpr const char *olderNotesPath = "Library/Notes/notes.sqlite";
inline constexpr const char *notesDomain = "AppDomainGroup-group.com.apple.notes";
inline constexpr const char *noteStorePath = "NoteStore.sqlite";
inline constexpr const char *cameraRollDomain = "CameraRollDomain";
inline constexpr const char *photoLibraryPath = "Media/PhotoData/Photos.sqlite";
inline constexpr const char *mediaDomain = "MediaDomain";
inline constexpr const char *recordingsPath = "Media/Recordings/CloudRecordings.db";
inline constexpr const char *olderRecordingsPath = "Library/Recordings/CloudRecordings.db";
