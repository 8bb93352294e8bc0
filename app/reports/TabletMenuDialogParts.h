#pragma once
// What the small modal dialogs of the tablet menu windows share: the checks
// of their values, their buttons and font size lists, the colour box, and a
// page background chosen but not stored yet.
#include "qmImageData.h"

#include <QPushButton>
#include <QStringList>
#include <memory>

class QComboBox;
class QHBoxLayout;
class QWidget;

// A page background chosen but not stored yet: a picture, or none.
struct TPendingBackground {
    bool Changed = false;
    std::shared_ptr<TImageData> Image;
};

namespace TabletMenuChecks {

constexpr int kMinFontSize = 6;
constexpr int kMaxFontSize = 90;
constexpr int kDefaultFontSize = 12;
constexpr int kMinGroupWidth = 50;

// A typed font size: empty when it is a whole number from 6 to 90, else the
// message to show, with value set to 12.
QString CheckFontSize(const QString& typed, int& value);
// The refusal of a fixed caption group width, empty when accepted.
QString CheckGroupWidth(bool isGroupWidth, int width);
// A screen size in inches as the screen dialog takes it: one or two digits,
// then optionally a point and one or two digits.
bool IsScreenInchText(const QString& text);

} // namespace TabletMenuChecks

namespace TabletMenuDialogParts {

// A button of a dialog's closing row.
QPushButton* DialogButton(const QString& text, QWidget* parent);
// The closing row: the two buttons at the right.
QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel);
// The font sizes the size lists offer.
const QStringList& CaptionSizes();
// An editable list of font sizes.
QComboBox* SizeBox(const QStringList& sizes, QWidget* parent);

} // namespace TabletMenuDialogParts

// A colour box: shows its colour and lets the user choose another in the
// colour dialog. The colour is kept as ARGB, its alpha as it came.
class TColorBox : public QPushButton {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);
    quint32 Argb() const { return m_argb; }
    void SetArgb(quint32 argb);

signals:
    void Changed();

private:
    void choose();
    quint32 m_argb = 0xFF000000;
};
