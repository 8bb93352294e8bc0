/*
 * Declares the caption place dialog and its translation between styles and buttons.
 */
#pragma once
#include "qmTabletLayout.h"
#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;

// caption sits.
class TfmMenuTitleLocation : public QDialog {
    Q_OBJECT
public:
    explicit TfmMenuTitleLocation(bool isOrdinaryPage, QWidget* parent = nullptr);
    // Takes the current style in and gives the chosen one back; false means cancelled, with style
    // and isWholePage unchanged.
    static bool LoadForm(TCaptionLocationStyle& style, bool isOrdinaryPage, bool& isWholePage);
    void Select(TCaptionLocationStyle style);
    TCaptionLocationStyle Chosen() const;

    QRadioButton* rbCenter;
    QRadioButton* rbBottom;
    QRadioButton* rbOutRight;
    QRadioButton* rbOutBottom;
    QCheckBox* chkWholePage;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
