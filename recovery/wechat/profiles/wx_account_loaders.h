#pragma once

// Accounts found among the chat app's files: each file of the app's domain is offered to both readers in turn.

#include <atomic>

struct BackupFileEntry;
class WxAccountMap;

/// Reads a key-value profile file ("mmsetting.archive" + a separator + the user name) into its account, which it
/// makes when new. False when the entry is no such file.
bool loadAccountFromMmkv(const BackupFileEntry &entry, WxAccountMap &map, const std::atomic<bool> &cancel);

/// Reads an older archived profile ("mmsetting.archive" in an account's folder) into a new account; an account that
/// exists already is left as it is. False only when the entry is no such file.
bool loadAccountFromArchive(const BackupFileEntry &entry, WxAccountMap &map, const std::atomic<bool> &cancel);
