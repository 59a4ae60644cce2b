#pragma once

#include <QString>

/// One feedback report as the window hands it to the sender.
struct FeedbackRecord {
    QString product;
    QString ptype;
    /// Empty when Recovery's version is unknown.
    QString pversion;
    /// "1" to "4".
    QString category;
    QString content;
    QString name;
    QString contact_key;
    QString contact_val;
    QString reportPath;
    QString attachmentPath;
    bool hasAttachment = false;
    bool hasReport = false;
};
