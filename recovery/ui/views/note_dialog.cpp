#include "recovery/ui/views/note_dialog.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/backup/readers/notes.h"
#include "recovery/ui/views/export/export_file.h"
#include "recovery/ui/views/note_edit.h"
#include "recovery/ui/widgets/suspended_scroll_bar_list_widget.h"
#include "ui_note_dialog.h"
#include "uikit/styles.h"

#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>

namespace {

/// What the phone puts in a note's text where an attachment stands.
bool isMarker(const QString &line)
{
    return line == QChar(0xFFFC) || line == QLatin1String("[obj]");
}

/// Attachments keep their names, except that pictures are named as the JPEG they open as.
QString attachmentName(const std::string &name)
{
    return toQString(name).replace(QLatin1String("heic"), QLatin1String("JPG"));
}

/// The lines of a note's text with each marker given its attachment's name while names remain; a further marker
/// stays as it is.
struct NoteLine {
    QString text;
    bool attachment = false;
};

std::vector<NoteLine> noteLines(const NoteRecord &note)
{
    std::vector<NoteLine> lines;
    size_t next = 0;
    const QStringList parts = QString::fromStdWString(note.body).split('\n');
    for (const QString &part : parts) {
        if (isMarker(part) && next < note.attachmentNames.size())
            lines.push_back({attachmentName(note.attachmentNames[next++]), true});
        else
            lines.push_back({part, false});
    }
    return lines;
}

QTextCharFormat textFormat(int pixels, const QColor &colour)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixels);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    return format;
}

constexpr int headPixels = 16;
constexpr int bodyPixels = 12;

} // namespace

NoteDialog::NoteDialog(QWidget *parent) : RecoveryListView(parent), m_ui(std::make_unique<Ui::NoteDialog>())
{
    m_ui->setupUi(this);
    takeForm(true, QStringLiteral("lstNotes"), 198);
    category = Recovery::Notes;
    pageSize = 30;
    m_pane = m_ui->edtShowInfo;
    m_pane->setStyleSheet(QStringLiteral("#edtShowInfo{background:transparent; border:none; border-left:1px solid "
                                         "rgb(232,232,232); padding-left:30px; padding-right:30px;}"));
    setDetailPane(m_pane);
}

NoteDialog::~NoteDialog() = default;

void NoteDialog::appendItem(RecordHead *record)
{
    const auto &note = *static_cast<NoteRecord *>(record);
    addTitleDateRow(record, singleLine(note.title), toQString(note.modificationDate));
}

void NoteDialog::fillPane(QTextDocument &document, const NoteRecord &note)
{
    const QColor colour = note.deleted ? Palette::deleted : Palette::muted;
    const QTextCharFormat head = textFormat(headPixels, colour);
    const QTextCharFormat body = textFormat(bodyPixels, colour);
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    bool firstBlock = true;
    const auto addBlock = [&](const QString &text, const QTextCharFormat &format) {
        if (!firstBlock)
            cursor.insertBlock();
        firstBlock = false;
        cursor.insertText(text, format);
    };
    addBlock({}, body);
    const QString title = toQString(note.title);
    for (const QString &line : {toQString(note.modificationDate), title}) {
        addBlock(line, head);
        addBlock({}, head);
    }
    // The title stands above the text, so its own line in the text is not shown twice.
    bool titleSkipped = title.isEmpty();
    for (const NoteLine &line : noteLines(note)) {
        if (!titleSkipped && !line.attachment && line.text.contains(title)) {
            titleSkipped = true;
            continue;
        }
        if (!line.attachment) {
            addBlock(line.text, body);
            continue;
        }
        addBlock({}, body);
        cursor.insertImage(QStringLiteral(":/Res/UI/Image/icon_annex.png"));
        cursor.insertText(' ' + line.text, body);
    }
    cursor.endEditBlock();
}

void NoteDialog::showItemDetail(RecordHead *record)
{
    fillPane(*m_pane->document(), *static_cast<NoteRecord *>(record));
    m_pane->moveCursor(QTextCursor::Start);
}

QByteArray NoteDialog::exportText(const NoteRecord &note)
{
    QString text = toQString(note.modificationDate) + QStringLiteral("\n\n");
    for (const NoteLine &line : noteLines(note))
        text += line.text + '\n';
    return text.toUtf8();
}

QString NoteDialog::exportItem(const NoteRecord &note, const QString &folder)
{
    // The prefix of a note's file name is translated with the separator before it.
    const QString prefix = T("/备忘录-").mid(1);
    const ExportedFile text =
        writeExportText(folder, prefix + toQString(note.title), QStringLiteral(".txt"), exportText(note));
    if (!text.ok)
        return text.error;
    QStringList errors;
    for (size_t index = 0; index < note.attachmentPaths.size() && index < note.attachmentNames.size(); ++index) {
        const QString source = toQString(note.attachmentPaths[index]);
        // An attachment that the backup lacks is named in the text but has nothing to copy.
        if (source.isEmpty() || !QFileInfo(source).isFile())
            continue;
        const QString name = attachmentName(note.attachmentNames[index]);
        const ExportedFile copy = copyExportFile(source, folder, name, toQString(note.creationDate));
        if (!copy.ok)
            errors << name + ' ' + copy.error;
    }
    return errors.join(QStringLiteral("; "));
}

ExportJob<RecordHead> NoteDialog::exportJob() const
{
    ExportJob<RecordHead> job;
    job.category = T_NOOP("备忘录");
    job.clickName = "export-Notes";
    job.usageCategory = "Deep-Notes";
    job.itemCount = reader ? reader->recordCount() : 0;
    job.writeEach = [](RecordHead *record, const QString &folder) {
        return exportItem(*static_cast<NoteRecord *>(record), folder);
    };
    job.nameOf = [](RecordHead *record) { return toQString(static_cast<NoteRecord *>(record)->title); };
    return job;
}
