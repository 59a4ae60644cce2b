#pragma once

// A settings file whose comment lines survive a rewrite.

#include "platform/whole_file.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

/// Key/value access to an ini-style UTF-8 file through `QSettings`, in the text form of `myReadFunc`. The comment
/// lines ("#" or ";" first after blanks) are recorded when the file is opened and, when a change was written, put
/// back at their old line numbers; those the new file no longer reaches follow its end. A file that did not read
/// cleanly is never rewritten. A link stays a link: the file that it names is written. What stands at the path and is
/// no regular file, or is larger than `largestFileBytes`, is neither read nor written: it has no keys and takes no
/// change, and one that another writer puts in the file's place after it was read takes none either.
class IniWithComments
{
public:
    /// The largest settings file that is read.
    static constexpr qint64 largestFileBytes = 4 << 20;

    explicit IniWithComments(const QString &path);
    /// Writes pending changes, then puts the comments back.
    ~IniWithComments();
    IniWithComments(const IniWithComments &) = delete;
    IniWithComments &operator=(const IniWithComments &) = delete;

    /// Writes the change at once. False, logged, and the key keeps its old value, when the key or the value would not
    /// read back as it is, the file did not read cleanly, was refused, or could not be written.
    bool setValue(const QString &key, const QVariant &value);
    [[nodiscard]] QVariant value(const QString &key, const QVariant &defaultValue = {}) const;

    /// The format's registration, made once for the process.
    [[nodiscard]] static QSettings::Format format();

private:
    /// Records the comment lines by line number, 0 for the first line.
    bool readIniComment(const QString &path);
    /// Replaces the file by a copy with the recorded comments in their places.
    bool WriteIniComment(const QString &path) const;

    std::map<int, QString> iniCommentLines;
    /// The file's owner when it was opened: the settings object's rewrite makes the file the process's.
    std::optional<FileOwner> m_owner;
    /// None when the file was refused.
    std::unique_ptr<QSettings> m_settings;
    QString m_path;
    bool m_changed = false;
};
