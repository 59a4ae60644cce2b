#pragma once

/// The bit numbers of a chat contact's flag set.
enum class WxContactFlag : int {
    Friend = 1,
    ChatRoom = 2,
    /// An official account.
    Official = 3,
    /// A conversation whose peer is not known.
    Unknown = 4,
    /// Neither friend, group nor official account, and without any message.
    SilentStranger = 5,
    /// Came from deleted data: every message of its conversation counts as deleted.
    Deleted = 6,
    Owner = 7,
    /// Rebuilt from a deleted user row of the full-text index.
    DeletedContact = 8,
    /// The conversation was made or completed from a session record.
    FromRecord = 9,
};
