#include "recovery/ui/views/contacts.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/backup/readers/address_book.h"
#include "recovery/ui/views/export/export_file.h"
#include "recovery/ui/widgets/background_work.h"
#include "recovery/ui/widgets/suspended_scroll_bar_list_widget.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "uikit/elided_label.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidgetItem>
#include <QPainter>
#include <QPainterPath>

namespace {

struct LabelWord {
    const char *contained;
    const char *word;
};

// Tried in order; the first word whose text the label contains is shown.
constexpr LabelWord labelWords[] = {
    {"Mobile>", T_NOOP("手机")},
    {"HomePage>", T_NOOP("主页")},
    {"Home>", T_NOOP("家庭")},
    {"Work>", T_NOOP("工作")},
    {"Main>", T_NOOP("主要")},
    {"Other>", T_NOOP("其他")},
    {"HomeFAX>", T_NOOP("住宅传真")},
    {"WorkFAX>", T_NOOP("工作穿真")},
    {"Pager>", T_NOOP("传呼机")},
    {"iPhone", T_NOOP("iPhone")},
    {"School>", T_NOOP("学校")},
    {"Friend>", T_NOOP("其他")},
    {"Free Phone Call", T_NOOP("免费电话")},
};

struct Section {
    std::vector<ContactEntry> ContactRecord::*entries;
    const char *title;
    const char *fileHeader;
};

constexpr Section sections[] = {
    {&ContactRecord::phones, T_NOOP("电话"), T_NOOP("[电话]\n")},
    {&ContactRecord::emails, T_NOOP("电子邮件"), T_NOOP("[电子邮件]\n")},
    {&ContactRecord::urls, T_NOOP("URL"), T_NOOP("[URL]\n")},
    {&ContactRecord::addresses, T_NOOP("地址"), T_NOOP("[地址]\n")},
};

constexpr int smallAvatar = 24;
constexpr int bigAvatar = 100;
constexpr char noThumbnail[] = "-";
/// A contact's photo in the address book is a thumbnail of some kilobytes: what the phone gives as one of megabytes is
/// no photo, and is neither copied nor decoded for each row that shows it.
constexpr std::size_t largestPhotoBytes = 4 << 20;
const QString rowWidgetName = QStringLiteral("itemWdg");

/// The round picture of a contact, or the default one when the contact has none.
QPixmap avatar(const ContactRecord &contact, int side, const QString &defaultPicture)
{
    if (contact.thumbnail == noThumbnail || contact.thumbnail.size() > largestPhotoBytes)
        return QPixmap(defaultPicture).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap source;
    return Contacts::roundPixmap(Contacts::pixmapFromBytes(source, side, side, contact.thumbnail));
}

QPixmap stretched(const QImage &picture, int width, int height)
{
    return QPixmap::fromImage(picture).scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

/// Puts the contact's round picture on the label: at once when it decodes in a moment, else once it is decoded away
/// from the window's thread, if the label is there still.
void showAvatar(QLabel *label, const ContactRecord &contact, int side, const QString &defaultPicture)
{
    if (contact.thumbnail != noThumbnail && !contact.thumbnail.empty() &&
        contact.thumbnail.size() <= largestPhotoBytes) {
        const QByteArray bytes = QByteArray::fromStdString(contact.thumbnail);
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        if (!quickToReadNow(reader, side)) {
            readInBackground<QImage>(
                label, [bytes, side] { return decodedPicture(bytes, side); },
                [label, side](const QImage &picture) {
                    if (!picture.isNull())
                        label->setPixmap(Contacts::roundPixmap(stretched(picture, side, side)));
                },
                &largePictureReader());
            return;
        }
    }
    label->setPixmap(avatar(contact, side, defaultPicture));
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

Contacts::Contacts(QWidget *parent) : RecoveryListView(parent)
{
    buildForm(QStringLiteral("lstContacts"));
    takeForm(false, QStringLiteral("lstContacts"), 197);
    setObjectName(QStringLiteral("Contacts"));
    category = Recovery::Contacts;
    pageSize = 30;
    m_detail = new SuspendedScrollBar_ListWidget(this);
    m_detail->setObjectName(QStringLiteral("lstShowInfo"));
    m_detail->setMinimumWidth(580);
    // The pane only shows the contact: taking the focus back after a dialog would mark its first row as current.
    m_detail->setFocusPolicy(Qt::NoFocus);
    m_detail->setStyleSheet(QStringLiteral(
        "QListWidget{background:transparent; outline:none; border:none; border-left:1px solid rgb(215, 218, 219);}"
        "QListWidget::item:hover, QListWidget::item:selected{background:transparent;}"));
    setDetailPane(m_detail);
}

QString Contacts::translateLabel(const std::string &label)
{
    for (const LabelWord &entry : labelWords) {
        if (label.find(entry.contained) != std::string::npos)
            return T(entry.word);
    }
    return toQString(label);
}

QString Contacts::displayName(const std::string &name)
{
    QString shown = toQString(name);
    if (shown.startsWith('-'))
        shown.remove(0, 1);
    if (shown.endsWith('-'))
        shown.chop(1);
    return shown;
}

QPixmap &Contacts::pixmapFromBytes(QPixmap &target, int width, int height, const std::string &bytes)
{
    if (bytes.empty())
        return target;
    // The bytes are the phone's: a picture that declares a huge size is read scaled down, or not at all.
    const QImage picture =
        decodedPicture(QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())), std::max(width, height));
    if (!picture.isNull())
        target = stretched(picture, width, height);
    return target;
}

QPixmap Contacts::roundPixmap(const QPixmap &source)
{
    if (source.isNull())
        return {};
    QPixmap round(source.size());
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(0, 0, source.width(), source.height());
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, source.width(), source.height(), source);
    return round;
}

QString Contacts::sectionText(const std::vector<ContactEntry> &entries)
{
    QString text;
    for (const ContactEntry &entry : entries)
        text += translateLabel(entry.label) + QStringLiteral("：") + singleLine(entry.value) + '\n';
    return text;
}

QByteArray Contacts::exportText(const ContactRecord &contact)
{
    QString text = toQString(contact.name) + QStringLiteral("\n\n");
    bool first = true;
    for (const Section &section : sections) {
        if (!first)
            text += QStringLiteral("\n\n");
        first = false;
        text += T(section.fileHeader) + sectionText(contact.*section.entries);
    }
    return text.toUtf8();
}

void Contacts::appendItem(RecordHead *record)
{
    const auto &contact = *static_cast<ContactRecord *>(record);
    QHBoxLayout *layout = addRow(record);
    QWidget *row = layout->parentWidget();
    auto *picture = new QLabel(row);
    picture->setFixedSize(smallAvatar, smallAvatar);
    showAvatar(picture, contact, smallAvatar, QStringLiteral(":/Res/UI/Image/icon_contacts_default_Avatar_small.png"));
    QLabel *name = plainLabel(elided(displayName(contact.name), 12, 120), row);
    name->setStyleSheet(textStyle(12, recordColour(record)));
    layout->addWidget(picture);
    layout->addSpacing(5);
    layout->addWidget(name, 1);
}

void Contacts::clearDetail()
{
    const QList<QWidget *> rows = m_detail->findChildren<QWidget *>(rowWidgetName);
    for (QWidget *row : rows)
        row->deleteLater();
    m_detail->clear();
}

void Contacts::showItemDetail(RecordHead *record)
{
    const auto &contact = *static_cast<ContactRecord *>(record);
    clearDetail();
    QLabel *picture = addDetailHeader({}, textStyle(20, recordColour(record)), displayName(contact.name));
    showAvatar(picture, contact, bigAvatar, QStringLiteral(":/Res/UI/Image/icon_contacts_default_avatar_big.png"));
    for (const Section &section : sections)
        addDetailSection(contact.*section.entries, T(section.title), textStyle(12, recordColour(record)));
}

QWidget *Contacts::addDetailItem(int height)
{
    auto *item = new QListWidgetItem(m_detail);
    item->setSizeHint({m_detail->width(), height});
    auto *row = new QWidget(m_detail);
    row->setObjectName(rowWidgetName);
    m_detail->setItemWidget(item, row);
    return row;
}

QLabel *Contacts::addDetailHeader(const QPixmap &picture, const QString &style, const QString &name)
{
    QWidget *row = addDetailItem(180);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto *pictureLabel = new QLabel(row);
    pictureLabel->setFixedSize(bigAvatar, bigAvatar);
    pictureLabel->setPixmap(picture);
    QLabel *nameLabel = plainLabel(elided(name, 20, 300), row);
    nameLabel->setFixedSize(300, 61);
    nameLabel->setStyleSheet(style);
    nameLabel->setToolTip(plainToolTip(name));
    layout->addWidget(pictureLabel);
    layout->addSpacing(50);
    layout->addWidget(nameLabel);
    return pictureLabel;
}

void Contacts::addDetailSection(const std::vector<ContactEntry> &entries, const QString &title, const QString &style)
{
    if (entries.empty())
        return;
    bool first = true;
    for (const ContactEntry &entry : entries) {
        addDetailRow(title, translateLabel(entry.label), singleLine(entry.value), style, first);
        first = false;
    }
    addDetailSeparator();
}

void Contacts::addDetailRow(const QString &title, const QString &label, const QString &value, const QString &style,
                            bool firstOfSection)
{
    QWidget *row = addDetailItem(40);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignCenter);
    QLabel *titleLabel = plainLabel(elided(title, 12, 100), row);
    titleLabel->setMinimumSize(81, 21);
    titleLabel->setStyleSheet(firstOfSection ? style : QStringLiteral("color:white;"));
    QLabel *labelLabel = plainLabel(elided(label, 12, 100), row);
    labelLabel->setMinimumSize(81, 21);
    labelLabel->setStyleSheet(style);
    QLabel *valueLabel = plainLabel(elided(value, 12, 201), row);
    valueLabel->setMinimumSize(221, 21);
    valueLabel->setStyleSheet(style);
    valueLabel->setToolTip(plainToolTip(value));
    layout->addWidget(titleLabel);
    layout->addWidget(labelLabel);
    layout->addWidget(valueLabel);
}

void Contacts::addDetailSeparator()
{
    QWidget *row = addDetailItem(10);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *line = new QLabel(row);
    line->setFixedSize(std::max(1, m_detail->width() - 170), 1);
    line->setStyleSheet(QStringLiteral("background-color: rgb(232, 232, 232);"));
    layout->addWidget(line, 0, Qt::AlignCenter);
}

void Contacts::retranslate()
{
    RecoveryListView::retranslate();
    onLstClicked(list->currentItem());
}

void Contacts::resizeEvent(QResizeEvent *event)
{
    if (list->count() > 0)
        onLstClicked(list->currentItem() ? list->currentItem() : list->item(0));
    RecoveryListView::resizeEvent(event);
}

QString Contacts::exportItem(const ContactRecord &contact, const QString &folder)
{
    QString name = toQString(contact.name);
    if (name.startsWith(QChar(0)))
        name.clear();
    return writeExportText(folder, T("通讯录") + '-' + name, QStringLiteral(".txt"), exportText(contact)).error;
}

ExportJob<RecordHead> Contacts::exportJob() const
{
    ExportJob<RecordHead> job;
    job.category = T_NOOP("通讯录");
    job.clickName = "export-Contacts";
    job.usageCategory = "Deep-Contacts";
    job.itemCount = reader ? reader->recordCount() : 0;
    job.writeEach = [](RecordHead *record, const QString &folder) {
        return exportItem(*static_cast<ContactRecord *>(record), folder);
    };
    job.nameOf = [](RecordHead *record) { return toQString(static_cast<ContactRecord *>(record)->name); };
    return job;
}
