#pragma once

#include <QHeaderView>
#include <QStringList>

#include <vector>

class QCheckBox;
class myLabel;

/// The header of the category tables: each section is a label between grey lines, and the first can carry a
/// select-all check box with the count of selected and total items.
class CustomHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    CustomHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);
    ~CustomHeaderView() override;

    /// The first non-empty call makes one label a text, so it names every column; later calls change the texts only.
    void setHeaderLabels(const QStringList &texts);

    /// Puts the select-all box into the first section. `receiver` must have a slot `onCkBoxClicked(bool)`.
    void addCheckBox(QObject *receiver);

    /// The first section then reads "text (selected/total)".
    void setCheckState(Qt::CheckState state, int selected, int total, const QString &text);

    [[nodiscard]] QCheckBox *checkBox() const { return m_checkBox; }
    [[nodiscard]] QStringList headerTexts() const { return m_texts; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    /// Gives each label its section's place and its text, elided to the section's width.
    void placeLabels();

    std::vector<myLabel *> m_labels;
    QCheckBox *m_checkBox = nullptr;
    bool m_labelsBuilt = false;
    QStringList m_texts;
};
