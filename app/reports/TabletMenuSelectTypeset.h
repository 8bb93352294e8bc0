#pragma once
#include <QDialog>

class QPushButton;
class QRadioButton;

// TfmSelectTypeset ("选择菜品分类的排版方式").
class TfmSelectTypeset : public QDialog {
    Q_OBJECT
public:
    explicit TfmSelectTypeset(QWidget* parent = nullptr);
    // True only when the user confirmed the other kind; typesetType is it.
    static bool LoadForm(QString& typesetType);

    QRadioButton* rbAll;
    QRadioButton* rbFree;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
