/*
 * Edits one code-and-name row of the table that a TqmCodeNameKind describes, using the kind's Read
 * and Save functions to fetch and store it. DoNewEntity and DoLoadEntity set the title and pass on
 * to the base form; WriteEntity reads the row by FEntityID, puts the boxes' texts on it and saves
 * it. FCode links these steps: it holds the stored code, so validation can tell the row's own code
 * from a taken one. Descendants join in through AddNotes and the ClearFields, LoadFields and
 * WriteFields hooks.
 */
#include "CodeNameForm.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmTextLimit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

const QString kNotes = QStringLiteral("Notes");

} // namespace

TqmCodeNameForm::TqmCodeNameForm(QWidget* parent, TqmCodeNameKind kind)
    : TqmSaveButtonsForm(parent)
    , m_kind(std::move(kind))
{
    // From here on use m_kind: the parameter kind has been moved from.
    setWindowTitle(m_kind.Caption);
    resize(420, 220);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    m_fields = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    for (QLineEdit* e : {cxTextCode, cxTextName})
        e->setMinimumHeight(36);
    m_fields->addRow(m_kind.CodeCaption, cxTextCode);
    m_fields->addRow(m_kind.NameCaption, cxTextName);
    TqmLimitTextsToColumns(m_kind.Entity, {{cxTextCode, QStringLiteral("Code")},
                                           {cxTextName, QStringLiteral("Name")}});
    column->addLayout(m_fields, 1);
    m_buttons = CreateSaveButtons(m_kind.CloseCaption);
    column->addLayout(m_buttons);
}

void TqmCodeNameForm::AddNotes(const QString& caption)
{
    // Call this before InitForm, which puts the notes under the change monitor only if the box
    // exists by then.
    cxMemoNotes = new QPlainTextEdit(this);
    cxMemoNotes->setObjectName(QStringLiteral("cxMemoNotes"));
    cxMemoNotes->setMaximumHeight(80);
    m_fields->addRow(caption, cxMemoNotes);
    TqmLimitTextToColumn(cxMemoNotes, m_kind.Entity, kNotes);
}

void TqmCodeNameForm::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxTextCode);
    FDataChangeMonitor->AddMonitorItem(cxTextName);
    if (cxMemoNotes)
        FDataChangeMonitor->AddMonitorItem(cxMemoNotes);
}

bool TqmCodeNameForm::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(m_kind.NewTitle);
    return TqmSaveButtonsForm::DoNewEntity(params);
}

bool TqmCodeNameForm::ClearEntity()
{
    // Without this, ValidateEntity would take the previously edited row's code for the new row's
    // own.
    FCode.clear();
    // The code now in the box is passed along, so this must run before the box is changed. With a
    // TypeField of "KindID" the condition reads "KindID = :KindID" and TypeID is bound to it,
    // which confines the numbering to rows of the same kind.
    const QString code = m_kind.TypeField.isEmpty()
                             ? TCommonService::NewEntityCode(m_kind.Entity, cxTextCode->text())
                             : TCommonService::NewEntityCode(
                                   m_kind.Entity, cxTextCode->text(),
                                   m_kind.TypeField + QStringLiteral(" = :") + m_kind.TypeField,
                                   TqmParameters().Add(m_kind.TypeField, m_kind.TypeID));
    cxTextCode->setText(code);
    cxTextName->clear();
    if (cxMemoNotes)
        cxMemoNotes->clear();
    ClearFields();
    return true;
}

bool TqmCodeNameForm::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(m_kind.EditTitle);
    TqmDataSetPtr row = m_kind.Read(entityID);
    // Leaves before FEntityID, FCode or a box changes; only the title has been switched.
    if (!row || row->IsEmpty())
        return false;
    row->First();
    FEntityID = entityID;
    // Filled with the monitor off so that loaded values do not count as the user's edits.
    // LoadFields belongs inside for the same reason.
    Unmonitored([&] {
        FCode = row->AsString(QStringLiteral("Code"));
        cxTextCode->setText(FCode);
        cxTextName->setText(row->AsString(QStringLiteral("Name")));
        if (cxMemoNotes)
            cxMemoNotes->setPlainText(row->AsString(kNotes));
        LoadFields(*row);
    });
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

bool TqmCodeNameForm::ValidateEntity()
{
    return ValidateCodeAndName(cxTextCode, m_kind.Entity, FCode, m_kind.CodeHint, cxTextName,
                               m_kind.NameHint, m_kind.TypeField, m_kind.TypeID);
}

bool TqmCodeNameForm::WriteEntity()
{
    // Read again at save time instead of kept from loading. Read must hand back a data set even
    // when no row matches, because it is dereferenced at once.
    TqmDataSetPtr row = m_kind.Read(FEntityID);
    EditCodeNameRow(*row, cxTextCode, cxTextName);
    if (!m_kind.TypeField.isEmpty())
        row->SetValue(m_kind.TypeField, m_kind.TypeID);
    if (cxMemoNotes)
        row->SetValue(kNotes, cxMemoNotes->toPlainText());
    // Runs after the common columns are set, so a descendant may still change them, and before
    // Post, which completes the row for Save.
    WriteFields(*row);
    row->Post();
    const bool saved = m_kind.Save(row.get());
    TakeSavedRow(*row, m_kind.KeyField, FCode);
    return saved;
}

void TqmCodeNameForm::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = m_kind.DataMessage;
}
