#pragma once
// Texts of any length (a member's name, a remembered note) in a window that
// keeps its size: a label or a button shows what fits and ends in "…", the
// whole text in its tip, and a combo box is as wide as its layout makes it,
// whatever its items hold. Left to Qt, both ask for the width of their longest text and
// the window grows past the screen.
#include <QLabel>
#include <QList>
#include <QPushButton>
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

// A button captioned with a stored name (a pay method's): it asks for room
// for a few characters, never for its caption's width, and shows the caption
// cut to its width with its mnemonic ("&3.") kept, the whole in its tip.
class TqmElidedButton : public QPushButton {
    Q_OBJECT
public:
    explicit TqmElidedButton(const QString& caption, QWidget* parent = nullptr);

    // The whole caption; text() is what is shown.
    QString Caption() const { return m_caption; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFitting();

    QString m_caption;
};

// The combo box asks for room for minimumChars characters, never for its
// items' widths; its list shows long items cut.
void TqmKeepComboWidth(QComboBox* box, int minimumChars = 16);
