/*
 * Edits one member: fills the fields from the member's row or with defaults for a new one, checks
 * them, and writes them back through TMemberService. FEntityID tells the two cases apart, being
 * empty until the member is stored, and FCode keeps the stored number for the uniqueness check.
 * The rank list and dsRank are loaded together and must stay row for row alike, because a new
 * member's starting points are looked up by list position. Code that fills fields by itself
 * switches the change monitor off meanwhile, so that it does not count as the user's edit. Points
 * of a stored member change through adjustCount, not through saving.
 */
#include "Member.h"

#include "ICCardIssue.h"
#include "ICCardIssueList.h"
#include "MemberCountAdjust.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmICCardService.h"
#include "qmMemberService.h"
#include "qmPasswordHash.h"
#include "qmTextLimit.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

namespace {

// The entity name under which new numbers are drawn and clashes are looked up.
const QString kMember = QStringLiteral("Member");
const QDate kDefaultBirthday(1990, 1, 1);

// Refills a list without losing the choice: the selected key is remembered before clear() and
// looked up again afterwards. If the key is gone, findData gives -1 and the box ends with nothing
// selected.
void fillEnum(QComboBox* box, const QString& enumType)
{
    const QString kept = box->currentData().toString();
    box->clear();
    const TqmDataSetPtr values = TCommonService::GetEnum(enumType);
    for (values->First(); !values->Eof(); values->Next())
        box->addItem(values->AsString(QStringLiteral("EnumValue")),
                     values->AsString(QStringLiteral("EnumKey")));
    box->setCurrentIndex(box->findData(kept));
}

// Selects by stored key, not by caption. A key that is not in the list clears the selection, so
// the list has to be filled first.
void choose(QComboBox* box, const QString& key)
{
    box->setCurrentIndex(box->findData(key));
}

// A stored date of 0 (or none) is an empty date: the editor's minimum, which
// it shows blank.
void showDate(QDateEdit* edit, const QDateTime& value)
{
    const QDate date = value.date();
    // The whole year 1900 counts as empty, not just its first day: 1900-06-15 is shown blank,
    // 1901-01-01 is shown as it is.
    edit->setDate(date.isValid() && date.year() > 1900 ? date : edit->minimumDate());
}

// The way back from showDate: the minimum date becomes a null value, any other date becomes its
// midnight. A blank field therefore saves as null and not as 1900-01-01.
QVariant dateValue(const QDateEdit* edit)
{
    return edit->date() == edit->minimumDate() ? QVariant()
                                               : QVariant(QDateTime(edit->date(), QTime(0, 0)));
}

QDateEdit* newDateEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The minimum doubles as the "no date" mark, so 1900-01-01 cannot be entered as a real date.
    // showDate and dateValue both compare against it through minimumDate().
    edit->setMinimumDate(QDate(1900, 1, 1));
    // Qt shows this text in place of the minimum date. It is a space because an empty text would
    // turn the feature off and show 1900-01-01.
    edit->setSpecialValueText(QStringLiteral(" "));
    TqmTypeDate(edit);
    edit->setMinimumHeight(44);
    return edit;
}

} // namespace

// Builds the widgets and their wiring only; lists and values come later, when DoNewEntity or
// DoLoadEntity runs.
TfmMember::TfmMember(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmMember"));
    setWindowTitle(QStringLiteral("会员"));
    FPermissionID = QStringLiteral("_DINING_MEMBER");
    resize(720, 520);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* grid = new QGridLayout;
    auto line = [this](const QString& name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMinimumHeight(44);
        return edit;
    };
    auto combo = [this](const QString& name) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setMinimumHeight(44);
        return box;
    };
    edtCode = line(QStringLiteral("edtCode"));
    edtName = line(QStringLiteral("edtName"));
    cbRank = combo(QStringLiteral("cbRank"));
    cbSex = combo(QStringLiteral("cbSex"));
    dtBirthday = newDateEdit(this, QStringLiteral("dtBirthday"));
    edtTelePhone = line(QStringLiteral("edtTelePhone"));
    edtMobilePhone = line(QStringLiteral("edtMobilePhone"));
    cbCardType = combo(QStringLiteral("cbCardType"));
    chkCardValidate = new QCheckBox(this);
    chkCardValidate->setObjectName(QStringLiteral("chkCardValidate"));
    dtCardValidate = newDateEdit(this, QStringLiteral("dtCardValidate"));
    edtCardPassword = line(QStringLiteral("edtCardPassword"));
    edtCardPassword2 = line(QStringLiteral("edtCardPassword2"));
    // The two password fields are kept out of the grid and hidden. While they are empty,
    // ValidateEntity finds them equal and WriteEntity leaves the stored password alone.
    for (QLineEdit* e : {edtCardPassword, edtCardPassword2}) {
        e->setEchoMode(QLineEdit::Password);
        e->setVisible(false);
    }
    edtConsumeCount = new QSpinBox(this);
    edtConsumeCount->setObjectName(QStringLiteral("edtConsumeCount"));
    // A spin box clamps to 0..99 by default, which would misstate larger or negative points as
    // soon as they are set.
    edtConsumeCount->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // Read-only for typing; code still sets it, from the rank of a new member, from the stored row
    // or after an adjustment.
    edtConsumeCount->setReadOnly(true);
    edtConsumeCount->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edtConsumeCount->setMinimumHeight(44);
    chkAutoCount = new QCheckBox(QStringLiteral("消费时自动增加积分"), this);
    chkAutoCount->setObjectName(QStringLiteral("chkAutoCount"));
    chkTakeDiscount = new QCheckBox(QStringLiteral("储值卡同时享受打折优惠"), this);
    chkTakeDiscount->setObjectName(QStringLiteral("chkTakeDiscount"));
    // Hidden but still loaded and written like the other fields, so the stored flags survive a
    // save of this window.
    chkAutoCount->setVisible(false);
    chkTakeDiscount->setVisible(false);
    edtAddress = line(QStringLiteral("edtAddress"));
    edtNotes = new QPlainTextEdit(this);
    edtNotes->setObjectName(QStringLiteral("edtNotes"));
    edtNotes->setMaximumHeight(80);

    auto label = [this](const QString& text) { return new QLabel(text, this); };
    grid->addWidget(label(QStringLiteral("会员卡号:")), 0, 0);
    grid->addWidget(edtCode, 0, 1);
    grid->addWidget(label(QStringLiteral("会员名称:")), 0, 2);
    grid->addWidget(edtName, 0, 3);
    grid->addWidget(label(QStringLiteral(" 会员等级:")), 1, 0);
    grid->addWidget(cbRank, 1, 1);
    grid->addWidget(label(QStringLiteral("性别:")), 1, 2);
    grid->addWidget(cbSex, 1, 3);
    grid->addWidget(label(QStringLiteral("出生日期:")), 2, 0);
    grid->addWidget(dtBirthday, 2, 1);
    grid->addWidget(label(QStringLiteral("当前积分:")), 2, 2);
    grid->addWidget(edtConsumeCount, 2, 3);
    grid->addWidget(label(QStringLiteral("电话号码:")), 3, 0);
    grid->addWidget(edtTelePhone, 3, 1);
    grid->addWidget(label(QStringLiteral("手机:")), 3, 2);
    grid->addWidget(edtMobilePhone, 3, 3);
    grid->addWidget(label(QStringLiteral("会员卡类型: ")), 4, 0);
    grid->addWidget(cbCardType, 4, 1);
    auto* validity = new QHBoxLayout;
    validity->addWidget(chkCardValidate);
    validity->addWidget(dtCardValidate, 1);
    grid->addWidget(label(QStringLiteral("卡有效期: ")), 4, 2);
    grid->addLayout(validity, 4, 3);
    grid->addWidget(label(QStringLiteral("地址:")), 5, 0);
    grid->addWidget(edtAddress, 5, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("描述:")), 6, 0);
    grid->addWidget(edtNotes, 6, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    column->addLayout(grid, 1);

    // Each pair must name the column in which WriteEntity stores that field.
    TqmLimitTextsToColumns(QStringLiteral("Member"),
                           {{edtCode, QStringLiteral("Code")},
                            {edtName, QStringLiteral("Name")},
                            {edtTelePhone, QStringLiteral("TelePhone")},
                            {edtMobilePhone, QStringLiteral("MobilePhone")},
                            {edtAddress, QStringLiteral("Address")},
                            {edtNotes, QStringLiteral("Notes")}});
    QHBoxLayout* buttons = CreateSaveButtons(QStringLiteral("取消(&C)"));
    btnIssueCard = new QPushButton(QStringLiteral("发放充值卡"), this);
    btnIssueCard->setObjectName(QStringLiteral("btnIssueCard"));
    btnAdjustCount = new QPushButton(QStringLiteral("调整积分"), this);
    btnAdjustCount->setObjectName(QStringLiteral("btnAdjustCount"));
    // Each button is inserted at index 0, so the last one handled, btnIssueCard, ends up leftmost,
    // with btnAdjustCount next and the save buttons after them.
    for (QPushButton* b : {btnAdjustCount, btnIssueCard}) {
        b->setMinimumHeight(44);
        buttons->insertWidget(0, b);
    }
    column->addLayout(buttons);

    connect(edtCode, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    // This signal also fires when code changes the selection, which is why loadRanks blocks it
    // while refilling.
    connect(cbRank, &QComboBox::currentIndexChanged, this, [this] { rankChanged(); });
    // toggled fires only on a real change of state, so ClearEntity and DoLoadEntity also set the
    // enabled state of the date themselves.
    connect(chkCardValidate, &QCheckBox::toggled, dtCardValidate, &QWidget::setEnabled);
    connect(btnIssueCard, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { issueCard(); }); });
    connect(btnAdjustCount, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { adjustCount(); }); });
}

void TfmMember::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    // A field left out of this list is not watched for changes. The list type is spelled out
    // because the widgets are of different classes and no common type could be deduced from them.
    for (QWidget* w : std::initializer_list<QWidget*>{
             edtCode, edtName, cbRank, cbSex, dtBirthday, edtTelePhone, edtMobilePhone, cbCardType,
             chkCardValidate, dtCardValidate, edtCardPassword, edtCardPassword2, edtConsumeCount,
             chkAutoCount, chkTakeDiscount, edtNotes, edtAddress})
        FDataChangeMonitor->AddMonitorItem(w);
}

void TfmMember::AfterFormCreate()
{
    TqmSaveButtonsForm::AfterFormCreate();
    // The name must match the DataType that NotityDataUpdate tests, or saved ranks would be
    // ignored here.
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmMemberRank"), this);
}

void TfmMember::fillEnums()
{
    fillEnum(cbSex, QStringLiteral("SEX"));
    fillEnum(cbCardType, QStringLiteral("CARD_TYPE"));
}

void TfmMember::loadRanks(const QString& chosen)
{
    // Without the block, the first item added to the cleared box would become current and run
    // rankChanged, giving a new member the points of whichever rank comes first. The price is that
    // callers who want the points to follow the rank must call rankChanged themselves, as
    // DoNewEntity and NotityDataUpdate do.
    const QSignalBlocker quiet(cbRank);
    // Kept in the member field because rankChanged reads the starting points from it later.
    dsRank =
        TMemberService::GetMemberRankView(chosen.isEmpty() ? QStringList() : QStringList{chosen});
    cbRank->clear();
    for (dsRank->First(); !dsRank->Eof(); dsRank->Next())
        cbRank->addItem(dsRank->AsString(QStringLiteral("CodeName")),
                        dsRank->AsString(QStringLiteral("RankID")));
    choose(cbRank, chosen);
}

void TfmMember::selectRank(const QString& rankID)
{
    choose(cbRank, rankID);
}

void TfmMember::rankChanged()
{
    // A new member starts with the points of its rank.
    if (FEditStyle != TqmEditStyle::essNew || !dsRank)
        return;
    // Box and dataset were filled in one pass, so index 2 in the box is row 2 in dsRank. With
    // nothing selected the index is -1 and the points stay as they are.
    const int row = cbRank->currentIndex();
    if (row < 0 || row >= dsRank->RecordCount())
        return;
    edtConsumeCount->setValue(
        VarToInt(dsRank->ValueAt(row, dsRank->FieldIndex(QStringLiteral("InitConsumeCount")))));
}

// Both buttons act on a stored member's ID, and adjusting points also needs its own permission.
// Call this again after FEntityID changes, since nothing else refreshes the buttons.
void TfmMember::enableSavedOnly()
{
    const bool saved = !FEntityID.isEmpty();
    btnIssueCard->setEnabled(saved);
    btnAdjustCount->setEnabled(saved && TUserLoginsPermissions::GetCurrent().HasPermission(
                                            QStringLiteral("_MEMBER_COUNT")));
}

// Prepares a blank member with the rank already chosen, either the one passed in as TypeID or the
// one shown in the box.
bool TfmMember::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增会员"));
    fillEnums();
    // The parameter's rank, else (saving and adding) the rank just saved.
    QString rankID = DataParamValue(params, QStringLiteral("TypeID"));
    // Read before loadRanks and ClearEntity replace the selection. On a first opening with TypeID
    // "A", FEntityID is empty and "A" stands. After saving a member of rank "B", FEntityID is
    // still set, so the shown "B" wins over "A".
    const QString shown = cbRank->currentData().toString();
    if ((!FEntityID.isEmpty() || rankID.isEmpty()) && !shown.isEmpty())
        rankID = shown;
    loadRanks(rankID);
    edtCode->setReadOnly(false);
    // The rank is chosen again after this call, because ClearEntity leaves the box at -1 and the
    // points at 0.
    const bool result = TqmSaveButtonsForm::DoNewEntity(params);
    enableSavedOnly();
    if (!rankID.isEmpty()) {
        // The preset rank and its points are not the user's edit, so the monitor is off around
        // them and then put back to its former state, whatever that was.
        const bool monitor = FDataChangeMonitor->EnableMonitor();
        FDataChangeMonitor->SetEnableMonitor(false);
        selectRank(rankID);
        // Called outright because selecting an index that is already current emits no signal. If
        // the signal did fire, this second run sets the same points again.
        rankChanged();
        FDataChangeMonitor->SetEnableMonitor(monitor);
    }
    return result;
}

bool TfmMember::ClearEntity()
{
    // A new member has no stored number yet; ValidateEntity passes this value to the uniqueness
    // check.
    FCode.clear();
    // The number still in the box is handed over as the starting point for the next one, so it
    // must not be cleared beforehand.
    edtCode->setText(TCommonService::NewEntityCode(kMember, edtCode->text()));
    edtName->clear();
    cbRank->setCurrentIndex(-1);
    edtTelePhone->clear();
    edtMobilePhone->clear();
    cbCardType->setCurrentIndex(-1);
    edtAddress->clear();
    edtCardPassword->clear();
    edtCardPassword2->clear();
    edtNotes->clear();
    // Works only once fillEnums has filled the list, which DoNewEntity does before it calls the
    // base class.
    choose(cbSex, QStringLiteral("M"));
    dtBirthday->setDate(kDefaultBirthday);
    chkCardValidate->setChecked(false);
    dtCardValidate->setDate(TqmClock::Today());
    // Set directly, because unticking a box that was already unticked emits nothing.
    dtCardValidate->setEnabled(false);
    edtConsumeCount->setValue(0);
    chkAutoCount->setChecked(false);
    chkTakeDiscount->setChecked(false);
    return true;
}

// Shows a stored member. A member that is not found ends the load before the monitor is switched
// off and before FEntityID changes.
bool TfmMember::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑会员"));
    const TqmDataSetPtr member = TMemberService::GetMemberByID(entityID);
    if (!member || member->IsEmpty())
        return false;
    member->First();
    FDataChangeMonitor->SetEnableMonitor(false);
    // The lists must be filled before choose() looks for the stored keys below.
    fillEnums();
    FCode = member->AsString(QStringLiteral("Code"));
    edtCode->setText(FCode);
    edtCode->setReadOnly(true);
    edtName->setText(member->AsString(QStringLiteral("Name")));
    // The member's own rank is asked for by ID, so it can be shown even when it is no longer among
    // the live ranks. Points are not derived from it here; they come from the row below.
    loadRanks(member->AsString(QStringLiteral("RankID")));
    choose(cbSex, member->AsString(QStringLiteral("Sex")));
    showDate(dtBirthday, member->AsDateTime(QStringLiteral("Birthday")));
    edtTelePhone->setText(member->AsString(QStringLiteral("TelePhone")));
    edtMobilePhone->setText(member->AsString(QStringLiteral("MobilePhone")));
    choose(cbCardType, member->AsString(QStringLiteral("CardType")));
    const bool validity = member->AsBoolean(QStringLiteral("IsCardValidate"));
    chkCardValidate->setChecked(validity);
    showDate(dtCardValidate, member->AsDateTime(QStringLiteral("CardValidate")));
    dtCardValidate->setEnabled(validity);
    // The card password is kept as a hash: never shown, only replaced.
    edtCardPassword->clear();
    edtCardPassword2->clear();
    edtConsumeCount->setValue(member->AsInteger(QStringLiteral("ConsumeCount")));
    chkAutoCount->setChecked(member->AsBoolean(QStringLiteral("IsAutoCount")));
    chkTakeDiscount->setChecked(member->AsBoolean(QStringLiteral("IsTakeDiscount")));
    edtAddress->setText(member->AsString(QStringLiteral("Address")));
    edtNotes->setPlainText(member->AsString(QStringLiteral("Notes")));
    // Set before enableSavedOnly, which reads it.
    FEntityID = entityID;
    enableSavedOnly();
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

// Runs through every check instead of stopping at the first failure, so all the hints appear
// together.
bool TfmMember::ValidateEntity()
{
    bool ok = true;
    const QString code = edtCode->text().trimmed();
    if (code.isEmpty()) {
        qmValidate->AddHint(edtCode, QStringLiteral("请录入会员编号!"));
        ok = false;
    } else {
        // The result is the text of the clashing entry, empty when the number is free. FCode goes
        // along so that a stored member's own number can be told from a clash.
        const QString clash = TCommonService::CheckCodeUnique(kMember, code, FCode);
        if (!clash.isEmpty()) {
            qmValidate->AddHint(edtCode, QStringLiteral("编号重复，已有 ") + clash);
            ok = false;
        }
    }
    if (edtName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(edtName, QStringLiteral("请录入会员名称!"));
        ok = false;
    }
    if (cbRank->currentData().toString().isEmpty()) {
        qmValidate->AddHint(cbRank, QStringLiteral("请选择会员等级!"));
        ok = false;
    }
    // A blank date is accepted as long as the validity box is unticked.
    if (chkCardValidate->isChecked() && dateValue(dtCardValidate).isNull()) {
        qmValidate->AddHint(dtCardValidate, QStringLiteral("请录入卡的有效期!"));
        ok = false;
    }
    // Two empty fields are equal and pass, which means the password is left unchanged.
    if (edtCardPassword->text() != edtCardPassword2->text()) {
        qmValidate->AddHint(edtCardPassword, QStringLiteral("请录入卡的密码设置不一致!"));
        qmValidate->AddHint(edtCardPassword2, QStringLiteral("请录入卡的密码设置不一致!"));
        ok = false;
    }
    return ok;
}

// Writes the fields into the member's row and saves it. Whether this is an insert is decided by
// the lookup finding no row, as with the empty ID of a new member.
bool TfmMember::WriteEntity()
{
    const TqmDataSetPtr member = TMemberService::GetMemberByID(FEntityID);
    const bool isNew = member->IsEmpty();
    if (isNew) {
        member->Append();
    } else {
        member->First();
        member->Edit();
    }
    member->SetValue(QStringLiteral("Code"), edtCode->text().trimmed());
    member->SetValue(QStringLiteral("Name"), edtName->text().trimmed());
    member->SetValue(QStringLiteral("RankID"), cbRank->currentData().toString());
    member->SetValue(QStringLiteral("Sex"), cbSex->currentData().toString());
    member->SetValue(QStringLiteral("Birthday"), dateValue(dtBirthday));
    member->SetValue(QStringLiteral("TelePhone"), edtTelePhone->text().trimmed());
    member->SetValue(QStringLiteral("MobilePhone"), edtMobilePhone->text().trimmed());
    member->SetValue(QStringLiteral("CardType"), cbCardType->currentData().toString());
    member->SetValue(QStringLiteral("IsCardValidate"), chkCardValidate->isChecked() ? 1 : 0);
    // Stored even when the validity box is unticked; a blank date goes in as null.
    member->SetValue(QStringLiteral("CardValidate"), dateValue(dtCardValidate));
    // A typed card password replaces the stored one, as its hash.
    if (!edtCardPassword->text().isEmpty())
        member->SetValue(QStringLiteral("CardPassword"),
                         TqmPasswordHash::Make(edtCardPassword->text()));
    member->SetValue(QStringLiteral("IsAutoCount"), chkAutoCount->isChecked() ? 1 : 0);
    member->SetValue(QStringLiteral("IsTakeDiscount"), chkTakeDiscount->isChecked() ? 1 : 0);
    member->SetValue(QStringLiteral("Address"), edtAddress->text().trimmed());
    member->SetValue(QStringLiteral("Notes"), edtNotes->toPlainText().trimmed());
    // Points are written on insert only. For a stored member the value on screen may be out of
    // date, and saving it could overwrite points gained in the meantime. LastConsumeCount begins
    // at the same number, so a member starting with 100 points has 100 in both.
    if (isNew) {
        member->SetValue(QStringLiteral("ConsumeCount"), edtConsumeCount->value());
        member->SetValue(QStringLiteral("LastConsumeCount"), edtConsumeCount->value());
        member->SetValue(QStringLiteral("LastConsumeCountTime"),
                         QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        member->SetValue(QStringLiteral("BalanceAmount"), 0);
    }
    member->Post();
    const bool saved = TMemberService::SaveMember(*member);
    member->First();
    // Read back from the saved row, which is how a new member's ID reaches the window. From here
    // on a further save edits this row instead of adding another.
    FEntityID = member->AsString(QStringLiteral("MemberID"));
    // Keeps the uniqueness check in step, so that saving again does not compare the member's
    // number with an outdated one.
    FCode = member->AsString(QStringLiteral("Code"));
    edtCode->setReadOnly(true);
    enableSavedOnly();
    return saved;
}

void TfmMember::SetDataMessage(TqmDataMessage& dataMsg)
{
    // The type by which subscribed windows recognise a change to a member, as this window does
    // with "wmMemberRank".
    dataMsg.DataType = QStringLiteral("wmMember");
}

void TfmMember::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    TqmSaveButtonsForm::NotityDataUpdate(senderForm, dataMessage);
    if (dataMessage.DataType != u"wmMemberRank")
        return;
    TqmGuarded(this, [&] {
        // A rank saved elsewhere becomes this member's rank at once.
        const bool monitor = FDataChangeMonitor->EnableMonitor();
        // Data carries the ID of the saved rank, which loadRanks both includes in the list and
        // selects.
        loadRanks(dataMessage.Data);
        FDataChangeMonitor->SetEnableMonitor(monitor);
        // loadRanks blocks the box's signals, so the changed rank is reported to the monitor
        // explicitly, but only if it was watching.
        if (monitor)
            FDataChangeMonitor->SetChanged(true);
        // Brings a new member's points in line with the rank; for a stored member rankChanged
        // returns at once and the points stay.
        rankChanged();
    });
}

void TfmMember::issueCard()
{
    if (FEntityID.isEmpty())
        return;
    // A member who already has a card gets the list of them; otherwise the window for issuing one
    // opens directly.
    if (TICCardService::IsHadICCard(FEntityID))
        TfmICCardIssueList::LoadList(FEntityID);
    else
        TfmICCardIssue::IssueNewICCard(FEntityID);
}

void TfmMember::adjustCount()
{
    if (FEntityID.isEmpty())
        return;
    const int old = edtConsumeCount->value();
    // Passed by reference: Load starts from this number and changes it only when the dialog is
    // confirmed.
    int points = old;
    if (!TfmMemberCountAdjust::Load(points))
        return;
    // The service takes the difference, not the new total: from 120 to 200 it gets 80, from 120 to
    // 50 it gets -70.
    TMemberService::MemberCountAdjust(FEntityID, points - old);
    // Read again because the stored total need not equal the number typed; points earned since the
    // window was loaded may be part of it.
    const TqmDataSetPtr member = TMemberService::GetMemberByID(FEntityID);
    // The new points are the book's, not an edit of this window.
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    if (!member->IsEmpty())
        edtConsumeCount->setValue(member->AsInteger(QStringLiteral("ConsumeCount")));
    FDataChangeMonitor->SetEnableMonitor(monitor);
}
