#pragma once

// The chat scan of a backup folder, run as the product runs it but without downloads.

#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "tools/inspect_backup/inspect_options.h"

#include <memory>
#include <vector>

/// The chat scan's results, as the scan hands them to the chat page; none when it finds no chat data.
[[nodiscard]] RecoveryInfoList scanChatResults(const InspectOptions &options);
/// The account maps that the chat scan finds in the folder, none when it finds no chat data.
[[nodiscard]] std::vector<std::unique_ptr<WxAccountMap>> scanChats(const InspectOptions &options);
