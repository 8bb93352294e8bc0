#pragma once
// Texts of any length (a member's name, a remembered note) in a window that
// keeps its size: a label shows what fits and ends in "…", the whole text in
// its tip, and a combo box is as wide as its layout makes it, whatever its
// items hold. Left to Qt, both ask for the width of their longest text and
// the window grows past the screen.
#include <QLabel>
#include <QList>
#include <utility>

class QComboBox;

class TqmElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TqmElidedLabel(QWidget* parent = nullptr);

    // The text as it is shown now: whole, or cut to the label's width.
    QString ShownText() const;
    // A text of captions each followed by a name ("帐套名:", the book's
    // name, "  用户名:", the operator's): where it does not fit, the names
    // are cut, never the captions, each name keeping a fair share of the
    // width. text() is the whole text.
    void SetCaptionedNames(const QList<std::pair<QString, QString>>& parts);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<std::pair<QString, QString>> m_parts;
    QString m_partsText;
};

// The combo box asks for room for minimumChars characters, never for its
// items' widths; its list shows long items cut.
void TqmKeepComboWidth(QComboBox* box, int minimumChars = 16);
