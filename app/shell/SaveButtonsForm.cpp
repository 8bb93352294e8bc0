/*
 * Gives entity windows a shared row of save buttons and the helpers their validation and writing
 * have in common. A click runs SaveClicked, which calls SaveEntity and, on success, either closes
 * the window or starts a new entity in it. The Validate helpers attach hints to the boxes and
 * return false, while the row helpers prepare a data row before the save and read its key and code
 * back afterwards. FDataChangeMonitor is shared by MonitorLookup, which reports changes to it, and
 * Unmonitored, which silences it for a while.
 */
#include "SaveButtonsForm.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmValidateHint.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

TqmSaveButtonsForm::TqmSaveButtonsForm(QWidget* parent)
    : TqmEntityForm(parent)
{
}

// The buttons belong to the window, but the returned row has no owner until the caller adds it to
// a layout. The three button pointers are null until this has run.
QHBoxLayout* TqmSaveButtonsForm::CreateSaveButtons(const QString& closeCaption)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnSaveNew = new QPushButton(QStringLiteral("保存并新增(&N)"), this);
    btnSaveNew->setObjectName(QStringLiteral("btnSaveNew"));
    btnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(closeCaption, this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton* b : {btnSaveNew, btnSave, btnClose}) {
        b->setMinimumHeight(44);
        row->addWidget(b);
    }
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveClicked(false); });
    connect(btnSaveNew, &QPushButton::clicked, this, [this] { SaveClicked(true); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    return row;
}

QLabel* TqmSaveButtonsForm::CreateTitleLabel()
{
    auto* label = new QLabel(this);
    QFont font = label->font();
    font.setBold(true);
    // Relative to the label's own font: 9 points become 12.
    font.setPointSize(font.pointSize() + 3);
    label->setFont(font);
    return label;
}

void TqmSaveButtonsForm::MonitorLookup(TqmLookupEdit* lookup)
{
    connect(lookup, &TqmLookupEdit::EditValueChanged, this, [this] {
        // The signal also comes when code sets the value, so this test keeps loading from counting
        // as an edit.
        if (FDataChangeMonitor->EnableMonitor())
            FDataChangeMonitor->SetChanged(true);
    });
}

void TqmSaveButtonsForm::SaveClicked(bool andNew)
{
    TqmGuarded(this, [&] {
        // A refused save leaves the window open with its entries.
        if (!SaveEntity())
            return;
        if (!andNew) {
            close();
            return;
        }
        // The parameters outlive the release of the entity's data.
        const std::optional<QStringList> params =
            DataParam() ? std::optional<QStringList>(*DataParam()) : std::nullopt;
        ReleaseEntityData();
        // A null pointer stands for "no parameters"; an empty list is still passed on as a list.
        DoNewEntity(params ? &*params : nullptr);
    });
}

bool TqmSaveButtonsForm::ValidateCode(QLineEdit* edit, const QString& entity,
                                      const QString& notCode, const QString& emptyHint,
                                      const QString& typeField, const QString& typeID)
{
    // Trimmed like the text that EditCodeNameRow stores, so the check sees the code as it will be
    // saved.
    const QString code = edit->text().trimmed();
    if (code.isEmpty()) {
        qmValidate->AddHint(edit, emptyHint);
        return false;
    }
    // The result is empty when the code is free; otherwise it names the row in the way and is
    // appended to the hint.
    const QString clash = TCommonService::CheckCodeUnique(entity, code, notCode, typeField, typeID);
    if (clash.isEmpty())
        return true;
    qmValidate->AddHint(edit, QStringLiteral("编号重复，已有 ") + clash);
    return false;
}

bool TqmSaveButtonsForm::ValidateCodeAndName(QLineEdit* code, const QString& entity,
                                             const QString& notCode, const QString& codeHint,
                                             QLineEdit* name, const QString& nameHint,
                                             const QString& typeField, const QString& typeID)
{
    const bool codeOk = ValidateCode(code, entity, notCode, codeHint, typeField, typeID);
    // ValidateFilled stands on the left so that it runs even if the code failed; the other way
    // round, && would skip it and its hint.
    return ValidateFilled(name, nameHint) && codeOk;
}

bool TqmSaveButtonsForm::ValidateFilled(QLineEdit* edit, const QString& hint)
{
    if (!edit->text().trimmed().isEmpty())
        return true;
    qmValidate->AddHint(edit, hint);
    return false;
}

void TqmSaveButtonsForm::EditOrAppend(TqmDataSet& row)
{
    // Moves to the first row, so that Edit applies to that one and not to wherever the cursor was.
    row.First();
    if (row.IsEmpty())
        row.Append();
    else
        row.Edit();
}

// Leaves the row in edit or append mode without posting it, so the caller can set further fields
// first.
void TqmSaveButtonsForm::EditCodeNameRow(TqmDataSet& row, QLineEdit* code, QLineEdit* name)
{
    EditOrAppend(row);
    row.SetValue(QStringLiteral("Code"), code->text().trimmed());
    row.SetValue(QStringLiteral("Name"), name->text().trimmed());
}

// Needed after a new row above all: with the key taken over, the next save finds this row. The
// code goes out through the reference, for use as notCode in the next check.
void TqmSaveButtonsForm::TakeSavedRow(TqmDataSet& row, const QString& keyField, QString& code)
{
    row.First();
    FEntityID = row.AsString(keyField);
    code = row.AsString(QStringLiteral("Code"));
}

QDoubleSpinBox* TqmSaveButtonsForm::CreateMoneyBox(QWidget* parent, const QString& name)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(2);
    // The spin box keeps entries within these bounds, so negative amounts can't be entered.
    box->setRange(0, 99999999);
    return box;
}

void TqmSaveButtonsForm::Unmonitored(const std::function<void()>& work)
{
    // Puts back the state it found instead of switching the monitor on, so it can run inside a
    // stretch that is already unmonitored.
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    work();
    FDataChangeMonitor->SetEnableMonitor(monitor);
}
