#pragma once

#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

/// The base of the pages that stand in for missing chat data: a picture, a few lines of text and a link to the help
/// pages. Their texts follow the language for as long as the page lives.
class ChatPlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    /// The link text with the help address in place; the address comes first, so that one holding "%2" stays.
    [[nodiscard]] static QString helpLink(const QString &address, const QString &text);

protected:
    explicit ChatPlaceholderPage(QWidget *parent);

    /// Sets the page's texts now and again after each change of language: the help link, and each label's source
    /// text translated.
    void followLanguage(QLabel *help, std::vector<std::pair<QLabel *, const char *>> texts);
    /// Sets the texts in the current language.
    void retranslateTexts();

private:
    std::vector<std::pair<QLabel *, const char *>> m_texts;
    QLabel *m_help = nullptr;
};
