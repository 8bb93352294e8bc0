#pragma once
// TSheetModifyForm: the print template designer's question how cells are
// inserted or deleted: shift the cells sideways or down (up), or whole rows or
// columns.
#include <QDialog>

class QPushButton;
class QRadioButton;

class TSheetModifyForm : public QDialog {
    Q_OBJECT
public:
    // The modes of the sheet's insert and delete.
    enum TMode { ShiftSideways = 0, ShiftVertical = 1, WholeColumns = 2, WholeRows = 3 };

    explicit TSheetModifyForm(QWidget* parent = nullptr);

    // Shows the dialog for inserting (1) or deleting (0); true on OK, with
    // FModifySheet the chosen mode.
    bool Execute(int modifySheet);
    int FModifySheet = ShiftSideways;

    QRadioButton* rbSideways;
    QRadioButton* rbVertical;
    QRadioButton* rbRows;
    QRadioButton* rbColumns;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};
