#pragma once

#include <QWidget>

#include <vector>

class QLabel;

/// A record's detail as a title above rows of a grey caption and its value, each row under a thin line.
class CaptionValuePane : public QWidget
{
    Q_OBJECT

public:
    /// One row by its untranslated caption and the object names of its caption and value labels, and whether the
    /// value wraps its words.
    struct Row {
        const char *caption;
        const char *captionName;
        const char *valueName;
        bool wraps = false;
    };

    /// An empty pane, as a form makes it, until it gets its rows.
    explicit CaptionValuePane(QWidget *parent = nullptr);
    CaptionValuePane(QWidget *parent, const std::vector<Row> &rows);

    /// Lays out the title and the rows; once.
    void setRows(const std::vector<Row> &rows);

    /// Shows the title and the values in the record's colour ("r, g, b"), elided to their labels.
    void showRecord(const QString &title, const QStringList &values, const QString &colour);

private:
    void retranslate();

    std::vector<Row> m_rows;
    QLabel *m_title = nullptr;
    std::vector<QLabel *> m_captions;
    std::vector<QLabel *> m_values;
};
