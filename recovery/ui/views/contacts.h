#pragma once

#include "recovery/backup/readers/address_book.h"
#include "recovery/ui/views/recovery_list_view.h"

#include <string>
#include <vector>

class QLabel;
class QPixmap;

/// The address book: contacts that still exist and those recovered from the database's free space, each exported to
/// a text file of its own.
class Contacts : public RecoveryListView
{
    Q_OBJECT

public:
    explicit Contacts(QWidget *parent = nullptr);

    /// The word shown for an address book label such as "_$!<Mobile>!$_"; an unknown label stays as it is.
    [[nodiscard]] static QString translateLabel(const std::string &label);
    /// The name as shown: without the "-" that stands for a missing first or last name.
    [[nodiscard]] static QString displayName(const std::string &name);
    /// The content of a contact's export file, and the lines of one of its sections.
    [[nodiscard]] static QByteArray exportText(const ContactRecord &contact);
    [[nodiscard]] static QString sectionText(const std::vector<ContactEntry> &entries);
    /// Writes the contact's export file into the folder; returns why it failed, empty when it was written.
    [[nodiscard]] static QString exportItem(const ContactRecord &contact, const QString &folder);

    /// Loads a picture's bytes into `target` at that size; no bytes, or bytes of no picture, leave it as it was.
    static QPixmap &pixmapFromBytes(QPixmap &target, int width, int height, const std::string &bytes);
    /// The picture cut to the ellipse that fills it; null for a null picture.
    [[nodiscard]] static QPixmap roundPixmap(const QPixmap &source);

protected:
    void appendItem(RecordHead *record) override;
    void showItemDetail(RecordHead *record) override;
    [[nodiscard]] ExportJob<RecordHead> exportJob() const override;
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// A new row of the detail list, of the list's width and that height, for the caller to fill.
    QWidget *addDetailItem(int height);
    /// Returns the label of the picture.
    QLabel *addDetailHeader(const QPixmap &avatar, const QString &style, const QString &name);
    void addDetailSection(const std::vector<ContactEntry> &entries, const QString &title, const QString &style);
    void addDetailRow(const QString &title, const QString &label, const QString &value, const QString &style,
                      bool firstOfSection);
    void addDetailSeparator();
    void clearDetail();

    SuspendedScrollBar_ListWidget *m_detail = nullptr;
};
