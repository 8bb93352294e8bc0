#pragma once
// TfmMemberCountAdjustBat: changes the points of every member of a rank at
// once, by an amount or to a value, all members or none.
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TfmMemberCountAdjustBat : public QDialog {
    Q_OBJECT
public:
    explicit TfmMemberCountAdjustBat(QWidget* parent = nullptr);

    // Modal; true when an adjustment was made.
    static bool Load();

    QComboBox* cbRank;
    QRadioButton* rbInc;
    QRadioButton* rbDirect;
    QLabel* lblCount;
    QSpinBox* edtCount;
    QLabel* lblTime;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void confirm();
};
