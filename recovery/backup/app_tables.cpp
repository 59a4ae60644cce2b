#include "recovery/backup/app_tables.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace {

/// A table's column definitions, one after the other, each ended by ", " but the last.
struct AppTable {
    std::string_view name;
    /// The database that holds the table, in a word.
    std::string_view store;
    std::string_view columns;
};

constexpr AppTable appTables[] = {
    {"Files", "catalogue", "fileID TEXT, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB"},
    {"ZCALLRECORD", "calls",
     "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, ZCALLTYPE INTEGER, "
     "ZDISCONNECTED_CAUSE INTEGER, ZFACE_TIME_DATA INTEGER, ZNUMBER_AVAILABILITY INTEGER, ZORIGINATED "
     "INTEGER, ZREAD INTEGER, ZJUNKCONFIDENCE INTEGER, ZJUNKIDENTIFICATIONCATEGORY INTEGER, ZDATE "
     "TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZDEVICE_ID VARCHAR, ZISO_COUNTRY_CODE VARCHAR, "
     "ZLOCATION VARCHAR, ZNAME VARCHAR, ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR"},
    {"ABPerson", "contacts",
     "ROWID INTEGER PRIMARY KEY, First TEXT, Last TEXT, Middle TEXT, FirstPhonetic TEXT, MiddlePhonetic "
     "TEXT, LastPhonetic TEXT, Organization TEXT, Department TEXT, Note TEXT, Kind INTEGER, Birthday TEXT, "
     "JobTitle TEXT, Nickname TEXT, Prefix TEXT, Suffix TEXT, FirstSort TEXT, LastSort TEXT, CreationDate "
     "INTEGER, ModificationDate INTEGER, CompositeNameFallback TEXT, ExternalIdentifier TEXT, "
     "ExternalModificationTag TEXT, ExternalUUID TEXT, StoreID INTEGER, DisplayName TEXT, "
     "ExternalRepresentation BLOB, FirstSortSection TEXT, LastSortSection TEXT, FirstSortLanguageIndex "
     "INTEGER, LastSortLanguageIndex INTEGER, PersonLink INTEGER, ImageURI TEXT, IsPreferredName INTEGER, "
     "guid TEXT, PhonemeData TEXT, AlternateBirthday TEXT, MapsData TEXT, FirstPronunciation TEXT, "
     "MiddlePronunciation TEXT, LastPronunciation TEXT, OrganizationPhonetic TEXT, "
     "OrganizationPronunciation TEXT, PreviousFamilyName TEXT, PreferredLikenessSource TEXT, "
     "PreferredPersonaIdentifier TEXT, PreferredChannel TEXT, DowntimeWhitelist TEXT, ImageType TEXT, "
     "ImageHash BLOB, MemojiMetadata BLOB"},
    {"ABMultiValue", "contacts",
     "UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER, label INTEGER, "
     "value TEXT, guid TEXT"},
    {"ABMultiValueEntry", "contacts", "parent_id INTEGER, key INTEGER, value TEXT"},
    {"ABPersonFullTextSearch_content", "contacts",
     "docid INTEGER PRIMARY KEY, c0First, c1Last, c2Middle, c3FirstPhonetic, c4MiddlePhonetic, "
     "c5LastPhonetic, c6Organization, c7OrganizationPhonetic, c8Department, c9Note, c10Birthday, "
     "c11JobTitle, c12Nickname, c13Prefix, c14Suffix, c15DisplayName, c16Phone, c17Email, c18Address, "
     "c19SocialProfile, c20URL, c21RelatedNames, c22IM, c23Date, c24SupplementalCompositeNameTerms"},
    {"ABThumbnailImage", "contact pictures",
     "ROWID INTEGER PRIMARY KEY, record_id INTEGER, format INTEGER, derived_from_format INTEGER, data BLOB"},
    // Read by none, but known: its rows begin like those of a newer version of the pictures' table, with a column more,
    // and are its own.
    {"ABFullSizeImage", "contact pictures",
     "ROWID INTEGER PRIMARY KEY, record_id INTEGER, crop_x INTEGER, crop_y INTEGER, crop_width INTEGER, data BLOB"},
    {"CalendarItem", "calendar",
     "ROWID INTEGER PRIMARY KEY, summary TEXT, location_id INTEGER, description TEXT, start_date REAL, "
     "start_tz TEXT, end_date REAL, all_day INTEGER, calendar_id INTEGER, orig_item_id INTEGER, orig_date "
     "REAL, organizer_id INTEGER, self_attendee_id INTEGER, status INTEGER, availability INTEGER, "
     "privacy_level INTEGER, url TEXT, last_modified REAL, sequence_num INTEGER, birthday_id INTEGER, "
     "modified_properties INTEGER, external_tracking_status INTEGER, external_id TEXT, external_mod_tag "
     "TEXT, unique_identifier TEXT, external_schedule_id TEXT, external_rep BLOB, response_comment TEXT, "
     "hidden INTEGER, has_recurrences INTEGER, has_attendees INTEGER, UUID TEXT, entity_type INTEGER, "
     "priority INTEGER, due_date REAL, due_tz TEXT, due_all_day INTEGER, completion_date REAL, "
     "creation_date REAL"},
    {"Location", "calendar",
     "ROWID INTEGER PRIMARY KEY, title TEXT, address TEXT, latitude REAL, longitude REAL, reference_frame "
     "INTEGER, radius REAL, item_owner_id INTEGER, alarm_owner_id INTEGER, routing TEXT, map_kit_handle "
     "BLOB"},
    {"Calendar", "calendar",
     "ROWID INTEGER PRIMARY KEY, store_id INTEGER, title TEXT, flags INTEGER, color TEXT, type TEXT, "
     "supported_entity_types INTEGER, external_id TEXT, UUID TEXT, display_order INTEGER"},
    {"Alarm", "calendar",
     "ROWID INTEGER PRIMARY KEY, trigger_date REAL, trigger_interval INTEGER, type INTEGER, proximity "
     "INTEGER, disabled INTEGER, calendaritem_owner_id INTEGER, calendar_owner_id INTEGER, external_id "
     "TEXT, UUID TEXT"},
    {"AlarmChanges", "calendar",
     "record INTEGER, type INTEGER, sequence_number INTEGER, calendaritem_owner_id INTEGER, "
     "calendar_owner_id INTEGER, external_id TEXT, UUID TEXT"},
    {"ZREMCDOBJECT", "reminders",
     "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCOMPLETED INTEGER, ZFLAGGED INTEGER, "
     "ZPRIORITY INTEGER, ZLIST INTEGER, ZREMINDER INTEGER, ZCREATIONDATE TIMESTAMP, ZCREATIONDATE1 "
     "TIMESTAMP, ZDUEDATE TIMESTAMP, ZCOMPLETIONDATE TIMESTAMP, ZLASTMODIFIEDDATE TIMESTAMP, ZADDRESS "
     "VARCHAR, ZNOTES VARCHAR, ZTITLE1 VARCHAR, ZURL VARCHAR, ZNAME1 VARCHAR, ZNAME2 VARCHAR, "
     "ZCKIDENTIFIER VARCHAR"},
    {"ZICCLOUDSYNCINGOBJECT", "notes",
     "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCRYPTOITERATIONCOUNT INTEGER, "
     "ZISPASSWORDPROTECTED INTEGER, ZMARKEDFORDELETION INTEGER, ZMINIMUMSUPPORTEDNOTESVERSION INTEGER, "
     "ZNEEDSINITIALFETCHFROMCLOUD INTEGER, ZNEEDSTOBEFETCHEDFROMCLOUD INTEGER, "
     "ZNEEDSTOSAVEUSERSPECIFICRECORD INTEGER, ZCLOUDSTATE INTEGER, ZACCOUNT INTEGER, ZCHECKEDFORLOCATION "
     "INTEGER, ZFILESIZE INTEGER, ZHANDWRITINGSUMMARYVERSION INTEGER, ZHASMARKUPDATA INTEGER, "
     "ZIMAGECLASSIFICATIONSUMMARYVERSION INTEGER, ZIMAGEFILTERTYPE INTEGER, ZNEEDSINITIALRELATIONSHIPSETUP "
     "INTEGER, ZOCRSUMMARYVERSION INTEGER, ZORIENTATION INTEGER, ZSECTION INTEGER, ZURLEXPIRED INTEGER, "
     "ZLOCATION INTEGER, ZMEDIA INTEGER, ZNOTE INTEGER, ZNOTEUSINGTITLEFORNOTETITLE INTEGER, "
     "ZPARENTATTACHMENT INTEGER, ZAPPEARANCETYPE INTEGER, ZSCALEWHENDRAWING INTEGER, ZVERSION INTEGER, "
     "ZVERSIONOUTOFDATE INTEGER, ZATTACHMENT INTEGER, ZSTATE INTEGER, ZACCOUNT1 INTEGER, ZACCOUNT2 "
     "INTEGER, ZMENTIONNOTIFICATIONATTEMPTCOUNT INTEGER, ZMENTIONNOTIFICATIONSTATE INTEGER, ZNOTE1 "
     "INTEGER, ZPARENTATTACHMENT1 INTEGER, ZTYPE INTEGER, ZACCOUNT3 INTEGER, ZATTACHMENT1 INTEGER, "
     "ZATTACHMENTVIEWTYPE INTEGER, ZISPINNED INTEGER, ZISSYSTEMPAPER INTEGER, ZLEGACYNOTEWASPLAINTEXT "
     "INTEGER, ZNOTEHASCHANGES INTEGER, ZPAPERSTYLETYPE INTEGER, ZPREFERREDBACKGROUNDTYPE INTEGER, "
     "ZACCOUNT4 INTEGER, ZFOLDER INTEGER, ZNOTEDATA INTEGER, ZTITLESOURCEATTACHMENT INTEGER, "
     "ZISHIDDENNOTECONTAINER INTEGER, ZSORTORDER INTEGER, ZOWNER INTEGER, ZACCOUNTTYPE INTEGER, "
     "ZDIDCHOOSETOMIGRATE INTEGER, ZDIDFINISHMIGRATION INTEGER, ZDIDMIGRATEONMAC INTEGER, "
     "ZSERVERSIDEUPDATETASKFAILURECOUNT INTEGER, ZSTOREDATASEPARATELY INTEGER, ZACCOUNTDATA INTEGER, "
     "ZCUSTOMNOTESORTTYPEVALUE INTEGER, ZFOLDERTYPE INTEGER, ZIMPORTEDFROMLEGACY INTEGER, ZACCOUNT5 "
     "INTEGER, ZPARENT INTEGER, ZCREATIONDATE TIMESTAMP, ZCROPPINGQUADBOTTOMLEFTX FLOAT, "
     "ZCROPPINGQUADBOTTOMLEFTY FLOAT, ZCROPPINGQUADBOTTOMRIGHTX FLOAT, ZCROPPINGQUADBOTTOMRIGHTY FLOAT, "
     "ZCROPPINGQUADTOPLEFTX FLOAT, ZCROPPINGQUADTOPLEFTY FLOAT, ZCROPPINGQUADTOPRIGHTX FLOAT, "
     "ZCROPPINGQUADTOPRIGHTY FLOAT, ZDURATION FLOAT, ZMODIFICATIONDATE TIMESTAMP, ZORIGINX FLOAT, ZORIGINY "
     "FLOAT, ZPREVIEWUPDATEDATE TIMESTAMP, ZSIZEHEIGHT FLOAT, ZSIZEWIDTH FLOAT, ZHEIGHT FLOAT, "
     "ZMODIFIEDDATE TIMESTAMP, ZSCALE FLOAT, ZWIDTH FLOAT, ZSTATEMODIFICATIONDATE TIMESTAMP, "
     "ZCREATIONDATE1 TIMESTAMP, ZCREATIONDATE2 TIMESTAMP, ZMODIFICATIONDATEATIMPORT TIMESTAMP, "
     "ZCREATIONDATE3 TIMESTAMP, ZFOLDERMODIFICATIONDATE TIMESTAMP, ZLASTACTIVITYRECENTUPDATESVIEWEDDATE "
     "TIMESTAMP, ZLASTACTIVITYSUMMARYVIEWEDDATE TIMESTAMP, ZLASTATTRIBUTIONSVIEWEDDATE TIMESTAMP, "
     "ZLASTNOTIFIEDDATE TIMESTAMP, ZLASTOPENEDDATE TIMESTAMP, ZLASTVIEWEDMODIFICATIONDATE TIMESTAMP, "
     "ZLEGACYMODIFICATIONDATEATIMPORT TIMESTAMP, ZMODIFICATIONDATE1 TIMESTAMP, "
     "ZCUSTOMNOTESORTTYPEMODIFICATIONDATE TIMESTAMP, ZDATEFORLASTTITLEMODIFICATION TIMESTAMP, "
     "ZPARENTMODIFICATIONDATE TIMESTAMP, ZIDENTIFIER VARCHAR, ZPASSWORDHINT VARCHAR, ZZONEOWNERNAME "
     "VARCHAR, ZADDITIONALINDEXABLETEXT VARCHAR, ZFALLBACKSUBTITLEIOS VARCHAR, ZFALLBACKSUBTITLEMAC "
     "VARCHAR, ZFALLBACKTITLE VARCHAR, ZHANDWRITINGSUMMARY VARCHAR, ZIMAGECLASSIFICATIONSUMMARY VARCHAR, "
     "ZOCRSUMMARY VARCHAR, ZREMOTEFILEURLSTRING VARCHAR, ZSUMMARY VARCHAR, ZTITLE VARCHAR, ZTYPEUTI "
     "VARCHAR, ZURLSTRING VARCHAR, ZUSERTITLE VARCHAR, ZDEVICEIDENTIFIER VARCHAR, ZDISPLAYTEXT VARCHAR, "
     "ZSTANDARDIZEDCONTENT VARCHAR, ZALTTEXT VARCHAR, ZTOKENCONTENTIDENTIFIER VARCHAR, ZTYPEUTI1 VARCHAR, "
     "ZCONTENTHASHATIMPORT VARCHAR, ZFILENAME VARCHAR, ZLEGACYCONTENTHASHATIMPORT VARCHAR, "
     "ZLEGACYIMPORTDEVICEIDENTIFIER VARCHAR, ZLEGACYMANAGEDOBJECTIDURIREPRESENTATION VARCHAR, "
     "ZSELECTEDINKCOLORSTRING VARCHAR, ZSELECTEDINKIDENTIFIER VARCHAR, ZSNIPPET VARCHAR, "
     "ZTHUMBNAILATTACHMENTIDENTIFIER VARCHAR, ZTITLE1 VARCHAR, ZACCOUNTNAMEFORACCOUNTLISTSORTING VARCHAR, "
     "ZNESTEDTITLEFORSORTING VARCHAR, ZNAME VARCHAR, ZSERVERSIDEUPDATETASKLASTATTEMPTEDBUILD VARCHAR, "
     "ZSERVERSIDEUPDATETASKLASTATTEMPTEDVERSION VARCHAR, ZSERVERSIDEUPDATETASKLASTCOMPLETEDBUILD VARCHAR, "
     "ZSERVERSIDEUPDATETASKLASTCOMPLETEDVERSION VARCHAR, ZUSERRECORDNAME VARCHAR, ZSMARTFOLDERQUERYJSON "
     "VARCHAR, ZTITLE2 VARCHAR, ZPAPERASSETSURL VARCHAR, ZPAPERDATABASEURL VARCHAR, "
     "ZREPLICAIDTOBUNDLEIDENTIFIER BLOB, ZACTIVITYEVENTSDATA BLOB, ZASSETCRYPTOINITIALIZATIONVECTOR BLOB, "
     "ZASSETCRYPTOTAG BLOB, ZCRYPTOINITIALIZATIONVECTOR BLOB, ZCRYPTOSALT BLOB, ZCRYPTOTAG BLOB, "
     "ZCRYPTOWRAPPEDKEY BLOB, ZENCRYPTEDVALUESJSON BLOB, ZREPLICAIDTONOTESVERSIONDATA BLOB, "
     "ZSERVERRECORDDATA BLOB, ZSERVERSHAREDATA BLOB, ZUNAPPLIEDENCRYPTEDRECORD BLOB, "
     "ZUSERSPECIFICSERVERRECORDDATA BLOB, ZMERGEABLEDATA BLOB, ZFALLBACKIMAGECRYPTOINITIALIZATIONVECTOR "
     "BLOB, ZFALLBACKIMAGECRYPTOTAG BLOB, ZLINKPRESENTATIONARCHIVEDMETADATA BLOB, ZMARKUPMODELDATA BLOB, "
     "ZMERGEABLEDATA1 BLOB, ZMETADATADATA BLOB, ZSYNAPSEDATA BLOB, ZCRYPTOMETADATAINITIALIZATIONVECTOR "
     "BLOB, ZCRYPTOMETADATATAG BLOB, ZENCRYPTEDMETADATA BLOB, ZMETADATA BLOB, ZLASTNOTIFIEDTIMESTAMPDATA "
     "BLOB, ZLASTVIEWEDTIMESTAMPDATA BLOB, ZREPLICAIDTOUSERIDDICTDATA BLOB, ZCRYPTOVERIFIER BLOB, "
     "ZSERVERSIDEUPDATETASKCONTINUATIONTOKEN BLOB, ZMERGEABLEDATA2 BLOB"},
    {"ZICNOTEDATA", "notes",
     "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE INTEGER, ZCRYPTOINITIALIZATIONVECTOR "
     "BLOB, ZCRYPTOTAG BLOB, ZDATA BLOB"},
    // The older notes store, which a phone keeps from before the current one. Its bodies and attachments have one
    // shape, which only their contents tell apart: the notes reader tells them.
    {"ZNOTE", "older notes",
     "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCONTAINER INTEGER, ZBODY INTEGER, "
     "ZCREATIONDATE TIMESTAMP, ZMODIFICATIONDATE TIMESTAMP, ZAUTHOR VARCHAR, ZTITLE VARCHAR, ZSUMMARY VARCHAR, "
     "ZGUID VARCHAR, ZSERVERID VARCHAR, ZCONTENTTYPE INTEGER, ZDELETEDFLAG INTEGER"},
    {"bookmarks", "bookmarks",
     "id INTEGER PRIMARY KEY, special_id INTEGER, parent INTEGER, type INTEGER, title TEXT, url TEXT, "
     "num_children INTEGER, editable INTEGER, deletable INTEGER, hidden INTEGER, hidden_ancestor_count "
     "INTEGER, order_index INTEGER, external_uuid TEXT, read INTEGER, last_modified REAL, server_id TEXT, "
     "sync_key TEXT, sync_data BLOB, added INTEGER, deleted INTEGER, extra_attributes BLOB, "
     "local_attributes BLOB, fetched_icon BOOL, icon BLOB, dav_generation INTEGER, locally_added BOOL, "
     "archive_status INTEGER, syncable BOOL, web_filter_status INTEGER, modified_attributes UNSIGNED BIG "
     "INT"},
    {"ZASSET", "photos",
     "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCOMPLETE INTEGER, ZFAVORITE INTEGER, "
     "ZHIDDEN INTEGER, ZKIND INTEGER, ZKINDSUBTYPE INTEGER, ZPLAYBACKSTYLE INTEGER, ZSAVEDASSETTYPE "
     "INTEGER, ZTRASHEDSTATE INTEGER, ZHEIGHT INTEGER, ZWIDTH INTEGER, ZADDEDDATE TIMESTAMP, ZDATECREATED "
     "TIMESTAMP, ZDURATION FLOAT, ZMODIFICATIONDATE TIMESTAMP, ZTRASHEDDATE TIMESTAMP, ZLATITUDE FLOAT, "
     "ZLONGITUDE FLOAT, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, ZORIGINALCOLORSPACE VARCHAR, "
     "ZUNIFORMTYPEIDENTIFIER VARCHAR, ZUUID VARCHAR, ZCLOUDASSETGUID VARCHAR"},
    // The chat app's contacts; its table of contacts of other apps has the same columns.
    {"Friend", "chat contacts",
     "userName TEXT, type INTEGER, certificationFlag INTEGER, imgStatus INTEGER, encodeUserName TEXT, "
     "dbContactLocal BLOB, dbContactOther BLOB, dbContactRemark BLOB, dbContactHeadImage BLOB, "
     "dbContactProfile BLOB, dbContactSocial BLOB, dbContactChatRoom BLOB, dbContactBrand BLOB"},
    // The chat app's message tables, one for each conversation, whatever the hash of its peer that names them.
    {"Chat", "chat messages",
     "MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0, "
     "Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER, "
     "TableVer INTEGER DEFAULT 1"},
    {"fts_username_id", "chat index",
     "preCursorMesId INTEGER, nextCursorMesId INTEGER, tableid INTEGER, validflag INTEGER, "
     "usernameid INTEGER PRIMARY KEY, UsrName TEXT"},
    // The content tables of the index's older layout, whatever their number.
    {"fts_message_table_0_content", "chat index",
     "docid INTEGER PRIMARY KEY, c0usernameid INTEGER, c1MesLocalID INTEGER, "
     "c2CreateTime INTEGER, c3Message TEXT, c4reservedInt INTEGER, c5reservedText TEXT"},
    // The newer layout: its list of entries, and its content tables, whatever their number.
    {"fts5_rowid_index_table", "chat index", "tableId INTEGER, userNameId INTEGER, msgLocalId INTEGER"},
    {"fts5_message_table_0_content", "chat index",
     "id INTEGER PRIMARY KEY, c0 TEXT, c1 INTEGER, c2 INTEGER, c3, c4, c5 INTEGER"},
    {"ZCLOUDRECORDING", "recordings",
     "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFLAGS INTEGER, ZFOLDER INTEGER, ZDATE "
     "TIMESTAMP, ZDURATION FLOAT, ZEVICTIONDATE TIMESTAMP, ZLOCALDURATION FLOAT, ZCUSTOMLABEL VARCHAR, "
     "ZENCRYPTEDTITLE VARCHAR, ZPATH VARCHAR, ZUNIQUEID VARCHAR"},
};

std::map<std::string, TableShape, std::less<>> shapesByName()
{
    std::map<std::string, TableShape, std::less<>> shapes;
    for (const AppTable &table : appTables) {
        TableShape &shape = shapes[std::string(table.name)];
        for (size_t begin = 0; begin <= table.columns.size();) {
            const size_t end = std::min(table.columns.find(", ", begin), table.columns.size());
            shape.columns.emplace_back(table.columns.substr(begin, end - begin));
            begin = end + 2;
        }
    }
    return shapes;
}

const std::map<std::string, TableShape, std::less<>> &appShapes()
{
    static const std::map<std::string, TableShape, std::less<>> shapes = shapesByName();
    return shapes;
}

} // namespace

const TableShape &appTableShape(std::string_view table)
{
    const std::map<std::string, TableShape, std::less<>> &shapes = appShapes();
    static const TableShape none;
    const auto found = shapes.find(table);
    return found == shapes.end() ? none : found->second;
}

std::vector<const TableShape *> otherAppTableShapes(std::string_view table)
{
    std::vector<const TableShape *> others;
    const auto *own = std::ranges::find(appTables, table, &AppTable::name);
    if (own == std::end(appTables))
        return others;
    for (const AppTable &other : appTables)
        if (other.store == own->store && other.name != table)
            others.push_back(&appTableShape(other.name));
    return others;
}

bool mayHoldAppTable(const std::vector<std::string> &recordedTables, std::string_view table)
{
    const auto storeOf = [](std::string_view name) -> std::optional<std::string_view> {
        const auto *found = std::ranges::find(appTables, name, &AppTable::name);
        return found == std::end(appTables) ? std::nullopt : std::optional(found->store);
    };
    const std::optional<std::string_view> own = storeOf(table);
    if (!own)
        return true;
    bool other = false;
    for (const std::string &recorded : recordedTables) {
        const std::optional<std::string_view> store = storeOf(recorded);
        if (store == own)
            return true;
        other = other || store.has_value();
    }
    return !other;
}
