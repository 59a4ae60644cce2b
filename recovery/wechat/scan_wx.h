#pragma once

#include "recovery/backup/scanner_base.h"

#include <functional>

class WxAccountMap;
class WxContact;

/// The chat scan: finds the chat app's accounts in the backup being scanned and hands them over, with their
/// contacts and conversations, live and deleted, as one scan result.
class ScanWx : public ScannerBase
{
public:
    ScanWx();

    /// True with one chat result, also when the backup holds no chat data; false when cancelled.
    bool run(int options, ScanHost *host) override;

    /// How contacts get their head pictures during the scan; by default from the backup, from the image loader, or
    /// built in.
    void setHeadImageLoader(std::function<void(WxContact &)> loader) { m_headImageLoader = std::move(loader); }

private:
    bool scanAccounts();

    std::function<void(WxContact &)> m_headImageLoader;
};
