#pragma once

// The sample chat account, scanned as the chat browser receives it.

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class WxAccountMap;
class WxSession;

/// The scan-result buffer of a chat scan over a backup folder; `scans` results of it, one after the other.
[[nodiscard]] std::vector<char> chatScanBuffer(const std::string &backupFolder, int scans = 1);

/// Gives Bob's chat in the sample `added` more messages, most a minute apart, some longer.
void addLongChat(const std::string &backupFolder, int added);
/// Gives Bob's chat a long message whose overflow pages are overwritten: the list of messages holds it, its text
/// does not read.
void addUnreadableBobMessage(const std::string &backupFolder, int id, std::int64_t time);
/// Gives Bob's chat a text message "at T" sent at each of those times, in seconds since 1970.
void addTimedMessages(const std::string &backupFolder, const std::vector<std::int64_t> &times);

/// Gives Bob's chat one message that he sent, of that type and content, at that time in seconds since 1970.
void addBobMessage(const std::string &backupFolder, int id, std::int64_t time, int type, const std::string &content);
/// Lists a media file of a message of Bob's chat, in the account's folder of that kind ("Audio", "Img"), and returns
/// the path where the caller writes it.
[[nodiscard]] std::string bobMediaFile(const std::string &backupFolder, const char *folder, int id,
                                       const char *extension);

/// Writes the sample account once for the suite, and scans it afresh for each test.
class ScannedChats : public testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] WxSession &session(const std::string &peer);

    static TempFolder *backup;
    WxAccountMap *map = nullptr;
    TempFolder target;
};
