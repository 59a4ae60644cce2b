#pragma once

// A settings file whose comment lines survive a rewrite.

#include "platform/whole_file.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

/// Key/value access to an ini-style UTF-8 file through `QSettings`, in the text form of `myReadFunc`. The comment
/// lines ("#" or ";" first after blanks) are recorded when the file is read and, when a change is written, put back
/// at their old line numbers; those the new file no longer reaches follow its end. A file that did not read cleanly
/// is never rewritten. A link stays a link: the file that it names when the object is made is read and replaced from
/// then on. That file is read through one descriptor, checked to be a regular file of at most `largestFileBytes`,
/// and replaced by a new file beside it; the settings object itself works on a copy in a folder of the process's
/// own. What stands there and is no such file is neither read nor written: it has no keys and takes no change, and
/// one that another writer puts in the file's place after it was read takes none either. A change that another
/// writer made meanwhile is read again before a change of ours is written.
class IniWithComments
{
public:
    /// The largest settings file that is read.
    static constexpr qint64 largestFileBytes = 4 << 20;

    explicit IniWithComments(const QString &path);
    /// Each change was written when it was made: nothing is left to write.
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
    /// Reads the file again when it is no longer what was last read, and gives the settings object a copy of it. Why
    /// it cannot be read, when it cannot.
    std::optional<QString> load();
    /// Records the comment lines by line number, 0 for the first line.
    void readIniComment(const QByteArray &text);
    /// Replaces the file by the settings object's rewrite with the recorded comments in their places.
    bool WriteIniComment();

    std::map<int, QString> iniCommentLines;
    QString m_path;
    /// The file that the path named when the object was made.
    QString m_target;
    /// The file as it was last read or written; none when there was none.
    std::optional<FileSnapshot> m_read;
    /// The private folder of the settings object's copies, one for each reading.
    std::unique_ptr<QTemporaryDir> m_copies;
    int m_loads = 0;
    /// None when the file was refused.
    std::unique_ptr<QSettings> m_settings;
};
