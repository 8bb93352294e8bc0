/*
 * Edits one member rank through the hooks of its base form: fill the fields for a new or a stored
 * rank, check them, write them back and name the kind of data that changed. FCode links these
 * steps. It is emptied for a new rank, set from the stored row on loading, and given to the
 * uniqueness check and to the step after saving. The discount is held as text while it is edited
 * and becomes a number only when checked and written.
 */
#include "MemberRank.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFigureText.h"
#include "qmFunc.h"
#include "qmMemberService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

namespace {

const QString kMemberRank = QStringLiteral("MemberRank");

QSpinBox* newCountBox(QWidget* parent, const QString& name)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    // The default upper limit of 99 would cut larger point figures, since setValue() silently
    // clamps to the range. The lower limit keeps negative points from being entered.
    box->setRange(0, std::numeric_limits<int>::max());
    box->setMinimumHeight(44);
    return box;
}

} // namespace

TfmMemberRank::TfmMemberRank(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmMemberRank"));
    setWindowTitle(QStringLiteral("会员等级"));
    FPermissionID = QStringLiteral("_DINING_MEMBER");
    resize(460, 320);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    edtCode = new QLineEdit(this);
    edtCode->setObjectName(QStringLiteral("edtCode"));
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtInitConsumeCount = newCountBox(this, QStringLiteral("edtInitConsumeCount"));
    edtRankCount = newCountBox(this, QStringLiteral("edtRankCount"));
    edtDiscount = new QLineEdit(this);
    edtDiscount->setObjectName(QStringLiteral("edtDiscount"));
    for (QLineEdit* e : {edtCode, edtName, edtDiscount})
        e->setMinimumHeight(44);
    auto withNote = [this](QWidget* field, const QString& note) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(new QLabel(note, this));
        return row;
    };
    form->addRow(QStringLiteral("等级编号:"), edtCode);
    form->addRow(QStringLiteral("等级名称:"), edtName);
    form->addRow(QStringLiteral("初始积分:"),
                 withNote(edtInitConsumeCount, QStringLiteral("(新增会员时的初始积分)")));
    form->addRow(QStringLiteral("等级积分:"),
                 withNote(edtRankCount, QStringLiteral("(升级到本等级所需积分)")));
    form->addRow(QStringLiteral("享受折扣: "),
                 withNote(edtDiscount, QStringLiteral(" （8.0为八折,10.0无折扣）")));
    column->addLayout(form, 1);
    column->addLayout(CreateSaveButtons(QStringLiteral("关闭(&C)")));
    TqmLimitTextsToColumns(QStringLiteral("MemberRank"),
                           {{edtCode, QStringLiteral("Code")}, {edtName, QStringLiteral("Name")}});
}

void TfmMemberRank::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    // Only fields named here are watched for changes, so an input added to the window has to be
    // added to this list as well.
    for (QWidget* w : std::initializer_list<QWidget*>{edtCode, edtName, edtInitConsumeCount,
                                                      edtRankCount, edtDiscount})
        FDataChangeMonitor->AddMonitorItem(w);
}

bool TfmMemberRank::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增会员等级"));
    return TqmSaveButtonsForm::DoNewEntity(params);
}

bool TfmMemberRank::ClearEntity()
{
    // A new rank has no stored code of its own, so the uniqueness check must not be given the code
    // of a rank shown before.
    FCode.clear();
    // The text still in the box is passed along, so the box must not be cleared before this call.
    edtCode->setText(TCommonService::NewEntityCode(kMemberRank, edtCode->text()));
    edtName->clear();
    edtInitConsumeCount->setValue(0);
    edtRankCount->setValue(0);
    // Full price until the user says otherwise: a rank saved as proposed
    // gives no discount.
    edtDiscount->setText(QStringLiteral("10.0"));
    return true;
}

bool TfmMemberRank::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑会员等级"));
    const TqmDataSetPtr rank = TMemberService::GetMemberRankByID(entityID);
    // Leaves before monitoring is switched off, so a rank that is not found cannot leave the
    // monitor disabled.
    if (!rank || rank->IsEmpty())
        return false;
    rank->First();
    // Filling the fields would otherwise count as changes by the user. Monitoring comes back on
    // once the last field is set.
    FDataChangeMonitor->SetEnableMonitor(false);
    FCode = rank->AsString(QStringLiteral("Code"));
    edtCode->setText(FCode);
    edtName->setText(rank->AsString(QStringLiteral("Name")));
    edtInitConsumeCount->setValue(rank->AsInteger(QStringLiteral("InitConsumeCount")));
    edtRankCount->setValue(rank->AsInteger(QStringLiteral("RankCount")));
    // The format keeps one decimal and allows a second: 8 appears as 8.0 and 8.55 as 8.55, in line
    // with the note beside the field.
    edtDiscount->setText(
        FormatFloat(QStringLiteral("0.0#"), rank->AsFloat(QStringLiteral("Discount"))));
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

// Runs through all the checks instead of stopping at the first failure, so the user sees a hint at
// each wrong field at once.
bool TfmMemberRank::ValidateEntity()
{
    bool ok = true;
    const QString code = edtCode->text().trimmed();
    if (code.isEmpty()) {
        qmValidate->AddHint(edtCode, QStringLiteral("请录入会员等级编号!"));
        ok = false;
    } else {
        // FCode goes along so that a rank that keeps its stored code does not clash with itself.
        // The result is empty when the code is free; otherwise it is text that completes the hint.
        const QString clash = TCommonService::CheckCodeUnique(kMemberRank, code, FCode);
        if (!clash.isEmpty()) {
            qmValidate->AddHint(edtCode, QStringLiteral("编号重复，已有 ") + clash);
            ok = false;
        }
    }
    if (edtName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(edtName, QStringLiteral("请录入会员等级名称!"));
        ok = false;
    }
    const QString discount = edtDiscount->text().trimmed();
    if (!discount.isEmpty()) {
        const std::optional<double> value = TqmFigureText::Quantity(discount);
        // Text that is not a number yields no value, which must be tested before value is
        // dereferenced. Both ends are allowed: 0 and 10 pass, 10.5 and -1 do not. A blank field
        // never gets here, as it stands for full price.
        if (!value || *value < 0 || *value > 10) {
            qmValidate->AddHint(edtDiscount, QStringLiteral("折扣率必须是0~10之间的值!"));
            ok = false;
        }
    }
    return ok;
}

bool TfmMemberRank::WriteEntity()
{
    const TqmDataSetPtr rank = TMemberService::GetMemberRankByID(FEntityID);
    EditCodeNameRow(*rank, edtCode, edtName);
    rank->SetValue(QStringLiteral("InitConsumeCount"), edtInitConsumeCount->value());
    rank->SetValue(QStringLiteral("RankCount"), edtRankCount->value());
    const QString discount = edtDiscount->text().trimmed();
    // A blank is stored as 10.0 and "8.5" as 8.5. The fallback for unreadable text is only a
    // backstop, since ValidateEntity() refuses such text.
    rank->SetValue(QStringLiteral("Discount"),
                   discount.isEmpty() ? 10.0 : TqmFigureText::Quantity(discount).value_or(10.0));
    rank->Post();
    // The result is kept in a variable because TakeSavedRow() has to work on the row after the
    // save and before this method returns.
    const bool saved = TMemberService::SaveMemberRank(*rank);
    TakeSavedRow(*rank, QStringLiteral("RankID"), FCode);
    return saved;
}

void TfmMemberRank::SetDataMessage(TqmDataMessage& dataMsg)
{
    // Must stay equal to the master data type set in TfmMemberMasterList::InitListConfig().
    dataMsg.DataType = QStringLiteral("wmMemberRank");
}
