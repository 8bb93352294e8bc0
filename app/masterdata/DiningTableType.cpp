/*
 * Shows one table type for adding or editing: its code, name, default seats, minimum charge and
 * optional fixed room fee. The row's time-fee flag and four fee methods have no field here, so
 * loading keeps them in members and saving writes them back, which stops an edit from wiping them.
 * The enabled state of the fixed fee follows its tick box. A message about changed fee methods
 * reloads their list while the window is open.
 */
#include "DiningTableType.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningTableService.h"
#include "qmException.h"
#include "qmFeeService.h"
#include "qmFunc.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The position in this list links each column to its value in m_feeMethodIDs: loading, clearing
// and saving all walk it in the same order.
const QStringList kFeeMethodFields = {
    QStringLiteral("DayFeeMethodID"), QStringLiteral("Week1FeeMethodID"),
    QStringLiteral("Week2FeeMethodID"), QStringLiteral("HolidayFeeMethodID")};

} // namespace

TfmDiningTableType::TfmDiningTableType(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmDiningTableType"));
    setWindowTitle(QStringLiteral("餐台类型"));
    FPermissionID = QStringLiteral("_SETTING_TABLE");
    resize(460, 340);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    cxCapability = new QSpinBox(this);
    cxCapability->setObjectName(QStringLiteral("cxCapability"));
    // A type needs at least one seat; the box raises a smaller stored value to 1 when it is
    // loaded.
    cxCapability->setRange(1, 9999);
    form->addRow(QStringLiteral("餐台类型编号:"), cxTextCode);
    form->addRow(QStringLiteral("餐台类型名:"), cxTextName);
    form->addRow(QStringLiteral("每餐台就餐人数（默认）:"), cxCapability);
    column->addLayout(form);
    auto* fees = new QGroupBox(QStringLiteral("餐台消费设置"), this);
    auto* feeForm = new QFormLayout(fees);
    cxMinFee = CreateMoneyBox(fees, QStringLiteral("cxMinFee"));
    chkFixFee = new QCheckBox(QStringLiteral("有固定包房费: "), fees);
    chkFixFee->setObjectName(QStringLiteral("chkFixFee"));
    cxFixFee = CreateMoneyBox(fees, QStringLiteral("cxFixFee"));
    feeForm->addRow(QStringLiteral("最低消费:"), cxMinFee);
    feeForm->addRow(chkFixFee, cxFixFee);
    column->addWidget(fees);
    column->addStretch(1);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
    TqmLimitTextsToColumns(
        QStringLiteral("DiningTableType"),
        {{cxTextCode, QStringLiteral("Code")}, {cxTextName, QStringLiteral("Name")}});
    // Covers clicks by the operator; ClearEntity and DoLoadEntity set the state themselves,
    // because no signal comes when the tick stays as it was.
    connect(chkFixFee, &QCheckBox::toggled, cxFixFee, &QWidget::setEnabled);
}

void TfmDiningTableType::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    // The time-fee values are not registered, since the operator cannot change them here.
    for (QWidget* w : std::initializer_list<QWidget*>{cxTextCode, cxTextName, cxCapability,
                                                      cxMinFee, chkFixFee, cxFixFee})
        FDataChangeMonitor->AddMonitorItem(w);
}

void TfmDiningTableType::AfterFormCreate()
{
    TqmSaveButtonsForm::AfterFormCreate();
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmFeeMethod"), this);
}

void TfmDiningTableType::NotityDataUpdate(TqmChildForm* senderForm,
                                          const TqmDataMessage& dataMessage)
{
    TqmSaveButtonsForm::NotityDataUpdate(senderForm, dataMessage);
    // The base class sees each message first; only fee method messages lead to a reload.
    if (dataMessage.DataType == u"wmFeeMethod")
        loadFeeMethods();
}

void TfmDiningTableType::loadFeeMethods()
{
    // A failed read is reported and the rows read before stay in dsFeeMethod, so the rest of the
    // window can still be filled.
    try {
        dsFeeMethod = TFeeService::GetFeeMethodAll();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

bool TfmDiningTableType::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增餐台类型"));
    return TqmSaveButtonsForm::DoNewEntity(params);
}

bool TfmDiningTableType::ClearEntity()
{
    FCode.clear();
    // The code still in the field is passed along before it is replaced, so this must come before
    // anything that clears it.
    cxTextCode->setText(
        TCommonService::NewEntityCode(QStringLiteral("DiningTableType"), cxTextCode->text()));
    cxTextName->clear();
    cxCapability->setValue(6);
    cxMinFee->setValue(0);
    chkFixFee->setChecked(false);
    cxFixFee->setValue(0);
    cxFixFee->setEnabled(false);
    m_isTimeFee = false;
    // One empty ID for each fee column, so values kept from a type loaded earlier cannot end up in
    // the new one.
    m_feeMethodIDs = QVariantList(kFeeMethodFields.size(), QString());
    return true;
}

bool TfmDiningTableType::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑餐台类型"));
    TqmDataSetPtr type = TDiningTableService::GetDiningTableTypeByID(entityID);
    // Leaves before any field or FEntityID is touched when the type no longer exists.
    if (!type || type->IsEmpty())
        return false;
    loadFeeMethods();
    // The monitor stays off while the fields are filled, so that loading does not look like an
    // edit.
    FDataChangeMonitor->SetEnableMonitor(false);
    FCode = type->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(type->AsString(QStringLiteral("Name")));
    cxCapability->setValue(type->AsInteger(QStringLiteral("Capability")));
    cxMinFee->setValue(type->AsFloat(QStringLiteral("MinFee")));
    chkFixFee->setChecked(type->AsBoolean(QStringLiteral("IsFixFee")));
    cxFixFee->setValue(type->AsFloat(QStringLiteral("FixFee")));
    // A fresh window has the box unticked but the fee enabled; loading a type without a fixed fee
    // sends no toggled signal, so the fee is locked here.
    cxFixFee->setEnabled(chkFixFee->isChecked());
    // Kept as read, for WriteEntity to put back.
    m_isTimeFee = type->Value(QStringLiteral("IsTimeFee"));
    m_feeMethodIDs.clear();
    for (const QString& field : kFeeMethodFields)
        m_feeMethodIDs.append(type->Value(field));
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

bool TfmDiningTableType::ValidateEntity()
{
    return ValidateCodeAndName(cxTextCode, QStringLiteral("DiningTableType"), FCode,
                               QStringLiteral("请录入编号!"), cxTextName,
                               QStringLiteral("请录入名称!"));
}

bool TfmDiningTableType::WriteEntity()
{
    // The row is fetched again rather than kept from loading, so columns not set below keep what
    // is stored now.
    TqmDataSetPtr type = TDiningTableService::GetDiningTableTypeByID(FEntityID);
    EditCodeNameRow(*type, cxTextCode, cxTextName);
    type->SetValue(QStringLiteral("Capability"), cxCapability->value());
    type->SetValue(QStringLiteral("MinFee"), cxMinFee->value());
    type->SetValue(QStringLiteral("IsFixFee"), chkFixFee->isChecked());
    // The amount is written even without the tick, so it is there again when the fixed fee is
    // switched back on.
    type->SetValue(QStringLiteral("FixFee"), cxFixFee->value());
    type->SetValue(QStringLiteral("IsTimeFee"), VarToBoolean(m_isTimeFee));
    // value(i) gives an invalid variant instead of failing if the list is shorter than the
    // columns.
    for (int i = 0; i < kFeeMethodFields.size(); ++i)
        type->SetValue(kFeeMethodFields[i], VarToString(m_feeMethodIDs.value(i)));
    type->Post();
    const bool saved = TDiningTableService::SaveDiningTableType(type.get());
    // Runs after the save, with TableTypeID as the key column and FCode as the remembered code.
    TakeSavedRow(*type, QStringLiteral("TableTypeID"), FCode);
    return saved;
}

void TfmDiningTableType::ReleaseEntityData()
{
    // The window's own rows are dropped before the base class releases its data.
    dsFeeMethod.reset();
    TqmSaveButtonsForm::ReleaseEntityData();
}

void TfmDiningTableType::SetDataMessage(TqmDataMessage& dataMsg)
{
    // The table list registers this name for its masters, so both must stay the same.
    dataMsg.DataType = QStringLiteral("wmDiningTableType");
}
