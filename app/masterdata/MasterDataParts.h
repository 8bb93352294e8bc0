#pragma once
// Small pieces the back-office windows of this area share: the checks of a
// code and a required text, the arrows that step through the opener list,
// the button row of their dialogs, and whether a dining table is in use.
#include <QString>

class QDialog;
class TqmDataSet;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;
class TqmEntityForm;
class TqmValidateHint;

// A code must be there and be free in its table (within its kind when
// typeField names one; notCode is the edited row's own): else the hint
// "missing", or "编号重复，已有 " and the clash. False when a hint was added.
bool CheckEntityCode(TqmValidateHint* hints, QLineEdit* code, const QString& missing,
                     const QString& entity, const QString& notCode,
                     const QString& typeField = QString(), const QString& typeID = QString());
// A text that must be there; false (with the hint) when it is empty.
bool CheckFilled(TqmValidateHint* hints, QLineEdit* edit, const QString& missing);

// The row a code-and-name window writes: the dataset's row put in edit (one
// appended to an empty dataset) with the boxes' code and name set.
void EditCodeNameRow(TqmDataSet& row, QLineEdit* code, QLineEdit* name);
// After the save: the row's key and its code as saved.
void TakeSavedRow(TqmDataSet& row, const QString& keyField, QString& entityID, QString& code);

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
