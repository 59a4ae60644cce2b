#include "recovery/services/usage/usage_events.h"

#include "analytics/c_ga_help.h"
#include "analytics/event_tag.h"
#include "common/language_manager.h"
#include "common/texts.h"
#include "platform/version.h"

#include <QStringList>
#include <QSysInfo>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr const char *editionText = "Linux";
constexpr const char *editionPrefix = "Vesh/Linux";
const QString eventTag = QString::fromUtf8(usageEventTag.data(), static_cast<int>(usageEventTag.size()));
constexpr const char *clickLabelPrefix = "";

struct ScanEventState {
    int mode = 0;
    QString udid;
    QString model;
};

ScanEventState scanEvents;

std::mutex sinkMutex;
UsageEventSink customSink;

/// The parts of an event text, joined by "/" as they are, without escaping.
QString joined(const QStringList &parts)
{
    return parts.join('/');
}

/// Hands the texts to the test's sink or to the statistics client; a limit makes the client give up after it.
void deliver(const std::string &category, const std::string &action, const std::string &label,
             std::optional<std::chrono::milliseconds> limit = std::nullopt)
{
    UsageEventSink sink;
    {
        const std::lock_guard lock(sinkMutex);
        sink = customSink;
    }
    if (sink)
        sink(category, action, label);
    else if (limit)
        GetGAHelp().SendEventWithin(*limit, category.c_str(), action.c_str(), label.c_str());
    else
        GetGAHelp().SendEvent(category.c_str(), action.c_str(), label.c_str());
}

/// Sends on a thread of its own with copies of the texts, so that the caller never waits and nothing is shared.
void sendDetached(const QString &category, const QString &action, const QString &label)
{
    std::thread([category = toUtf8String(category), action = toUtf8String(action), label = toUtf8String(label)] {
        deliver(category, action, label);
    }).detach();
}

ScanHistoryStore &history()
{
    return ScanHistoryStore::instance();
}

QString guidText()
{
    return toQString(history().guid());
}

QString currentRecordDeviceId()
{
    return history().currentIdx() >= 0 ? backupFolderDeviceId(history().currentRecord()) : QString();
}

/// The size of the current record, or "0 byte" when the event has none to measure.
QString currentRecordSize(bool hasRecord)
{
    return hasRecord ? toQString(ScanHistoryStore::recordSizeText(history().currentRecord()))
                     : QStringLiteral("0 byte");
}

void trackScan(int kind, const std::string &errorText, bool recorded, int minutes, const std::string &storageText)
{
    static const QStringList statuses = {"", "Scan canceled on backuping", "Scan canceled on analysising", "",
                                         "Scan success"};
    const QString status = kind == 3 ? "Scan error: " + toQString(errorText)
                                     : (kind >= 0 && kind < statuses.size() ? statuses[kind] : QString());
    const int earlierScans = history().totalCount() - (recorded ? 1 : 0);
    QStringList category = {editionPrefix, toQString(programVersionTag())};
    if (!storageText.empty())
        category << toQString(storageText);
    category << QString::number(minutes) << (earlierScans != 0 ? "Scan1" : "Scan0") << status << eventTag;

    const bool hasRecord = recorded && history().totalCount() > 0 && history().currentIdx() >= 0;
    const QString size = currentRecordSize(hasRecord);
    sendDetached(joined(category), joined({"Scan", scanEvents.model, size}),
                 joined({guidText(), osNameWithBits(), scanEvents.udid}));
}

void trackAnalysis(int kind, const std::string &errorText, int minutes)
{
    const QString status = kind == 2   ? QStringLiteral("Analysis canceled")
                           : kind == 3 ? "Analysis error: " + toQString(errorText)
                           : kind == 4 ? QStringLiteral("Analysis success")
                                       : QString();
    const bool hasRecord = history().currentIdx() >= 0;
    const QString device = hasRecord ? deviceDisplayText(history().currentRecord()) : QString();
    const QString size = currentRecordSize(hasRecord);
    sendDetached(joined({editionPrefix, toQString(programVersionTag()), QString::number(minutes), status, eventTag}),
                 joined({"Analysis", device, size}), joined({guidText(), osNameWithBits(), currentRecordDeviceId()}));
}

} // namespace

void setUsageEventSink(UsageEventSink sink)
{
    const std::lock_guard lock(sinkMutex);
    customSink = std::move(sink);
}

void setScanEventMode(int mode)
{
    scanEvents.mode = mode;
}

void setScanEventDevice(const QString &udid, const QString &model)
{
    scanEvents.udid = udid;
    scanEvents.model = model;
}

void trackRun(int status)
{
    const ScanHistoryStore *loaded = ScanHistoryStore::loadedInstance();
    if (loaded && !loaded->isNewDay())
        return;
    const QString category = "Error: " + QString::number(status) + "/run day";
    const QString action = joined({"Run", editionPrefix, toQString(programVersionTag()), eventTag});
    const QString label =
        joined({loaded ? toQString(loaded->guid()) : QStringLiteral("unknown_guid"), osNameWithBits()});

    // The program ends right after this event, so it goes at once, within a short limit.
    deliver(toUtf8String(category), toUtf8String(action), toUtf8String(label), quickSendTimeLimit);
}

void trackScanResult(int kind, const std::string &errorText, bool recorded, int minutes, const std::string &storageText)
{
    if (scanEvents.mode == 0)
        trackScan(kind, errorText, recorded, minutes, storageText);
    else
        trackAnalysis(kind, errorText, minutes);
}

void trackClick(const std::string &control)
{
    const QString prefix = *clickLabelPrefix ? QString(clickLabelPrefix) : QStringLiteral("-1");
    sendDetached(joined({editionText, toQString(control)}),
                 joined({"click", toQString(LanguageManager::instance().version()), eventTag}),
                 joined({prefix, windowsVersionName()}));
}

void trackExport(bool succeeded, const std::string &errorText, const QString &categoryName, int itemCount,
                 int selectedCount)
{
    const QString status = succeeded ? QStringLiteral("Export success") : "Export error: " + toQString(errorText);
    sendDetached(joined({editionPrefix, toQString(programVersionTag()), status, eventTag}),
                 joined({"Export", categoryName, QString::number(itemCount), QString::number(selectedCount)}),
                 joined({guidText(), osNameWithBits(), currentRecordDeviceId()}));
}

void trackDeleteHistory(int all, bool succeeded, const std::string &errorText, const ScanHistoryRecord &record)
{
    const QString status = QString(all == 0 ? "Delete One " : "Delete All ") +
                           (succeeded ? QStringLiteral("success") : "error: " + toQString(errorText));
    sendDetached(
        joined({editionPrefix, toQString(programVersionTag()), status, eventTag}),
        joined({"Delete history", deviceDisplayText(record), toQString(ScanHistoryStore::recordSizeText(record))}),
        joined({guidText(), osNameWithBits(), backupFolderDeviceId(record)}));
}

QString osNameWithBits()
{
    return QSysInfo::prettyProductName() +
           (QSysInfo::currentCpuArchitecture().contains("64") ? QStringLiteral(" 64bit") : QStringLiteral(" 32bit"));
}

QString windowsVersionName()
{
    return QStringLiteral("Others");
}

QString deviceDisplayText(const ScanHistoryRecord &record)
{
    return toQString(record.DeviceFamily) + ",  iOS " + toQString(record.ProductVersion);
}

QString backupFolderDeviceId(const ScanHistoryRecord &record)
{
    // Only the folder's own name: a fixed count of characters would take part of the user's path with it when the
    // phone's identifier is shorter.
    const QStringList folders = toQString(record.FullPath).split('/', Qt::SkipEmptyParts);
    return folders.isEmpty() ? QString() : folders.back();
}
