#pragma once
// TqmSaveButtonsForm: an entity window with the buttons "保存并新增(&N)",
// "保存(&S)" and a closing one. Saving closes the window when the save
// succeeded; saving and adding starts a new entity with the same parameters
// in the same window. Master-data windows share it.
#include "qmDataSet.h"
#include "qmEntityForm.h"

#include <functional>

class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TqmLookupEdit;

class TqmSaveButtonsForm : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TqmSaveButtonsForm(QWidget* parent = nullptr);

    QPushButton* btnSaveNew = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    // The button row, right-aligned, for the window's layout.
    QHBoxLayout* CreateSaveButtons(const QString& closeCaption);
    // The head line that says whether a new entity or which one is edited.
    QLabel* CreateTitleLabel();
    // A drop-down's choice counts as a change while the monitor is on.
    void MonitorLookup(TqmLookupEdit* lookup);
    void SaveClicked(bool andNew);
    // The check of a master's code: empty gives emptyHint, a code another
    // row of the entity holds (among the rows of typeID in typeField when
    // given) gives "编号重复，已有 " and that row; false with the hint added.
    // notCode is the edited row's own stored code.
    bool ValidateCode(QLineEdit* edit, const QString& entity, const QString& notCode,
                      const QString& emptyHint, const QString& typeField = QString(),
                      const QString& typeID = QString());
    // ValidateCode, then a name that must not be blank (nameHint); both
    // hints may show together.
    bool ValidateCodeAndName(QLineEdit* code, const QString& entity, const QString& notCode,
                             const QString& codeHint, QLineEdit* name, const QString& nameHint,
                             const QString& typeField = QString(),
                             const QString& typeID = QString());
    // A text that must not be blank: else the hint; false with the hint added.
    bool ValidateFilled(QLineEdit* edit, const QString& hint);
    // The row a save writes: the one read (put in edit mode), or a new one
    // appended when the key named none.
    static void EditOrAppend(TqmDataSet& row);
    // EditOrAppend, with the boxes' code and name set on the row.
    static void EditCodeNameRow(TqmDataSet& row, QLineEdit* code, QLineEdit* name);
    // After the save: the row's key (keyField) becomes the window's and code
    // the row's code as saved.
    void TakeSavedRow(TqmDataSet& row, const QString& keyField, QString& code);
    // A box for an amount of money: two decimals, never negative.
    QDoubleSpinBox* CreateMoneyBox(QWidget* parent, const QString& name);
    // Runs work (a parameter applied to a control) without the change monitor
    // counting it as the user's edit.
    void Unmonitored(const std::function<void()>& work);
};
