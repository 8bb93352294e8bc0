#pragma once
#include "qmTabletLayout.h"
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TColorBox;
class TqmTabletPreview;

// TfmCaptionGroup ("菜品标题组设置").
class TfmCaptionGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfmCaptionGroup(bool isSetCaptionNum, QWidget* parent = nullptr);
    // On confirm the control applies the values to its selected group.
    static bool LoadForm(const TqmCaptionGroupLayout& group, bool isSetCaptionNum,
                         TqmTabletPreview* control);
    void Fill(const TqmCaptionGroupLayout& group);
    // The checks of "确定"; the messages of every failure, in order.
    QStringList Check();

    QSpinBox* spnCount;
    QCheckBox* chkDisplayCaption;
    QLineEdit* edtCaption;
    QComboBox* cbxFontSize;
    TColorBox* clrFont;
    QCheckBox* chkGroupWidth;
    QSpinBox* spnGroupWidth;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void updateEnabled();
};
