#pragma once

#include "recovery/ui/views/recovery_list_view.h"

#include <string>
#include <vector>

struct ContactRecord;
struct LabeledValue;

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
    /// The content of a contact's export file.
    [[nodiscard]] static QByteArray exportText(const ContactRecord &contact);

protected:
    void appendItem(RecordHead *record) override;
    void showItemDetail(RecordHead *record) override;
    [[nodiscard]] ExportJob<RecordHead> exportJob() const override;
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// A new row of the detail list, of the list's width and that height, for the caller to fill.
    QWidget *addDetailItem(int height);
    void addDetailHeader(const QPixmap &avatar, const QString &style, const QString &name);
    void addDetailSection(const std::vector<LabeledValue> &entries, const QString &title, const QString &style);
    void addDetailRow(const QString &title, const QString &label, const QString &value, const QString &style,
                      bool firstOfSection);
    void addDetailSeparator();
    void clearDetail();

    SuspendedScrollBar_ListWidget *m_detail = nullptr;
};
