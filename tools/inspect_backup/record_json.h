#pragma once

// The category records as JSON, each field under its name in the code; the call's type and time and the note's dates
// keep the keys they have always had ("type", "date", "created", "modified"), so that saved outputs stay comparable.

#include "recovery/backup/recovery_category.h"

#include <QJsonArray>

#include <vector>

class Sqlite3Base;
struct WaterfallRowItemInfo;

/// The records of the reader of a category; binary fields, such as a thumbnail, in base64.
[[nodiscard]] QJsonArray recordsJson(Recovery category, Sqlite3Base &reader);

/// The assets of a photo or video list, headers left out.
[[nodiscard]] QJsonArray assetsJson(const std::vector<WaterfallRowItemInfo> &list);
