#pragma once

// The call log of a backup.

#include "recovery/backup/sqlite3_reader.h"

#include <string>

/// One call as the call view shows it.
struct CallRecord : RecordHead {
    /// "0" incoming, "1" outgoing, "2" FaceTime.
    std::string callType;
    /// The contact's name, "-" when none is known.
    std::string name;
    /// The place the phone stored for the number, "0" when none.
    std::string location;
    std::string number;
    /// "hh:mm:ss" for a call that lasted; for one of no length "0" (missed, incoming) or "1" (declined).
    std::string duration;
    std::string callTime;
};

/// Reads the calls, newest first, naming a caller from the address book when the log has no name. No call is reported
/// as deleted.
class CallHistory final : public Sqlite3Reader<CallRecord>
{
public:
    explicit CallHistory(const char *backupFolder);

    /// Seconds as "hh:mm:ss", the hours not limited to two digits.
    [[nodiscard]] static std::string formatDuration(const std::string &seconds);

private:
    void load() override;
    void nameCallers();
};
