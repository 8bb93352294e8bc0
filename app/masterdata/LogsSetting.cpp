/*
 * Edits one shared system setting, the number of days the operation log is kept. DoLoadEntity
 * turns the stored text into a day count, ValidateEntity refuses a negative one, and WriteEntity
 * updates the setting's row or adds it. The OK button runs this through SaveEntity and closes the
 * window only when that succeeds.
 */
#include "LogsSetting.h"

#include "qmDataChangeMonitor.h"
#include "qmGuarded.h"
#include "qmLogService.h"
#include "qmSettingService.h"
#include "qmValidateHint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString kType = QStringLiteral("LOG");
const QString kKey = QStringLiteral("MAX_LOG_DAY");
// Stands in the PosSiteID column of the shared row, so loading and saving must use the same value.
const QString kShared = QStringLiteral("_NULL");

} // namespace

TfmLogsSetting::TfmLogsSetting(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("fmLogsSetting"));
    setWindowTitle(QStringLiteral("日志设置"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    auto* column = new QVBoxLayout(this);
    auto* days = new QHBoxLayout;
    edtMaxLogDay = new QSpinBox(this);
    edtMaxLogDay->setObjectName(QStringLiteral("edtMaxLogDay"));
    // Below zero reaches the validation, which says why it is refused.
    edtMaxLogDay->setRange(-1, kMaxDays);
    edtMaxLogDay->setMinimumHeight(44);
    days->addWidget(new QLabel(QStringLiteral("操作日志最大记录天数"), this));
    days->addWidget(edtMaxLogDay);
    days->addWidget(new QLabel(QStringLiteral("天"), this));
    days->addStretch(1);
    column->addLayout(days);
    auto* note = new QLabel(
        QStringLiteral("(系统最大记录180天、8万条操作日志，跟踪记录天数过多可能导致日志记录数太大，"
                       "你最好定期清理日志。)"),
        this);
    note->setWordWrap(true);
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("确定(&S)"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnOk, btnCancel}) {
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    resize(460, 200);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            if (SaveEntity())
                close();
        });
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

void TfmLogsSetting::InitForm()
{
    TqmEntityForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(edtMaxLogDay);
}

bool TfmLogsSetting::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    // Monitoring is off while the stored value fills the field, so that loading is not taken for a
    // user's change.
    FDataChangeMonitor->SetEnableMonitor(false);
    const QString value = TSettingService::GetSysSettingValue(kType, kKey, kShared);
    bool ok = false;
    const int days = value.trimmed().toInt(&ok);
    // Empty or non-numeric text falls back to the default. The spin box clamps the rest to its
    // range: a stored 200 shows as 180, and a stored -5 as -1, which cannot be saved until it is
    // changed.
    edtMaxLogDay->setValue(ok ? days : TLogService::kDefaultLogDays);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// The spin box already keeps the upper limit, so -1 is the one value refused here; 0 is accepted.
bool TfmLogsSetting::ValidateEntity()
{
    if (edtMaxLogDay->value() < 0) {
        qmValidate->AddHint(edtMaxLogDay, QStringLiteral("天数不能小于0！"));
        return false;
    }
    return true;
}

bool TfmLogsSetting::WriteEntity()
{
    TqmDataSetPtr rows = TSettingService::GetSetting(kType, kShared);
    bool found = false;
    // Records count from 1. The loop stops on the match, which leaves that record current for the
    // Edit below.
    for (int r = 1; r <= rows->RecordCount() && !found; ++r) {
        rows->SetRecNo(r);
        // Case is ignored, so a row stored as "max_log_day" is updated instead of gaining a second
        // row beside it.
        found = rows->AsString(QStringLiteral("SysKey")).compare(kKey, Qt::CaseInsensitive) == 0;
    }
    if (found) {
        rows->Edit();
    } else {
        rows->Append();
        rows->SetValue(QStringLiteral("SysType"), kType);
        rows->SetValue(QStringLiteral("SysKey"), kKey);
        rows->SetValue(QStringLiteral("PosSiteID"), kShared);
    }
    rows->SetValue(QStringLiteral("SysValue"), QString::number(edtMaxLogDay->value()));
    rows->Post();
    // The service's answer becomes the result of the save, so false keeps the window open.
    return TSettingService::SaveSysSetting(rows.get());
}
