#pragma once

// The chat app's data for sample backups: written through real SQLite, with real deletions.

#include <string>

/// Writes the chat app's files of the test account into a backup folder and lists them in its Manifest.db: the
/// accounts wxid_owner (contacts and conversations of every kind, both full-text layouts, session records, media and
/// head images), wxid_old (an older profile and one chat) and wxid_empty (a profile of three bytes).
void writeChatTestAccount(const std::string &backupFolder);

/// Writes a small, believable chat history into a backup folder for the demo: the account wxid_lin with family,
/// work and group conversations holding every kind of message, with pictures, a voice, and deleted messages.
void writeDemoChats(const std::string &backupFolder);

/// Writes the chats of one busy account, wxid_bulk, for the larger samples: `conversations` friends with
/// `messagesPerConversation` messages each, spread over its message databases and all in its full-text index. One
/// message in `deletedEvery` is deleted: half of those stay in the index, the other half only in its free space.
/// With a `headImageAddress`, each friend's head image is to be fetched from it followed by the friend's number.
void writeChatVolume(const std::string &backupFolder, int conversations, int messagesPerConversation,
                     int deletedEvery = 20, const std::string &headImageAddress = {});

/// The lower-case MD5 of a user name, which names the app's folders and tables.
[[nodiscard]] std::string chatHash(const std::string &userName);
