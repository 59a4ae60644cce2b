#include "survey/report_thread.h"

#include "common/texts.h"
#include "net_client/form_post.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <minizip/zip.h>

#include <cstdio>

namespace {

constexpr const char *surveyPath = "/sys/Itfc/Uninstall/add.html";
constexpr qint64 maxAttachmentBytes = 20'971'520;
constexpr qint64 zipChunkSize = 1'048'576;

QString stagingFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/QELVO_Fardel";
}

void emptyFolder(const QString &path)
{
    const QDir folder(path);
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot)) {
        if (!QFile::remove(entry.filePath()))
            folder.rmdir(entry.fileName());
    }
}

/// The copy's name keeps the text up to the first dot and after the last one.
QString stagedName(const QString &fileName)
{
    return fileName.section('.', 0, 0) + '.' + fileName.section('.', -1);
}

/// The name under which a file goes into the archive: its own, or the time when it has other than ASCII letters,
/// which some unpackers mangle. A name already in the archive gets a counter before its extension.
QString entryName(const QString &path, QSet<QString> &taken)
{
    const QString name = path.section('/', -1);
    const int dot = name.indexOf('.');
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    QString stem = dot < 0 ? name : name.left(dot);
    if (ReportThread::hasDoubleByteChar(name.toUtf8().constData()))
        stem = QDateTime::currentDateTimeUtc().toString("yyyy.MM.dd HH:mm:ss");
    QString candidate = stem + extension;
    for (int counter = 2; taken.contains(candidate); ++counter)
        candidate = QStringLiteral("%1(%2)%3").arg(stem).arg(counter).arg(extension);
    taken.insert(candidate);
    return candidate;
}

bool addFileToZip(zipFile archive, const QString &path, const QString &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray entry = name.toUtf8();
    constexpr unsigned long utf8NameFlag = 1 << 11;
    zip_fileinfo info{};
    if (zipOpenNewFileInZip4_64(archive, entry.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                utf8NameFlag, 1) != ZIP_OK)
        return false;
    bool written = true;
    while (written && !file.atEnd()) {
        const QByteArray chunk = file.read(zipChunkSize);
        written = !chunk.isEmpty() || file.atEnd();
        written =
            written && zipWriteInFileInZip(archive, chunk.constData(), static_cast<unsigned>(chunk.size())) == ZIP_OK;
    }
    return zipCloseFileInZip(archive) == ZIP_OK && written && file.error() == QFile::NoError;
}

} // namespace

ReportThread::ReportThread(QObject *parent) : QThread(parent) {}

void ReportThread::setReport(const SurveyReport &report)
{
    m_report = report;
}

void ReportThread::setFiles(const QList<QString> &files)
{
    m_files = files;
}

void ReportThread::setStop(bool stop)
{
    CHttpPtl::Create().Cancel(stop);
}

void ReportThread::run()
{
    m_report.hasAttachment = !m_files.isEmpty();
    if (m_report.hasAttachment)
        m_report.attachment = packAttachments();
    m_lastResult = sendReport(m_report, nullptr);
    if (m_lastResult != 0)
        qDebug() << "-----send info failed---";
}

int ReportThread::sendReport(const SurveyReport &report, HttpProgressCallback callback)
{
    HttpUrl url;
    if (!formUrl(url, surveyPath))
        return -1;
    m_client = &CHttpPtl::Create();
    beginFormPost(*m_client, url);
    m_client->AddField("product", toUtf8String(report.product));
    m_client->AddField("ptype", toUtf8String(report.ptype));
    m_client->AddField("pversion", toUtf8String(report.pversion));
    for (const QString &code : report.category)
        m_client->AddField("category[]", toUtf8String(code));
    m_client->AddField("content", toUtf8String(report.content));
    m_client->AddField("contact_key", report.contact_val.isEmpty() ? "0" : toUtf8String(report.contact_key));
    m_client->AddField("contact_val", toUtf8String(report.contact_val));
    if (report.hasAttachment)
        m_client->AddFile("attachment", toUtf8String(report.attachment));
    m_client->SetProgressCallback(callback, 0);
    if (const int result = m_client->Post(url); result != HttpCode::sent)
        return result;
    const int status = m_client->StatusCode();
    return status == 200 ? 0 : status;
}

QString ReportThread::packAttachments()
{
    const QString folder = stagingFolder();
    if (QDir(folder).exists())
        emptyFolder(folder);
    else
        QDir().mkpath(folder);
    for (const QString &file : m_files)
        QFile::copy(file, folder + '/' + stagedName(QFileInfo(file).fileName()));
    const QString archive = folder + "/QELVO_ZOLP.zip";
    createZip(m_files, archive);
    return archive;
}

bool ReportThread::createZip(const QList<QString> &files, const QString &archivePath)
{
    qint64 total = 0;
    for (const QString &file : files)
        total += QFileInfo(file).size();
    QFile::remove(archivePath);
    if (total > maxAttachmentBytes)
        return false;
    zipFile archive = zipOpen64(QFile::encodeName(archivePath).constData(), APPEND_STATUS_CREATE);
    if (!archive)
        return false;
    QSet<QString> taken;
    bool packed = true;
    for (const QString &file : files)
        packed = packed && addFileToZip(archive, file, entryName(file, taken));
    packed = zipClose(archive, nullptr) == ZIP_OK && packed;
    if (!packed)
        QFile::remove(archivePath);
    return packed;
}

bool ReportThread::hasDoubleByteChar(const char *text)
{
    for (const char *byte = text; *byte && byte[1]; ++byte) {
        if ((static_cast<unsigned char>(byte[0]) & 0x80) && (static_cast<unsigned char>(byte[1]) & 0x80))
            return true;
    }
    return false;
}

int ReportThread::addFolderToZip(const QString &folder, const QString &root, int depth, void *archive)
{
    if (--depth < 0)
        return 0;
    const QDir listed(folder);
    if (!listed.exists())
        return 2;
    for (const QFileInfo &entry : listed.entryInfoList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        const QString full = entry.filePath();
        if (entry.isDir()) {
            addFolderToZip(full + '/', root, depth, archive);
            continue;
        }
        const int rootAt = root.isEmpty() ? -1 : full.indexOf(root);
        addFileToZip(static_cast<zipFile>(archive), full, rootAt < 0 ? full : full.mid(rootAt));
    }
    return 0;
}
