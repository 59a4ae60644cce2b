#pragma once

// The chat scan of a backup folder, run as the product runs it but without downloads.

#include "recovery/wechat/records/wx_account_map.h"
#include "tools/inspect_backup/inspect_options.h"

#include <memory>
#include <vector>

/// The account maps that the chat scan finds in the folder, none when it finds no chat data.
[[nodiscard]] std::vector<std::unique_ptr<WxAccountMap>> scanChats(const InspectOptions &options);
