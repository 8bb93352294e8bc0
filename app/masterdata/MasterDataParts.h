#pragma once
// Small pieces the back-office windows of this area share: the arrows that
// step through the opener list, the button row of their dialogs, and whether
// a dining table is in use (the checks of a code and a name and the writing
// of their row are the save-buttons window's, TqmSaveButtonsForm).
#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

// The arrows "<" ("上一张") and ">" ("下一张"), put at the start of the row.
void CreateStepButtons(QWidget* parent, QHBoxLayout* row, QPushButton*& prev, QPushButton*& next);

// The right-aligned row of a dialog's two buttons; the first is pressed by
// Enter when okIsDefault.
QHBoxLayout* CreateDialogButtons(QDialog* dialog, const QString& okCaption,
                                 const QString& cancelCaption, QPushButton*& ok,
                                 QPushButton*& cancel, bool okIsDefault);

// Whether the table holds an open bill, read under the row's write lock;
// typeID takes its stored type.
bool DiningTableInUse(const QString& tableID, QString* typeID = nullptr);
