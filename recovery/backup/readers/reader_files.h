#pragma once

// The catalogue IDs of the databases that the category readers read.

#include <string_view>

namespace readerFiles {

/// HomeDomain, Library/CallHistoryDB/CallHistory.storedata
inline constexpr std::string_view callHistory = "5a4935c78a5255723f707230a451d79c540d2741";
/// HomeDomain, Library/AddressBook/AddressBook.sqlitedb
inline constexpr std::string_view addressBook = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
/// HomeDomain, Library/AddressBook/AddressBookImages.sqlitedb
inline constexpr std::string_view addressBookImages = "cd6702cea29fe89cf280a76794405adb17f9a0ee";
/// HomeDomain, Library/Calendar/Calendar.sqlitedb
inline constexpr std::string_view calendar = "2041457d5fe04d39d0ab481178355df6781e6858";
/// AppDomainGroup-group.com.apple.notes, NoteStore.sqlite
inline constexpr std::string_view noteStore = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
/// HomeDomain, Library/Notes/notes.sqlite
inline constexpr std::string_view olderNotes = "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c";
/// HomeDomain, Library/Safari/Bookmarks.db
inline constexpr std::string_view bookmarks = "d1f062e2da26192a6625d968274bfda8d07821e4";
/// CameraRollDomain, Media/PhotoData/Photos.sqlite
inline constexpr std::string_view photoLibrary = "12b144c0bd44f2b3dffd9186d3f9c05b917cee25";
/// MediaDomain, Media/Recordings/CloudRecordings.db
inline constexpr std::string_view recordings = "d772584b01fa324f5e88f2775869130f56a46e02";
/// MediaDomain, Library/Recordings/CloudRecordings.db
inline constexpr std::string_view olderRecordings = "b39e461eaa52a8cc6117e343be5f7abc6bd9fca4";

} // namespace readerFiles
