#include "Stock.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmStockService.h"
#include "qmValidateHint.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

const QString kEntity = QStringLiteral("Stock");

} // namespace

TfmStock::TfmStock(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmStock"));
    setWindowTitle(QStringLiteral("仓库"));
    resize(460, 300);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    cxMemoNotes = new QPlainTextEdit(this);
    cxMemoNotes->setObjectName(QStringLiteral("cxMemoNotes"));
    cxMemoNotes->setMaximumHeight(80);
    form->addRow(QStringLiteral("编号:"), cxTextCode);
    form->addRow(QStringLiteral("名称:"), cxTextName);
    form->addRow(QStringLiteral("备注:"), cxMemoNotes);
    column->addLayout(form, 1);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
}

void TfmStock::InitForm()
{
    TqmEntityForm::InitForm();
    for (QWidget* control : std::initializer_list<QWidget*>{cxTextCode, cxTextName, cxMemoNotes})
        FDataChangeMonitor->AddMonitorItem(control);
}

bool TfmStock::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增仓库"));
    return TqmEntityForm::DoNewEntity(params);
}

bool TfmStock::ClearEntity()
{
    FCode.clear();
    cxTextCode->setText(TCommonService::NewEntityCode(kEntity, cxTextCode->text()));
    cxTextName->clear();
    cxMemoNotes->clear();
    return true;
}

bool TfmStock::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr ds = TStockService::GetStockByID(entityID);
    if (!ds || ds->IsEmpty())
        return false;
    FEntityID = entityID;
    lblTitle->setText(QStringLiteral("编辑仓库"));
    FDataChangeMonitor->SetEnableMonitor(false);
    FCode = ds->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(ds->AsString(QStringLiteral("Name")));
    cxMemoNotes->setPlainText(ds->AsString(QStringLiteral("Notes")));
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

bool TfmStock::ValidateEntity()
{
    bool ok = true;
    if (!ValidateCode(cxTextCode, kEntity, FCode, QStringLiteral("请录入仓库编号!")))
        ok = false;
    if (cxTextName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入仓库名称!"));
        ok = false;
    }
    return ok;
}

bool TfmStock::WriteEntity()
{
    TqmDataSetPtr ds = TStockService::GetStockByID(FEntityID);
    if (ds->IsEmpty())
        ds->Append();
    else
        ds->Edit();
    ds->SetValue(QStringLiteral("Code"), cxTextCode->text().trimmed());
    ds->SetValue(QStringLiteral("Name"), cxTextName->text().trimmed());
    ds->SetValue(QStringLiteral("Notes"), cxMemoNotes->toPlainText());
    ds->Post();
    const bool saved = TStockService::SaveStock(ds.get());
    ds->First();
    FEntityID = ds->AsString(QStringLiteral("StockID"));
    FCode = ds->AsString(QStringLiteral("Code"));
    return saved;
}

void TfmStock::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmStock");
}
