#include "MasterDataParts.h"

#include "qmCommonService.h"
#include "qmDataSet.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmSession.h"
#include "qmValidateHint.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

bool CheckEntityCode(TqmValidateHint* hints, QLineEdit* code, const QString& missing,
                     const QString& entity, const QString& notCode, const QString& typeField,
                     const QString& typeID)
{
    const QString text = code->text().trimmed();
    if (text.isEmpty()) {
        hints->AddHint(code, missing);
        return false;
    }
    const QString clash = TCommonService::CheckCodeUnique(entity, text, notCode, typeField, typeID);
    if (!clash.isEmpty()) {
        hints->AddHint(code, QStringLiteral("编号重复，已有 ") + clash);
        return false;
    }
    return true;
}

bool CheckFilled(TqmValidateHint* hints, QLineEdit* edit, const QString& missing)
{
    if (!edit->text().trimmed().isEmpty())
        return true;
    hints->AddHint(edit, missing);
    return false;
}

void EditCodeNameRow(TqmDataSet& row, QLineEdit* code, QLineEdit* name)
{
    row.First();
    if (row.IsEmpty())
        row.Append();
    else
        row.Edit();
    row.SetValue(QStringLiteral("Code"), code->text().trimmed());
    row.SetValue(QStringLiteral("Name"), name->text().trimmed());
}

void TakeSavedRow(TqmDataSet& row, const QString& keyField, QString& entityID, QString& code)
{
    row.First();
    entityID = row.AsString(keyField);
    code = row.AsString(QStringLiteral("Code"));
}

void CreateStepButtons(QWidget* parent, QHBoxLayout* row, QPushButton*& prev, QPushButton*& next)
{
    prev = new QPushButton(QStringLiteral("<"), parent);
    prev->setObjectName(QStringLiteral("btnPrev"));
    prev->setToolTip(QStringLiteral("上一张"));
    next = new QPushButton(QStringLiteral(">"), parent);
    next->setObjectName(QStringLiteral("btnNext"));
    next->setToolTip(QStringLiteral("下一张"));
    for (QPushButton* b : {prev, next}) {
        b->setMinimumSize(44, 44);
        b->setMaximumWidth(56);
    }
    row->insertWidget(0, next);
    row->insertWidget(0, prev);
}

QHBoxLayout* CreateDialogButtons(QDialog* dialog, const QString& okCaption,
                                 const QString& cancelCaption, QPushButton*& ok,
                                 QPushButton*& cancel, bool okIsDefault)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    ok = new QPushButton(okCaption, dialog);
    ok->setObjectName(QStringLiteral("btnOk"));
    cancel = new QPushButton(cancelCaption, dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {ok, cancel}) {
        b->setMinimumHeight(44);
        row->addWidget(b);
    }
    (okIsDefault ? ok : cancel)->setDefault(true);
    (okIsDefault ? cancel : ok)->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

bool DiningTableInUse(const QString& tableID, QString* typeID)
{
    TqmSession& s = *TqmSession::GetSession();
    TqmDataSetPtr row = s.ExecQuery(
        QStringLiteral("SELECT T.DiningStatus, T.DiningBillID, T.TableTypeID FROM DiningTable T"
                       " WHERE T.TableID = :TableID") +
            s.Dialect().RowLockSuffix(),
        TqmParameters().Add(QStringLiteral("TableID"), tableID));
    if (row->IsEmpty())
        return false;
    if (typeID)
        *typeID = row->AsString(QStringLiteral("TableTypeID"));
    return !row->AsString(QStringLiteral("DiningBillID")).isEmpty() ||
           row->AsString(QStringLiteral("DiningStatus")) == u"DINING";
}
