/*
 * Edits one business period through the hooks of the entity form: InitForm puts both edits under
 * change monitoring, a new or a stored period fills them, and ValidateEntity and WriteEntity carry
 * them back to the setting service. The check and the write share ParseStartTime, so both read the
 * typed time alike. WriteEntity does not check the time itself: it relies on ValidateEntity having
 * passed, since text that cannot be read gives an invalid QTime.
 */
#include "BusinessTime.h"

#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFunc.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TfmBusinessTime::TfmBusinessTime(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmBusinessTime"));
    setWindowTitle(QStringLiteral("营业时间"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    resize(420, 220);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    cxTimeStart = new QLineEdit(this);
    cxTimeStart->setObjectName(QStringLiteral("cxTimeStart"));
    cxTimeStart->setPlaceholderText(QStringLiteral("hh:mm"));
    form->addRow(QStringLiteral("名称:"), cxTextName);
    form->addRow(QStringLiteral("开始时间:"), cxTimeStart);
    column->addLayout(form, 1);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
    TqmLimitTextsToColumns(QStringLiteral("BusinessTime"), {{cxTextName, QStringLiteral("Name")}});
}

// Tries the formats in turn, each against the whole trimmed text: "6:00:30" fails H:mm and then
// matches H:mm:ss. "24:00" fits neither, as H ends at 23, so the result is an invalid QTime.
QTime TfmBusinessTime::ParseStartTime(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* format : {"H:mm", "H:mm:ss"}) {
        const QTime time = QTime::fromString(t, QString::fromLatin1(format));
        if (time.isValid())
            return time;
    }
    return QTime();
}

void TfmBusinessTime::InitForm()
{
    TqmEntityForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxTextName);
    FDataChangeMonitor->AddMonitorItem(cxTimeStart);
}

bool TfmBusinessTime::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增营业时段"));
    return TqmEntityForm::DoNewEntity(params);
}

bool TfmBusinessTime::ClearEntity()
{
    cxTextName->clear();
    // Midnight passes the check in ValidateEntity, so a new period needs only a name.
    cxTimeStart->setText(QStringLiteral("00:00"));
    return true;
}

bool TfmBusinessTime::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr ds = TSettingService::GetBusinessTimeByID(entityID);
    if (!ds || ds->IsEmpty())
        return false;
    FEntityID = entityID;
    lblTitle->setText(QStringLiteral("编辑营业时段"));
    // Switched off before the edits are filled, so that loading stored values does not count as a
    // change by the user.
    FDataChangeMonitor->SetEnableMonitor(false);
    cxTextName->setText(ds->AsString(QStringLiteral("Name")));
    cxTimeStart->setText(
        ds->AsDateTime(QStringLiteral("StartTime")).time().toString(QStringLiteral("hh:mm")));
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

bool TfmBusinessTime::ValidateEntity()
{
    // Both checks run whatever the first one finds, so one attempt can show both hints.
    bool ok = true;
    if (cxTextName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入时段名称!"));
        ok = false;
    }
    if (!ParseStartTime(cxTimeStart->text()).isValid()) {
        qmValidate->AddHint(cxTimeStart, QStringLiteral("请录入起始时段!"));
        ok = false;
    }
    return ok;
}

bool TfmBusinessTime::WriteEntity()
{
    // The values go onto a freshly read row, not onto one kept since loading.
    TqmDataSetPtr ds = TSettingService::GetBusinessTimeByID(FEntityID);
    EditOrAppend(*ds);
    ds->SetValue(QStringLiteral("Name"), cxTextName->text().trimmed());
    // Only the time of day counts; every period has the same date part, so
    // the periods sort by their start.
    ds->SetValue(QStringLiteral("StartTime"),
                 QDateTime(ZeroDateTime().date(), ParseStartTime(cxTimeStart->text())));
    ds->Post();
    const bool saved = TSettingService::SaveBusinessTime(ds.get());
    // The ID is read from the same data set after the save, so that FEntityID names the row just
    // written, also when it was appended.
    ds->First();
    FEntityID = ds->AsString(QStringLiteral("TimeID"));
    return saved;
}

void TfmBusinessTime::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmBusinessTime");
}
