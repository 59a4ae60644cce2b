#pragma once

#include <QList>
#include <QString>

/// One uninstall survey as the window hands it to the report thread.
struct SurveyReport {
    QString product;
    /// The version of Recovery; "0.0" when it is unknown.
    QString pversion;
    QString ptype;
    /// The codes of the chosen reasons, in the order of the form.
    QList<QString> category;
    QString content;
    QString contact_val;
    QString contact_key;
    QString attachment;
    bool hasAttachment = false;
};
