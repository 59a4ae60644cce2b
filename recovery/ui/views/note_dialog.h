#pragma once

#include "recovery/ui/views/recovery_list_view.h"

#include <memory>

class QTextDocument;
struct NoteRecord;
class NoteEdit;

namespace Ui {
class NoteDialog;
}

/// The notes, shown as text with their attachments named, each exported as a text file beside copies of its
/// attachments.
class NoteDialog : public RecoveryListView
{
    Q_OBJECT

public:
    explicit NoteDialog(QWidget *parent = nullptr);
    ~NoteDialog() override;

    /// The content of a note's export file.
    [[nodiscard]] static QByteArray exportText(const NoteRecord &note);
    /// Fills the pane's document with a note: its date and title, then its lines, an attachment's with a paper clip.
    /// The note's texts go in as plain text.
    static void fillPane(QTextDocument &document, const NoteRecord &note);
    /// Writes a note's file and copies its attachments; returns why it failed, empty on success.
    [[nodiscard]] static QString exportItem(const NoteRecord &note, const QString &folder);

protected:
    void appendItem(RecordHead *record) override;
    void showItemDetail(RecordHead *record) override;
    [[nodiscard]] ExportJob<RecordHead> exportJob() const override;

private:
    std::unique_ptr<Ui::NoteDialog> m_ui;
    NoteEdit *m_pane = nullptr;
};
