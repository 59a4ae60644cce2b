#pragma once

#include <QWidget>

#include <vector>

class QLabel;

/// A page that stands in for missing chat data: a picture, a few lines of text and a link to the help pages, in a
/// centred column. Its texts follow the language for as long as it lives.
class ChatPlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    /// One label of the column and the space above it.
    struct Line {
        const char *objectName;
        /// A source text, or null for the picture.
        const char *text;
        int spaceAbove;
    };

    /// What a page shows, top to bottom.
    struct Form {
        const char *objectName;
        QSize size;
        int spaceAbovePicture;
        const char *picture;
        std::vector<Line> lines;
        const char *helpLabel;
        int spaceAboveHelp;
        int spaceBelow;
    };

    ChatPlaceholderPage(const Form &form, QWidget *parent);

    /// The link text with the help address in place; the address comes first, so that one holding "%2" stays.
    [[nodiscard]] static QString helpLink(const QString &address, const QString &text);

private:
    void retranslate();

    std::vector<std::pair<QLabel *, const char *>> m_texts;
    QLabel *m_help = nullptr;
};
