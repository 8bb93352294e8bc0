/*
 * Edits the points rules kept in the business settings: whether spending earns points, how much
 * money makes one point, and whether members rise in rank by themselves. The row comes from the
 * settings service both on loading and on writing, so the entity key plays no part in finding it.
 * The points switch enables the other inputs and also decides whether a zero amount is accepted.
 * Saving goes through the inherited SaveEntity(), and the window closes only when that succeeds.
 */
#include "MemberSetting.h"

#include "CommonFunc.h"
#include "DialogButtons.h"
#include "qmCurrency.h"
#include "qmDataChangeMonitor.h"
#include "qmFunc.h"
#include "qmSettingService.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Written only when the settings row has no ICType yet; a type already stored is kept.
const QString kDefaultICType = QStringLiteral("ICCARD_TOUCH");

} // namespace

TfmMemberSetting::TfmMemberSetting(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("fmMemberSetting"));
    setWindowTitle(QStringLiteral("会员设置"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    resize(560, 260);
    auto* column = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("计费设置"), this);
    auto* inGroup = new QVBoxLayout(group);
    chkConsumeCount =
        new QCheckBox(QStringLiteral("启用会员积分自动计算（根据消费金额自动累计）"), group);
    chkConsumeCount->setObjectName(QStringLiteral("chkConsumeCount"));
    inGroup->addWidget(chkConsumeCount);
    auto* perPoint = new QHBoxLayout;
    perPoint->addWidget(new QLabel(QStringLiteral("每消费"), group));
    edtCountPerRMB = new QLineEdit(group);
    edtCountPerRMB->setObjectName(QStringLiteral("edtCountPerRMB"));
    edtCountPerRMB->setMinimumHeight(44);
    perPoint->addWidget(edtCountPerRMB);
    lblPerPoint = new QLabel(QStringLiteral("元积1分"), group);
    perPoint->addWidget(lblPerPoint);
    perPoint->addStretch(1);
    inGroup->addLayout(perPoint);
    auto* rank = new QHBoxLayout;
    chkAutoUpdateRank =
        new QCheckBox(QStringLiteral("会员到达积分标准后自动升级为更高级会员"), group);
    chkAutoUpdateRank->setObjectName(QStringLiteral("chkAutoUpdateRank"));
    lblNoDowngrade = new QLabel(QStringLiteral("(但不自动降级)"), group);
    rank->addWidget(chkAutoUpdateRank);
    rank->addWidget(lblNoDowngrade);
    rank->addStretch(1);
    inGroup->addLayout(rank);
    for (QCheckBox* c : {chkConsumeCount, chkAutoUpdateRank})
        c->setMinimumHeight(44);
    column->addWidget(group, 1);
    btnSave = NewDialogButton(QStringLiteral("保存(&S)"), QStringLiteral("btnSave"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnSave, btnCancel}));
    connect(chkConsumeCount, &QCheckBox::toggled, this, [this] { enableCountControls(); });
    // A refused or failed save leaves the window open with the entries in place, so the user can
    // correct them and try again.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            close();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

bool TfmMemberSetting::LoadSetting()
{
    return LoadEntity<TfmMemberSetting>(QString());
}

void TfmMemberSetting::InitForm()
{
    TqmEntityForm::InitForm();
    for (QWidget* w :
         std::initializer_list<QWidget*>{chkConsumeCount, edtCountPerRMB, chkAutoUpdateRank})
        FDataChangeMonitor->AddMonitorItem(w);
}

// There is nothing to empty: this window edits settings that already exist, and DoLoadEntity()
// sets all three inputs.
bool TfmMemberSetting::ClearEntity()
{
    return true;
}

// Only the look and use of the controls change. Their contents stay, so switching points off and
// on again loses nothing, and WriteEntity() stores the values even while they are disabled.
void TfmMemberSetting::enableCountControls()
{
    const bool on = chkConsumeCount->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{edtCountPerRMB, lblPerPoint,
                                                      chkAutoUpdateRank, lblNoDowngrade})
        w->setEnabled(on);
}

bool TfmMemberSetting::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    const TqmDataSetPtr setting = TSettingService::GetBusinessSetting();
    if (setting->IsEmpty())
        return false;
    setting->First();
    // Setting the boxes and the text from the row must not count as changes by the user. The
    // return for a missing row comes earlier, so the monitor is not left off.
    FDataChangeMonitor->SetEnableMonitor(false);
    chkConsumeCount->setChecked(setting->AsBoolean(QStringLiteral("IsConsumeCount")));
    edtCountPerRMB->setText(
        TqmCurrency::FromDouble(setting->AsFloat(QStringLiteral("CountPerRMB"))).ToString());
    chkAutoUpdateRank->setChecked(setting->AsBoolean(QStringLiteral("IsAutoUpdateRank")));
    // Needed although toggled is connected: Qt sends that signal only when the state changes. If
    // the box is unchecked and the stored value is false too, no signal comes and the dependent
    // controls would stay enabled.
    enableCountControls();
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

bool TfmMemberSetting::ValidateEntity()
{
    const TqmCurrency perPoint = MoneyOfEdit(edtCountPerRMB);
    // A point for money paid out would count points backwards; the amount is
    // stored whether points are counted or not.
    if (perPoint < TqmCurrency()) {
        qmValidate->AddHint(edtCountPerRMB, NegativeAmountHint());
        return false;
    }
    // Zero is refused only while points are counted, because the amount is the money that earns
    // one point: 10 means a point for every 10 yuan, and 0 gives no usable rate. With counting
    // off, 0 may be stored, while -5 is refused in both cases.
    if (chkConsumeCount->isChecked() && perPoint.IsZero()) {
        qmValidate->AddHint(edtCountPerRMB, QStringLiteral("金额不是为零！"));
        return false;
    }
    return true;
}

bool TfmMemberSetting::WriteEntity()
{
    // The row as it is now: what this window does not show is written back
    // as it stands.
    const TqmDataSetPtr setting = TSettingService::GetBusinessSetting();
    // The row is fetched anew, so it may be missing even though loading succeeded; false then
    // reports that nothing was written.
    if (setting->IsEmpty())
        return false;
    setting->First();
    // The row has to be in edit state before its values are set, and Post() below completes the
    // edit before the service receives the row.
    setting->Edit();
    // The two switches are stored as 1 or 0 and read back through AsBoolean() in DoLoadEntity().
    setting->SetValue(QStringLiteral("IsConsumeCount"), chkConsumeCount->isChecked() ? 1 : 0);
    setting->SetValue(QStringLiteral("CountPerRMB"), MoneyOfEdit(edtCountPerRMB).ToDouble());
    setting->SetValue(QStringLiteral("IsAutoUpdateRank"), chkAutoUpdateRank->isChecked() ? 1 : 0);
    if (setting->AsString(QStringLiteral("ICType")).isEmpty())
        setting->SetValue(QStringLiteral("ICType"), kDefaultICType);
    setting->Post();
    // The service gets a plain pointer for the call, while the smart pointer here goes on owning
    // the row.
    return TSettingService::SaveBusinessSetting(setting.get());
}
