#pragma once

// What a sample backup holds, record by record, so that tests can hold every reader against it. Times are Apple time
// stamps (whole seconds since 2001-01-01 UTC; 0 where the database holds NULL); stored files are named by their
// lower-case file IDs, empty where the backup does not hold the file. Each list is in the order in which the category
// lists its records; records whose sort keys are equal may come in any order.

#include <cstdint>
#include <string>
#include <vector>

/// The phone that made the backup.
struct SampleDevice {
    std::string name;
    std::string productType;
    std::string productVersion;
    std::string buildVersion;
    std::string udid;
    std::string serialNumber;
    std::string phoneNumber;
};

struct SampleLabeledValue {
    std::string label; ///< The label text as the address book stores it; "other" for none, "Other>" when carved.
    std::string value;
    bool operator==(const SampleLabeledValue &) const = default;
};

/// A contact as the address book shows it: live, or deleted and still whole in the free space of the full-text table.
struct SampleContact {
    bool deleted = false;
    std::string name; ///< First name followed by last name, "-" for a missing part.
    std::vector<SampleLabeledValue> phones;
    std::vector<SampleLabeledValue> emails;
    std::vector<SampleLabeledValue> urls;
    /// Each address as its parts Street, SubLocality, City, State, ZIP and Country, those present, joined by ",".
    std::vector<SampleLabeledValue> addresses;
    std::string thumbnail; ///< The picture's bytes; "-" for none.
    /// For a deleted contact, the phone text of its full-text row, from which its phones were cut.
    std::string searchPhones;
};

enum class SampleCallType { Incoming, Outgoing, FaceTime };

struct SampleCall {
    SampleCallType type = SampleCallType::Incoming;
    std::string name;     ///< The stored name, else that of the contact with this number, else "-".
    std::string location; ///< The stored place, "0" for none or an unknown one.
    std::string number;
    double duration = 0; ///< Seconds; 0 for a missed or declined call.
    std::int64_t date = 0;
};

struct SampleEvent {
    std::string summary;
    std::string description; ///< "-" for NULL.
    std::int64_t lastModified = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string location; ///< The address, or else the place's title, line feeds as blanks; empty for none.
};

/// A reminder of a reminder store, or a calendar item of a phone that kept its reminders in the calendar.
struct SampleReminder {
    std::string title;
    bool completed = false;
    std::string notes; ///< "-" for NULL.
    /// In a store the web addresses of the rows that follow it, joined without separator; for a calendar item its own,
    /// "-" for NULL.
    std::string url;
    std::int64_t due = 0;
    std::int64_t lastModified = 0; ///< For a calendar item; 0 in a store.
    /// In a store its addresses joined without separator, for a calendar item the title of its alarm's place; line
    /// feeds as blanks.
    std::string location;
    int priority = 0; ///< 1 high, 5 medium, 9 low, other values none.
    std::string list; ///< Its list's name; for a calendar item "D" where the calendar's title holds "DEFAULT".
};

struct SampleNoteAttachment {
    /// In the note store the attachment's identifier and ".jpg"; in the older database its file name.
    std::string name;
    /// In the note store the file whose path holds the identifier and sorts last; in the older database the one file
    /// of that name.
    std::string fileId;
};

struct SampleNote {
    std::string title;
    std::string body; ///< UTF-8; empty for a locked note.
    std::int64_t created = 0;
    std::int64_t modified = 0;
    std::vector<SampleNoteAttachment> attachments;
    bool locked = false;
    bool recentlyDeleted = false; ///< It lies in Recently Deleted, which still counts as existing.
};

struct SampleBookmark {
    std::string title; ///< "-" for NULL.
    std::string url;   ///< "-" for NULL.
};

enum class SampleMediaKind { Photo, Video };

/// One asset of the camera roll; the asset table is the only source of its facts.
struct SampleMedia {
    SampleMediaKind kind = SampleMediaKind::Photo;
    std::string directory; ///< As the asset table holds it, such as "DCIM/100APPLE".
    std::string fileName;
    std::int64_t created = 0;
    bool trashed = false;
    double duration = 0;
    std::string fileId;      ///< The full-size file.
    std::string thumbnailId; ///< The stored thumbnail: "5003.JPG" where it exists, else "5005.JPG".
};

struct SampleVoiceMemo {
    std::string label; ///< "-" for NULL.
    std::int64_t date = 0;
    double duration = 0;
    std::string fileId;
    std::uint64_t fileSize = 0;
};

/// Everything a sample backup holds, category by category.
struct SampleRecords {
    SampleDevice device;
    std::vector<SampleContact> contacts;     ///< In Chinese collation order of the names.
    std::vector<SampleCall> calls;           ///< Newest first.
    std::vector<SampleEvent> events;         ///< Latest start first.
    std::vector<SampleReminder> reminders;   ///< By due time, those without one first.
    std::vector<SampleNote> notes;           ///< Newest first.
    std::vector<SampleBookmark> bookmarks;   ///< In table order.
    std::vector<SampleMedia> media;          ///< Photos and videos, newest first.
    std::vector<SampleVoiceMemo> voiceMemos; ///< Newest first.
};
