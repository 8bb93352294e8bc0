#pragma once
// The print template designer's cell dialogs: the format of the selected
// cells (number format, alignment, wrapping, font) and the width of columns
// or the height of rows in millimetres, the unit a receipt roll is measured
// in.
#include "qmSheet.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

// The "确定" and "取消" row every cell dialog ends with.
void AddSheetDialogButtons(QDialog* dialog, QVBoxLayout* column, QPushButton*& ok,
                           QPushButton*& cancel);

class TSheetFormatForm : public QDialog {
    Q_OBJECT
public:
    explicit TSheetFormatForm(QWidget* parent = nullptr);

    // Shows the dialog with the style's settings; on OK the style carries the
    // settings chosen and true is returned.
    bool Execute(TqmCellStyle& style);

    QComboBox* cbNumberFormat;
    QComboBox* cbHAlign;
    QComboBox* cbVAlign;
    QCheckBox* chkWrap;
    QFontComboBox* cbFontName;
    QSpinBox* spFontSize;
    QCheckBox* chkBold;
    QCheckBox* chkItalic;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

class TSheetSizeForm : public QDialog {
    Q_OBJECT
public:
    enum TKind { ColumnWidth, RowHeight };
    explicit TSheetSizeForm(TKind kind, QWidget* parent = nullptr);

    // Shows the dialog with a size in sheet pixels; on OK the size carries
    // the one typed and true is returned.
    bool Execute(int& pixels);

    // Millimetres and sheet pixels (1/96 inch).
    static int PixelsOfMm(double mm);
    static double MmOfPixels(int pixels);

    QDoubleSpinBox* spSize;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};
