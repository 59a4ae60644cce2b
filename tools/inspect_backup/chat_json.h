#pragma once

// The chat scan of a backup, for a developer to read.

#include "tools/inspect_backup/inspect_options.h"

#include <QJsonArray>

/// The chat accounts that the chat scan finds, without downloading any picture: each with its profile and its
/// conversations, their flags and counts, and unless a summary is asked for, their messages.
[[nodiscard]] QJsonArray inspectChats(const InspectOptions &options);
