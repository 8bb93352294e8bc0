/*
 * Declares the angle dialog, whose result is read straight from spnAngle.
 */
#pragma once
#include <QDialog>

class QPushButton;
class QSpinBox;

class TfmSegmentRotate : public QDialog {
    Q_OBJECT
public:
    explicit TfmSegmentRotate(QWidget* parent = nullptr);

    QSpinBox* spnAngle;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
