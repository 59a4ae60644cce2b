#pragma once

#include <QDialog>
#include <QMap>
#include <QPoint>
#include <QStringList>

#include <memory>

class QTimer;
namespace Ui {
class Dialog;
}

/// A small animated box that says an upload is on its way, and then that it is done.
class UploadWait : public QDialog
{
    Q_OBJECT

public:
    explicit UploadWait(QWidget *parent = nullptr);
    ~UploadWait() override;

    /// Key 23 the text while uploading, 24 the text when done.
    void setTexts(const QMap<int, QString> &texts);
    void showDone();
    void centerIn(const QRect &area);

    [[nodiscard]] int frameIndex() const { return m_frameIndex; }

public slots:
    void SltTimeOut();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<Ui::Dialog> m_ui;
    QPoint dragOffset;
    bool m_dragging = false;
    QStringList m_frames;
    QTimer *frameTimer;
    int m_frameIndex = 0;
    QMap<int, QString> m_texts;
};
