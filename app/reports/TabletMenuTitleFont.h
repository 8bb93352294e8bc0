/*
 * Declares the title font dialog, which is normally run through LoadForm.
 */
#pragma once
#include "qmTabletLayout.h"
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TColorBox;

// TfmMenuTitleFont ("菜品标题样式设置"): sizes and colours of a page's
// captions, prices and descriptions.
class TfmMenuTitleFont : public QDialog {
    Q_OBJECT
public:
    explicit TfmMenuTitleFont(QWidget* parent = nullptr);
    // The arguments carry the current settings in and the confirmed ones out, except
    // isAplayAllPage, which is output only. When it returns false, none of them has changed.
    static bool LoadForm(TCaptionFont& captionFont, TCaptionFont& priceFont,
                         TCaptionFont& descriptionFont, bool& isDisplayDesc, bool& isAplayAllPage);

    QComboBox* cbxCaptionSize;
    QComboBox* cbxPriceSize;
    QComboBox* cbxDescSize;
    TColorBox* clrCaption;
    TColorBox* clrPrice;
    TColorBox* clrDesc;
    QCheckBox* chkDisplayDesc;
    QCheckBox* chkApplyAll;
    QLabel* lblSample;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void checkSize(QComboBox* box);
    // Rebuilds the whole sample text from the widgets, so it may be called at any time after
    // construction.
    void updateSample();
};
