#pragma once

// The kinds of phone data that readers, views, the scan page and the scan results name.

#include <QMetaType>

/// One category of phone data. The numbers are those that signals and stored results carry.
enum class Recovery {
    Photos = 0,
    Videos = 1,
    VoiceMemos = 2,
    Contacts = 3,
    Calls = 4,
    Calendar = 5,
    Reminders = 6,
    Notes = 7,
    Safari = 8,
    WeChat = 9,
    Sms = 10,
};

Q_DECLARE_METATYPE(Recovery)
