/*
 * Builds the window for one fee method and moves its values between the boxes and two data sets:
 * one row for the method itself and one row per time band. ClearEntity fills in the defaults of a
 * new method, DoLoadEntity fills the boxes from the book, and WriteEntity fetches both sets again
 * by FEntityID, updates or appends the rows and saves them in one call. Band rows are tied to the
 * screen by FeeMethodTimeNo, which is the index into Bands. No fee is calculated here.
 */
#include "FeeMethod.h"

#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFeeService.h"
#include "qmFunc.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The two values stored in SubUnitTimeMethod. DoLoadEntity compares with the first one only, so
// both must stay as the book already holds them.
const QString kTimeSlice = QStringLiteral("TIME_SLICE");
const QString kFeeUnit = QStringLiteral("FEE_UNIT");

// A whole-number box from 0 to maximum. QSpinBox also clamps values set by code, so with a maximum
// of 24 a stored 30 would be shown, and saved again, as 24.
QSpinBox* wholeBox(QWidget* parent, const QString& name, int maximum)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0, maximum);
    return box;
}

// A time of day as the book stores it: on the zero date.
QDateTime storedTime(const QTime& time)
{
    // For example 08:30 becomes 08:30 on the zero date. DoLoadEntity takes only the time part
    // back, so the date never reaches the screen.
    return QDateTime(ZeroDateTime().date(), time);
}

} // namespace

TfmFeeMethod::TfmFeeMethod(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmFeeMethod"));
    setWindowTitle(QStringLiteral("计费方式"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    resize(640, 520);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);

    auto* head = new QGridLayout;
    cxTextFeeName = new QLineEdit(this);
    cxTextFeeName->setObjectName(QStringLiteral("cxTextFeeName"));
    chkMaxFee = new QCheckBox(QStringLiteral("费用封顶:"), this);
    chkMaxFee->setObjectName(QStringLiteral("chkMaxFee"));
    cxMaxFee = CreateMoneyBox(this, QStringLiteral("cxMaxFee"));
    head->addWidget(new QLabel(QStringLiteral("计费方式:"), this), 0, 0);
    head->addWidget(cxTextFeeName, 0, 1, 1, 3);
    head->addWidget(chkMaxFee, 1, 0);
    head->addWidget(cxMaxFee, 1, 1);
    head->addWidget(new QLabel(QStringLiteral("元"), this), 1, 2);
    column->addLayout(head);

    auto* first = new QHBoxLayout;
    cxCustomerMinute = wholeBox(this, QStringLiteral("cxCustomerMinute"), 24 * 60);
    cxCustomerFee = CreateMoneyBox(this, QStringLiteral("cxCustomerFee"));
    first->addWidget(new QLabel(QStringLiteral("宾客进店"), this));
    first->addWidget(cxCustomerMinute);
    first->addWidget(new QLabel(QStringLiteral("分钟内"), this));
    first->addWidget(cxCustomerFee);
    first->addWidget(new QLabel(QStringLiteral("元收取，之后按一下时间段计费"), this));
    first->addStretch(1);
    column->addLayout(first);

    auto* bands = new QGridLayout;
    // The index i ties everything about a band together: its place in Bands, the suffix of its
    // object names and its FeeMethodTimeNo in the book. Only the label counts from 1, so the row
    // labelled 1 is cxStartTime0 and is stored as number 0.
    for (int i = 0; i < BandCount; ++i) {
        TBand& band = Bands[size_t(i)];
        const QString n = QString::number(i);
        band.Start = new QTimeEdit(this);
        band.Start->setObjectName(QStringLiteral("cxStartTime") + n);
        band.End = new QTimeEdit(this);
        band.End->setObjectName(QStringLiteral("cxEndTime") + n);
        for (QTimeEdit* t : {band.Start, band.End})
            t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        band.Hours = wholeBox(this, QStringLiteral("cxHoursByFee") + n, 24);
        band.Fee = CreateMoneyBox(this, QStringLiteral("cxFee") + n);
        bands->addWidget(new QLabel(QStringLiteral("时间段%1:从").arg(i + 1), this), i, 0);
        bands->addWidget(band.Start, i, 1);
        bands->addWidget(new QLabel(QStringLiteral("到"), this), i, 2);
        bands->addWidget(band.End, i, 3);
        bands->addWidget(new QLabel(QStringLiteral("每"), this), i, 4);
        bands->addWidget(band.Hours, i, 5);
        bands->addWidget(new QLabel(QStringLiteral("小时收取"), this), i, 6);
        bands->addWidget(band.Fee, i, 7);
        bands->addWidget(new QLabel(QStringLiteral("元"), this), i, 8);
    }
    column->addLayout(bands);
    chkMergeFirstAndEnd =
        new QCheckBox(QStringLiteral("把最后一个时间段与第一个时间段合并处理"), this);
    chkMergeFirstAndEnd->setObjectName(QStringLiteral("chkMergeFirstAndEnd"));
    column->addWidget(chkMergeFirstAndEnd);

    auto* rest = new QGroupBox(QStringLiteral("不足一个计费单位的部分:"), this);
    auto* restLayout = new QGridLayout(rest);
    rbTimeSlice = new QRadioButton(QStringLiteral("按时间片计费,每"), rest);
    rbTimeSlice->setObjectName(QStringLiteral("rbTimeSlice"));
    rbFeeUnit = new QRadioButton(QStringLiteral("按一个计费单位计费"), rest);
    rbFeeUnit->setObjectName(QStringLiteral("rbFeeUnit"));
    // The group makes the two choices exclusive: checking one unchecks the other. That is why
    // listening to rbTimeSlice alone is enough to follow both, and why loading only ever checks a
    // button and never unchecks one.
    auto* choice = new QButtonGroup(this);
    choice->addButton(rbTimeSlice);
    choice->addButton(rbFeeUnit);
    cxMinutesPerTimeSlice = wholeBox(rest, QStringLiteral("cxMinutesPerTimeSlice"), 24 * 60);
    chkHalfHourFree = new QCheckBox(QStringLiteral("不足半小时不收取费用   "), rest);
    chkHalfHourFree->setObjectName(QStringLiteral("chkHalfHourFree"));
    chkHalfHourFee = new QCheckBox(QStringLiteral("不足半小时的按半小时收取"), rest);
    chkHalfHourFee->setObjectName(QStringLiteral("chkHalfHourFee"));
    chkOverHalfHour = new QCheckBox(QStringLiteral("超过半个小时按一个计费单位收费"), rest);
    chkOverHalfHour->setObjectName(QStringLiteral("chkOverHalfHour"));
    restLayout->addWidget(rbTimeSlice, 0, 0);
    restLayout->addWidget(cxMinutesPerTimeSlice, 0, 1);
    restLayout->addWidget(new QLabel(QStringLiteral("分钟计费一次"), rest), 0, 2);
    restLayout->addWidget(chkHalfHourFree, 1, 0, 1, 3);
    restLayout->addWidget(chkHalfHourFee, 2, 0, 1, 3);
    restLayout->addWidget(chkOverHalfHour, 3, 0, 1, 3);
    restLayout->addWidget(rbFeeUnit, 4, 0, 1, 3);
    column->addWidget(rest);
    column->addStretch(1);
    column->addLayout(CreateSaveButtons(QStringLiteral("关闭(&C)")));
    TqmLimitTextsToColumns(QStringLiteral("FeeMethod"),
                           {{cxTextFeeName, QStringLiteral("FeeName")}});

    // These signals come only when a state really changes. Code that sets the boxes therefore
    // calls applyEnabling itself afterwards.
    connect(chkMaxFee, &QCheckBox::toggled, this, [this] { applyEnabling(); });
    connect(rbTimeSlice, &QRadioButton::toggled, this, [this] { applyEnabling(); });
}

// Registers each input with the change monitor, the boxes of the four bands included. A new input
// has to be added here as well as in ClearEntity, DoLoadEntity and WriteEntity, or edits to it go
// unnoticed.
void TfmFeeMethod::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    for (QWidget* w : std::initializer_list<QWidget*>{
             cxTextFeeName, chkMaxFee, cxMaxFee, cxCustomerMinute, cxCustomerFee,
             chkMergeFirstAndEnd, rbTimeSlice, rbFeeUnit, cxMinutesPerTimeSlice, chkHalfHourFree,
             chkHalfHourFee, chkOverHalfHour})
        FDataChangeMonitor->AddMonitorItem(w);
    for (const TBand& band : Bands)
        for (QWidget* w :
             std::initializer_list<QWidget*>{band.Start, band.End, band.Hours, band.Fee})
            FDataChangeMonitor->AddMonitorItem(w);
}

// Derives the enabled state from the two controlling buttons alone, so it can be called at any
// time and as often as needed.
void TfmFeeMethod::applyEnabling()
{
    cxMaxFee->setEnabled(chkMaxFee->isChecked());
    // The remainder rules keep their values while off: they are stored as
    // they stand.
    const bool slice = rbTimeSlice->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cxMinutesPerTimeSlice, chkHalfHourFree,
                                                      chkHalfHourFee, chkOverHalfHour})
        w->setEnabled(slice);
}

bool TfmFeeMethod::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增计费方式"));
    return TqmSaveButtonsForm::DoNewEntity(params);
}

// The defaults of a new method: the flat charge covers the first 10 minutes, the remainder is
// charged by slices of 30 minutes, and the bands run from 00:00 to 00:00 with 0 hours and a fee of
// 0.
bool TfmFeeMethod::ClearEntity()
{
    cxTextFeeName->clear();
    chkMaxFee->setChecked(false);
    cxMaxFee->setValue(0);
    cxCustomerMinute->setValue(10);
    cxCustomerFee->setValue(0);
    chkMergeFirstAndEnd->setChecked(false);
    rbTimeSlice->setChecked(true);
    cxMinutesPerTimeSlice->setValue(30);
    chkHalfHourFree->setChecked(false);
    chkHalfHourFee->setChecked(true);
    chkOverHalfHour->setChecked(true);
    for (const TBand& band : Bands) {
        band.Start->setTime(QTime(0, 0));
        band.End->setTime(QTime(0, 0));
        band.Hours->setValue(0);
        band.Fee->setValue(0);
    }
    // Needed even though the toggles are connected: if both buttons already had these states, no
    // signal was sent and the enabling would be left as it was.
    applyEnabling();
    return true;
}

// Fills the boxes from the book. An unknown id returns false before any input box is touched; by
// then only the title has changed.
bool TfmFeeMethod::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑计费方式"));
    TqmDataSetPtr fee = TFeeService::GetFeeMethodByID(entityID);
    if (!fee || fee->IsEmpty())
        return false;
    TqmDataSetPtr times = TFeeService::GetFeeMethodTimeByID(entityID);
    // Filling the boxes must not count as an edit by the user, so the monitor is off until the
    // last box is set.
    FDataChangeMonitor->SetEnableMonitor(false);
    cxTextFeeName->setText(fee->AsString(QStringLiteral("FeeName")));
    chkMaxFee->setChecked(fee->AsBoolean(QStringLiteral("IsMaxFee")));
    cxMaxFee->setValue(fee->AsFloat(QStringLiteral("MaxFee")));
    cxCustomerMinute->setValue(fee->AsInteger(QStringLiteral("CustomerMinute")));
    cxCustomerFee->setValue(fee->AsFloat(QStringLiteral("CustomerFee")));
    chkMergeFirstAndEnd->setChecked(fee->AsBoolean(QStringLiteral("IsMergeFirstAndEnd")));
    // Any stored value other than TIME_SLICE, an empty one included, selects the whole-unit rule,
    // and the next save then writes FEE_UNIT.
    if (fee->AsString(QStringLiteral("SubUnitTimeMethod")) == kTimeSlice)
        rbTimeSlice->setChecked(true);
    else
        rbFeeUnit->setChecked(true);
    cxMinutesPerTimeSlice->setValue(fee->AsInteger(QStringLiteral("MinutesPerTimeSlice")));
    chkHalfHourFree->setChecked(fee->AsBoolean(QStringLiteral("IsHalfHourFree")));
    chkHalfHourFee->setChecked(fee->AsBoolean(QStringLiteral("IsHalfHourFee")));
    chkOverHalfHour->setChecked(fee->AsBoolean(QStringLiteral("IsOverHalfHour")));
    // A band the book lacks leaves its boxes as they are.
    for (int i = 0; i < BandCount; ++i) {
        // Locate also makes the found row the current one, which the reads below depend on. Rows
        // are found by number, so their order in the data set does not matter.
        if (!times->Locate({QStringLiteral("FeeMethodTimeNo")}, {QString::number(i)}))
            continue;
        const TBand& band = Bands[size_t(i)];
        band.Start->setTime(times->AsDateTime(QStringLiteral("StartTime")).time());
        band.End->setTime(times->AsDateTime(QStringLiteral("EndTime")).time());
        band.Hours->setValue(times->AsInteger(QStringLiteral("HoursByFee")));
        band.Fee->setValue(times->AsFloat(QStringLiteral("Fee")));
    }
    applyEnabling();
    // WriteEntity fetches its rows by this id.
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

// Only the name is checked; the number boxes keep their own ranges. A name of spaces counts as
// empty, because WriteEntity stores it trimmed.
bool TfmFeeMethod::ValidateEntity()
{
    if (cxTextFeeName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextFeeName, QStringLiteral("请录入计费方式名称!"));
        return false;
    }
    return true;
}

// Writes the boxes into freshly fetched rows rather than into those DoLoadEntity read, so columns
// this window does not show keep what the book holds now.
bool TfmFeeMethod::WriteEntity()
{
    TqmDataSetPtr fee = TFeeService::GetFeeMethodByID(FEntityID);
    TqmDataSetPtr times = TFeeService::GetFeeMethodTimeByID(FEntityID);
    // Decides between changing the method's row and adding one, so the code below serves new and
    // existing methods alike.
    EditOrAppend(*fee);
    fee->SetValue(QStringLiteral("FeeName"), cxTextFeeName->text().trimmed());
    fee->SetValue(QStringLiteral("IsMaxFee"), chkMaxFee->isChecked());
    fee->SetValue(QStringLiteral("MaxFee"), cxMaxFee->value());
    fee->SetValue(QStringLiteral("CustomerMinute"), cxCustomerMinute->value());
    fee->SetValue(QStringLiteral("CustomerFee"), cxCustomerFee->value());
    fee->SetValue(QStringLiteral("IsMergeFirstAndEnd"), chkMergeFirstAndEnd->isChecked());
    fee->SetValue(QStringLiteral("SubUnitTimeMethod"),
                  rbTimeSlice->isChecked() ? kTimeSlice : kFeeUnit);
    // The slice length and the half-hour rules are written under FEE_UNIT too, so switching the
    // choice back later brings the earlier values up again.
    fee->SetValue(QStringLiteral("MinutesPerTimeSlice"), cxMinutesPerTimeSlice->value());
    fee->SetValue(QStringLiteral("IsHalfHourFree"), chkHalfHourFree->isChecked());
    fee->SetValue(QStringLiteral("IsHalfHourFee"), chkHalfHourFee->isChecked());
    fee->SetValue(QStringLiteral("IsOverHalfHour"), chkOverHalfHour->isChecked());
    fee->Post();
    // Writes all four bands, unused ones too. A band without a row gets one: if the book holds
    // numbers 0 and 1 only, those two are edited and 2 and 3 are appended. After that, further
    // saves edit all four.
    for (int i = 0; i < BandCount; ++i) {
        const QString number = QString::number(i);
        if (times->Locate({QStringLiteral("FeeMethodTimeNo")}, {number}))
            times->Edit();
        else
            times->Append();
        const TBand& band = Bands[size_t(i)];
        times->SetValue(QStringLiteral("FeeMethodTimeNo"), number);
        times->SetValue(QStringLiteral("StartTime"), storedTime(band.Start->time()));
        times->SetValue(QStringLiteral("EndTime"), storedTime(band.End->time()));
        times->SetValue(QStringLiteral("HoursByFee"), band.Hours->value());
        times->SetValue(QStringLiteral("Fee"), band.Fee->value());
        times->Post();
    }
    // Both sets go in one call so that the service receives the method together with its bands.
    // The raw pointers are only lent; fee and times keep ownership, and fee is read again below.
    const bool saved = TFeeService::SaveFeeMethod(fee.get(), times.get());
    // This form never sets FeeMethodID, so the key of a new method is read from the row after the
    // save. With it in FEntityID, a second save from the same window edits that method.
    fee->First();
    FEntityID = fee->AsString(QStringLiteral("FeeMethodID"));
    return saved;
}

void TfmFeeMethod::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmFeeMethod");
}
