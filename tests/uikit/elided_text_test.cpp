#include "tests/support/widgets.h"
#include "uikit/elided_label.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

/// `count` times `piece`, numbered so that no two stretches of the text are alike.
QString repeated(const QString &piece, int count)
{
    QString text;
    for (int index = 0; index < count; ++index)
        text += piece.arg(index % 10);
    return text;
}

} // namespace

TEST(ElidedText, ACutTextShowsWhatTheWholeOneShowsWhateverItsCharacters)
{
    // Names and titles come from the phone: marks set on a letter, joiners and other characters that take no room of
    // their own may stand hundreds to a letter. A cut that counted them as letters showed a few letters of a long name
    // with no ellipsis, as if they were all of it.
    const struct {
        const char *what;
        QString text;
    } cases[] = {
        {"plain", repeated(QStringLiteral("Name%1 "), 1000)},
        {"Chinese", repeated(QStringLiteral("很长的名字%1"), 1000)},
        {"emoji", repeated(QString::fromUtf8("\xF0\x9F\x98\x80%1\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1000)},
        {"joined emoji",
         repeated(QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7%1"),
                  1000)},
        {"marks on each letter", repeated(QStringLiteral("a%1") + QString(40, QChar(0x0301)), 200)},
        {"zero-width spaces", repeated(QStringLiteral("b%1") + QString(30, QChar(0x200B)), 200)},
        {"right to left with marks",
         repeated(QString::fromUtf8("\xD7\xA9\xD7\x81\xD6\xB8\xD7\x9C%1\xD7\x95\xD6\xB9\xD7\x9D "), 1000)},
        {"Arabic", repeated(QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7%1 "), 1000)},
    };
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    for (const auto &sample : cases)
        for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle})
            for (const int width : {40, 150}) {
                SCOPED_TRACE(testing::Message() << sample.what << ", mode " << mode << ", width " << width);
                const QString whole = metrics.elidedText(sample.text, mode, width);
                const QString cut = elidedText(metrics, sample.text, mode, width);
                EXPECT_TRUE(cut == whole) << "shown " << cut.size() << " units, " << cut.count(QChar(0x2026))
                                          << " ellipsis; the whole text shows " << whole.size() << " units";
                EXPECT_TRUE(whole.contains(QChar(0x2026))) << "the sample is longer than its cell";
            }
}

TEST(ElidedText, TheCutOfATextOfCharactersThatTakeNoRoomStaysShort)
{
    // Whatever the text, a cell hands the style no more than a bounded part of it.
    const QString text = QStringLiteral("c") + QString(500000, QChar(0x0301));
    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
        SCOPED_TRACE(mode);
        EXPECT_LT(showablePart(text, mode, 100).size(), 10000);
    }
    EXPECT_EQ(showablePart(QStringLiteral("short"), Qt::ElideRight, 100), QStringLiteral("short"));
}

TEST(ToolTip, OutsideTextOfLongWordsIsWrappedNarrowerThanAScreenAndShownWhole)
{
    // A tip is laid out at about eighty characters a line, but a word is not broken: a voice length of 298 digits gave
    // a tip 2,196 pixels wide. A long word now breaks anywhere, never inside a character.
    constexpr int narrowestScreen = 800;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    const struct {
        const char *what;
        QString text;
    } cases[] = {
        {"a voice length", QString(298, u'9') + "''"},
        {"an address", "https://host.example/" + QString(600, u'a') + "?b=c"},
        {"a name over details", "Name " + repeated(QStringLiteral("x%1"), 300) + "\nWeChat ID: id"},
        {"emoji with skin tones", repeated(emoji + "%1", 200)},
        {"marks on each letter", repeated(QStringLiteral("a%1") + QChar(0x0301), 300)},
        {"Chinese", repeated(QStringLiteral("很长的名字%1"), 100)},
    };
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    for (const auto &sample : cases) {
        SCOPED_TRACE(sample.what);
        const QString tip = plainToolTip(sample.text);
        EXPECT_EQ(shownToolTip(tip), sample.text);
        const QString broken = breakableWords(sample.text);
        for (int at = broken.indexOf(zeroWidthSpace); at >= 0; at = broken.indexOf(zeroWidthSpace, at + 1)) {
            ASSERT_LT(at + 1, broken.size());
            EXPECT_FALSE(broken[at + 1].isLowSurrogate() || broken[at + 1].isMark() ||
                         broken.midRef(at + 1, 2) == QString::fromUtf8("\xF0\x9F\x8F\xBD"))
                << "a break inside a character at " << at;
        }
        QToolTip::showText(owner.mapToGlobal(QPoint(2, 2)), tip, &owner);
        QWidget *shown = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->inherits("QTipLabel"))
                    shown = window;
            return shown != nullptr;
        }));
        if (shown) {
            EXPECT_LT(shown->width(), narrowestScreen);
        }
        QToolTip::hideText();
    }
    const QString words = QStringLiteral("short words stay as they are, however many of them a sentence holds");
    EXPECT_EQ(breakableWords(words), words);
}
