#pragma once

#include <QFont>
#include <QObject>
#include <QString>

/// The screen scale and the looks of the survey program's spare dialogs.
class SkinManager : public QObject
{
    Q_OBJECT

public:
    [[nodiscard]] static SkinManager &instance();

    /// Between 1 and 2: the screen's width against 1920 pixels, a side-by-side pair of screens counting as one.
    [[nodiscard]] static double scaleFor(int screenWidth, int screenHeight);

    [[nodiscard]] double scale() const { return scaleFactor; }
    /// The application font at `size` scaled pixels.
    [[nodiscard]] QFont font(int size, bool bold) const;

    [[nodiscard]] static QString dialogStyle();
    [[nodiscard]] static QString titleBarStyle();
    [[nodiscard]] static QString closeButtonStyle();
    [[nodiscard]] static QString contentStyle();
    [[nodiscard]] static QString headingLabelStyle();
    [[nodiscard]] static QString hintLabelStyle();
    [[nodiscard]] static QString linkButtonStyle();
    [[nodiscard]] static QString errorLabelStyle();
    [[nodiscard]] static QString checkBoxStyle();
    [[nodiscard]] static QString labelStyle();
    [[nodiscard]] static QString rightLinkButtonStyle();
    [[nodiscard]] static QString iconButtonStyle();
    [[nodiscard]] static QString textEditStyle();
    [[nodiscard]] static QString lineEditStyle();
    [[nodiscard]] static QString errorLineEditStyle();
    [[nodiscard]] static QString primaryButtonStyle();
    [[nodiscard]] static QString textButtonStyle();
    [[nodiscard]] static QString scrollBarStyle();
    [[nodiscard]] static QString messageLabelStyle();
    [[nodiscard]] static QString waitCloseButtonStyle();
    [[nodiscard]] static QString transparentLabelStyle();
    [[nodiscard]] static QString waitTextStyle();

private:
    SkinManager();

    double scaleFactor = 1.0;
    double fontScaleFactor = 96.0 / 72.0;
};
