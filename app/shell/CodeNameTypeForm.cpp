/*
 * Edits the code and name of a category row, driven by the kind's Read and Save functions. Loading
 * fills the boxes and remembers the stored code in FCode; validation compares against it, and
 * writing reads the row again, sets both columns, saves and takes the key and code back. The
 * kind's TypeField, TypeID and caption overrides for code, name and close button are not used
 * here, so codes are numbered and checked without a kind condition.
 */
#include "CodeNameTypeForm.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmValidateHint.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TqmCodeNameTypeForm::TqmCodeNameTypeForm(QWidget* parent, TqmCodeNameKind kind)
    : TqmSaveButtonsForm(parent)
    , m_kind(std::move(kind))
{
    setWindowTitle(m_kind.Caption);
    resize(420, 220);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    for (QLineEdit* e : {cxTextCode, cxTextName})
        e->setMinimumHeight(36);
    form->addRow(QStringLiteral("类别编号:"), cxTextCode);
    form->addRow(QStringLiteral("类别名称:"), cxTextName);
    column->addLayout(form, 1);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
}

void TqmCodeNameTypeForm::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxTextCode);
    FDataChangeMonitor->AddMonitorItem(cxTextName);
}

bool TqmCodeNameTypeForm::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(m_kind.NewTitle);
    return TqmSaveButtonsForm::DoNewEntity(params);
}

bool TqmCodeNameTypeForm::ClearEntity()
{
    // A new row has no stored code that validation should except.
    FCode.clear();
    // The argument is evaluated before setText replaces the box's text, so NewEntityCode still
    // sees the code shown until now.
    cxTextCode->setText(TCommonService::NewEntityCode(m_kind.Entity, cxTextCode->text()));
    cxTextName->clear();
    return true;
}

bool TqmCodeNameTypeForm::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(m_kind.EditTitle);
    TqmDataSetPtr type = m_kind.Read(entityID);
    // Tested before the monitor is switched off, so this early return cannot leave it off.
    if (!type || type->IsEmpty())
        return false;
    type->First();
    // Setting the boxes would otherwise register as edits by the user. Keep early returns out of
    // the stretch up to the call that switches monitoring on again.
    FDataChangeMonitor->SetEnableMonitor(false);
    FCode = type->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(type->AsString(QStringLiteral("Name")));
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

bool TqmCodeNameTypeForm::ValidateEntity()
{
    return ValidateCodeAndName(cxTextCode, m_kind.Entity, FCode, m_kind.CodeHint, cxTextName,
                               m_kind.NameHint);
}

bool TqmCodeNameTypeForm::WriteEntity()
{
    TqmDataSetPtr type = m_kind.Read(FEntityID);
    // The row must be in edit or append state before values are set, and posted before Save
    // receives it.
    EditOrAppend(*type);
    // Spaces around the text are dropped: " 03 " is stored as "03".
    type->SetValue(QStringLiteral("Code"), cxTextCode->text().trimmed());
    type->SetValue(QStringLiteral("Name"), cxTextName->text().trimmed());
    type->Post();
    const bool saved = m_kind.Save(type.get());
    type->First();
    // A new entity learns its key here, so saving again from the same window finds this row
    // instead of adding a second one. FCode is renewed with it, so a code changed from "03" to
    // "05" counts as the row's own at the next validation.
    FEntityID = type->AsString(m_kind.KeyField);
    FCode = type->AsString(QStringLiteral("Code"));
    return saved;
}

void TqmCodeNameTypeForm::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = m_kind.DataMessage;
}
