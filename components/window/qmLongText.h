#pragma once
// Texts of any length (a member's name, a remembered note) in a window that
// keeps its size: a label shows what fits and ends in "…", the whole text in
// its tip, and a combo box is as wide as its layout makes it, whatever its
// items hold. Left to Qt, both ask for the width of their longest text and
// the window grows past the screen.
#include <QLabel>

class QComboBox;

class TqmElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TqmElidedLabel(QWidget* parent = nullptr);

    // The text as it is shown now: whole, or cut to the label's width.
    QString ShownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The combo box asks for room for minimumChars characters, never for its
// items' widths; its list shows long items cut.
void TqmKeepComboWidth(QComboBox* box, int minimumChars = 16);
