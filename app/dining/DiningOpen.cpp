/*
 * Opens a dining table by writing a new bill for it, or edits the opening data of an existing
 * bill. DoNewEntity and DoLoadEntity fill the fields and keep the row version of the table, and of
 * the bill when editing; WriteEntity checks these versions again in its transaction before it
 * stores the entries. FEditStyle separates the two modes in the save, the captions and the F1 key.
 * After a save FEntityID holds the bill's ID, which tells the code that showed the window whether
 * ordering should follow.
 */
#include "DiningOpen.h"

#include "CommonFunc.h"
#include "KeyboardForm.h"
#include "qmAppEnv.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmEmployeeService.h"
#include "qmException.h"
#include "qmFeeService.h"
#include "qmFunc.h"
#include "qmLogService.h"
#include "qmLookupComboBox.h"
#include "qmSession.h"
#include "qmTextLimit.h"
#include "qmTouchKeyboard.h"
#include "qmValidateHint.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kTableID = QStringLiteral("TableID");
// The highest count ValidateEntity accepts: 1000 passes, 1001 gets the hint.
constexpr int kMaxGuests = 1000;

// The money of the fixed fields: "无" for nothing, else "¥1,234.00元".
QString chargeText(bool charged, const TqmCurrency& amount)
{
    // The flag decides and not the amount, so a charged fee of zero still prints as a sum and not
    // as "无".
    if (!charged)
        return QStringLiteral("无");
    return FormatFloat(_CRY + QStringLiteral("#,##0.00元"), amount.ToDouble());
}

// An empty TimeID gives an empty field; otherwise the name is followed by its times in square
// brackets.
QString periodText(const TqmBizTimeInfo& info)
{
    if (info.TimeID.isEmpty())
        return QString();
    return info.Name + QLatin1Char('[') + info.DisplayTimeInfo + QLatin1Char(']');
}

// Without a focus policy these display fields are skipped by Tab and by focusNextChild(), so Enter
// in the guest count lands on a control that can be edited.
QLineEdit* readOnlyField(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

} // namespace

// Builds and wires the controls but reads no table or bill; that waits for DoNewEntity or
// DoLoadEntity. The editors are created in the order guests, waiter, notes, and Qt takes the tab
// order from that, which the Enter handling in eventFilter relies on.
TfmDiningOpen::TfmDiningOpen(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningOpen"));
    setWindowTitle(QStringLiteral("顾客开台"));
    FPermissionID = QStringLiteral("_DINING_BILL_OPEN");

    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    cxTextCode = readOnlyField(this);
    cxTextName = readOnlyField(this);
    cxTextTime = readOnlyField(this);
    cxTextMinFee = readOnlyField(this);
    cxTextFixFee = readOnlyField(this);
    cxTextFeeType = readOnlyField(this);
    cxSpinCustomerNum = new QSpinBox(this);
    // Wider than the accepted range, so the check can name a wrong count
    // instead of the field swallowing it.
    cxSpinCustomerNum->setRange(0, 99999);
    cxSpinCustomerNum->setValue(1);
    cxSpinCustomerNum->setMinimumHeight(44);
    // The filter sees Enter before the spin box does, which lets eventFilter turn it into a step
    // to the next field.
    cxSpinCustomerNum->installEventFilter(this);
    qmLookupWaiter = new TqmExtLookupComboBox(this);
    qmLookupWaiter->installEventFilter(this);
    qmLookupWaiter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cxMemoNotes = new QPlainTextEdit(this);
    cxMemoNotes->setMaximumHeight(90);
    // The column named here is the one WriteEntity stores the notes in, so the two names must
    // change together.
    TqmLimitTextToColumn(cxMemoNotes, QStringLiteral("DiningBill"),
                         QStringLiteral("CheckOutNotes"));
    cxMemoNotes->installEventFilter(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("餐台号:"), cxTextCode);
    form->addRow(QStringLiteral("餐台名:"), cxTextName);
    form->addRow(QStringLiteral("餐段:"), cxTextTime);
    form->addRow(QStringLiteral("最低消费:"), cxTextMinFee);
    form->addRow(QStringLiteral("固定包房费:"), cxTextFixFee);
    form->addRow(QStringLiteral("计费类型:"), cxTextFeeType);
    form->addRow(QStringLiteral("顾客人数[&p]:"), cxSpinCustomerNum);
    form->addRow(QStringLiteral("服务员[&s]:"), qmLookupWaiter);
    form->addRow(QStringLiteral("消费备注[&n]:"), cxMemoNotes);

    KeyboardPerson = new TqmTouchKeyboard2(this);
    KeyboardPerson->SetLayout(QStringLiteral("NumInt"));
    KeyboardPerson->SetInputTextEdits({cxSpinCustomerNum});
    KeyboardPerson->setMinimumSize(192, 192);
    // The number pad's return key runs the same save as cxBtnOpen, in both modes; setEnterCaption
    // gives the key the matching text.
    connect(KeyboardPerson, &TqmTouchKeyboard2::OnCustomButtonClick, this,
            [this](TCustomKeyboardButton* button) {
                if (button->Key.KeyID == QStringLiteral("_VKRETURN"))
                    cxBtnOpenClick();
            });
    auto* fields = new QHBoxLayout;
    fields->addLayout(form, 1);
    fields->addWidget(KeyboardPerson, 0, Qt::AlignTop);

    cxBtnOpen = new QPushButton(QStringLiteral("开台(&O)"), this);
    cxBtnOpenBill = new QPushButton(QStringLiteral("开台并点菜(F1)"), this);
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    GraphicBtnKeyboard = new QPushButton(QStringLiteral("触摸键盘"), this);
    // A click must not take the focus, because GraphicBtnKeyboardClick looks at the focused widget
    // to decide where the typing goes.
    GraphicBtnKeyboard->setFocusPolicy(Qt::NoFocus);
    GraphicBtnKeyboard->setMinimumSize(90, 48);
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this,
            &TfmDiningOpen::GraphicBtnKeyboardClick);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(GraphicBtnKeyboard);
    buttons->addStretch();
    for (QPushButton* button : {cxBtnOpen, cxBtnOpenBill, cxBtnCancel}) {
        button->setMinimumSize(110, 48);
        buttons->addWidget(button);
    }
    connect(cxBtnOpen, &QPushButton::clicked, this, &TfmDiningOpen::cxBtnOpenClick);
    connect(cxBtnOpenBill, &QPushButton::clicked, this, &TfmDiningOpen::cxBtnOpenBillClick);
    connect(cxBtnCancel, &QPushButton::clicked, this, &TfmDiningOpen::cxBtnCancelClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    resize(680, 560);

    TimerLockForm = new QTimer(this);
    // Started by showEvent, which disables the window; this one timeout after 600 ms is what
    // enables it again.
    TimerLockForm->setSingleShot(true);
    TimerLockForm->setInterval(600);
    connect(TimerLockForm, &QTimer::timeout, this, [this] {
        setEnabled(true);
        // Disabled, the window let go of the focus it had given the number
        // of guests: the number typed next belongs there again.
        const QWidget* focus = QApplication::focusWidget();
        // The focus moves only when it is nowhere or not on a control inside this window; a
        // control here that already has it keeps it.
        if (cxSpinCustomerNum->isEnabled() && (!focus || !isAncestorOf(focus))) {
            cxSpinCustomerNum->setFocus(Qt::OtherFocusReason);
            // With the number selected, the first digit typed replaces it: over a shown 4, typing
            // 6 gives 6 and not 46.
            cxSpinCustomerNum->selectAll();
        }
    });

    // bounded(n) yields 0 to n - 1, here 0 to 3 for the four tips, so the index fits as long as
    // the list is not empty.
    FSaveTipMessage = SaveTips().at(QRandomGenerator::global()->bounded(SaveTips().size()));

    TqmLookupComboBoxProperties& p = qmLookupWaiter->Properties();
    p.KeyFieldNames = QStringLiteral("EmployeeID");
    // The third column has no title and zero width; it is there for searching, as SearchFieldIndex
    // 2 counts from zero and points at PinyinColumn. The key field EmployeeID is what WriteEntity
    // later stores as the bill's WaiterID.
    p.ListColumns = {{QStringLiteral("服务员"), QStringLiteral("CodeName"), 120},
                     {QStringLiteral("部门"), QStringLiteral("DepartmentName"), 100},
                     {QString(), QStringLiteral("PinyinColumn"), 0}};
    p.ListFieldIndex = 0;
    p.SearchFieldIndex = 2;
}

TfmDiningOpen::~TfmDiningOpen() = default;

QString TfmDiningOpen::TableConflictMessage()
{
    return QStringLiteral("多人修改冲突：餐台在你打开后开台窗口已经被其他人开台或修改，不能保存，"
                          "请重新打开窗口后再保存！");
}

QString TfmDiningOpen::BillConflictMessage()
{
    return QStringLiteral("多人修改冲突：餐单在你打开开台窗口后已经被其他人修改，不能保存，"
                          "请重新打开窗口后再保存！");
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const QStringList& TfmDiningOpen::SaveTips()
{
    static const QStringList tips{
        QStringLiteral("来客人了，开台了"), QStringLiteral("来生意了，开台了"),
        QStringLiteral("天气好，生意好，开台了"), QStringLiteral("生意好，开台了...")};
    return tips;
}

// The texts come in the order of the form's rows, from the table code down to the fee type.
QStringList TfmDiningOpen::InfoTexts() const
{
    return {cxTextCode->text(),   cxTextName->text(),   cxTextTime->text(),
            cxTextMinFee->text(), cxTextFixFee->text(), cxTextFeeType->text()};
}

// ---- hooks

void TfmDiningOpen::InitForm()
{
    TqmEntityForm::InitForm();
    // Just the fields a user can edit are watched; the read-only ones change through loading
    // alone.
    FDataChangeMonitor->AddMonitorItem(cxSpinCustomerNum);
    FDataChangeMonitor->AddMonitorItem(cxMemoNotes);
    // The waiter box is no plain editor: its choice counts as an edit the
    // same way while the monitor listens.
    connect(qmLookupWaiter, &TqmLookupEdit::EditValueChanged, this, [this] {
        // Setting the waiter from code can raise this signal too, so the check matters: both load
        // paths switch the monitor off before they call SetEditValue.
        if (FDataChangeMonitor->EnableMonitor())
            FDataChangeMonitor->SetChanged(true);
    });
}

// A failed read is reported but not passed on, so the window still opens, with no waiters to
// choose from.
void TfmDiningOpen::LoadWaiters()
{
    try {
        const TqmDataSetPtr waiters = TEmployeeService::GetWaiterAll(QString());
        qmLookupWaiter->SetListSource(waiters.get());
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
}

// Serves both the table row of DoNewEntity and the bill view row of DoLoadEntity, so both queries
// must supply every column read here. The table name is also kept in m_tableName for the
// notification and the log after a save.
void TfmDiningOpen::fillTableFields(const TqmDataSet& row)
{
    cxTextCode->setText(row.AsString(QStringLiteral("Code")));
    cxTextName->setText(row.AsString(QStringLiteral("TableName")));
    m_tableName = row.AsString(QStringLiteral("TableName"));
    // The fee method is looked up for today's date, also when the bill being edited was opened on
    // an earlier day.
    const TqmDataSetPtr fee = TFeeService::GetFeeMethodByTypeID(
        row.AsString(QStringLiteral("TTableTypeID")), TqmClock::Now().date());
    cxTextFeeType->setText(fee && !fee->IsEmpty() ? fee->AsString(QStringLiteral("FeeName"))
                                                  : QStringLiteral("本日没有特殊计费方式"));
    const TqmCurrency minFee = row.AsCurrency(QStringLiteral("MinFee"));
    // The minimum spend has no flag of its own, so zero counts as not charged, while the fixed fee
    // goes by IsFixFee.
    cxTextMinFee->setText(chargeText(!minFee.IsZero(), minFee));
    cxTextFixFee->setText(chargeText(row.AsBoolean(QStringLiteral("IsFixFee")),
                                     row.AsCurrency(QStringLiteral("FixFee"))));
}

// Prepares the window for a new bill on the table whose ID is the first entry of params. The table
// row is read before the base method runs, so a missing table ends the call with false before the
// fields are filled.
bool TfmDiningOpen::DoNewEntity(const QStringList* params)
{
    m_title->setText(QStringLiteral("餐台开台"));
    setEnterCaption(QStringLiteral("开台"));
    ReleaseEntityData();
    LoadWaiters();
    // params may be null or empty, which leaves FTableID empty instead of reading past the list.
    FTableID = params && !params->isEmpty() ? params->first().trimmed() : QString();
    const TqmDataSetPtr table = TDiningService::GetDiningOpenByID(FTableID);
    if (!table || table->IsEmpty()) {
        // A table deleted since the map showed it: nothing to open, and an
        // empty window must never write a bill for it.
        FTimeStamp.clear();
        TqmWindows::GetWindows().ShowMessage(EntityGoneMessage(), this);
        return false;
    }
    // Taken from the same row that fills the fields, so the check on saving compares with what the
    // user was shown.
    FTimeStamp = TDiningService::DataVersionBytes(table->Value(QStringLiteral("DataVersion")));
    TqmEntityForm::DoNewEntity(params);
    // Filling the fields from code must not count as the user's edit, so the monitor is off
    // meanwhile and the change mark is cleared once it is on again.
    FDataChangeMonitor->SetEnableMonitor(false);
    fillTableFields(*table);
    // The table's IFCapability and WaiterID are only starting values; the user can change both
    // before saving.
    cxSpinCustomerNum->setValue(table->AsInteger(QStringLiteral("IFCapability")));
    qmLookupWaiter->SetEditValue(table->Value(QStringLiteral("WaiterID")));
    // The period is settled when the window loads, and WriteEntity stores this TimeID. A window
    // loaded just before a period ends and saved just after it still records the earlier one,
    // which is also the one shown.
    FTimeInfo = TSettingService::GetBusinessTimeInfo(TqmClock::Now().time());
    cxTextTime->setText(periodText(FTimeInfo));
    FDataChangeMonitor->SetEnableMonitor(true);
    FDataChangeMonitor->SetChanged(false);
    return true;
}

// Clearing the notes is enough, since DoNewEntity overwrites the other fields from the table row
// and the clock.
bool TfmDiningOpen::ClearEntity()
{
    cxMemoNotes->clear();
    return true;
}

// Turns the window into an editor for an existing bill. False means the bill was not found, and
// the fields are then left unfilled.
bool TfmDiningOpen::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    m_title->setText(QStringLiteral("变更开台登记信息"));
    cxBtnOpen->setText(QStringLiteral("保存"));
    setEnterCaption(QStringLiteral("保存"));
    // No table is opened in this mode, so only the plain save button stays; keyPressEvent sends F1
    // to it as well.
    cxBtnOpenBill->hide();
    ReleaseEntityData();
    LoadWaiters();
    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(entityID);
    if (!bill || bill->IsEmpty())
        return false; // the base tells the user and shows no window
    // The view row carries two versions, the table's as TabDataVersion and the bill's as
    // DataVersion. Both are kept because either row can change without the other, and WriteEntity
    // checks each against its own.
    FTimeStamp = TDiningService::DataVersionBytes(bill->Value(QStringLiteral("TabDataVersion")));
    FBillTimeStamp = TDiningService::DataVersionBytes(bill->Value(QStringLiteral("DataVersion")));
    FDataChangeMonitor->SetEnableMonitor(false);
    fillTableFields(*bill);
    cxSpinCustomerNum->setValue(bill->AsInteger(QStringLiteral("Persons")));
    qmLookupWaiter->SetEditValue(bill->Value(QStringLiteral("BWaiterID")));
    cxMemoNotes->setPlainText(bill->AsString(QStringLiteral("CheckOutNotes")));
    // Looked up by the bill's stored TimeID and not by the clock, so editing a midday bill in the
    // evening keeps its period.
    FTimeInfo = TSettingService::GetBusinessTimeInfo(bill->AsString(QStringLiteral("TimeID")));
    cxTextTime->setText(periodText(FTimeInfo));
    FTableID = bill->AsString(QStringLiteral("TTableID"));
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// Accepts 1 to 1000 guests; 0 gets the first hint and 1001 the second. The text is tested as well
// because a spin box whose text was deleted can still return its last number from value().
bool TfmDiningOpen::ValidateEntity()
{
    const int guests = cxSpinCustomerNum->value();
    if (cxSpinCustomerNum->text().trimmed().isEmpty() || guests <= 0)
        qmValidate->AddHint(cxSpinCustomerNum, QStringLiteral("请录入顾客人数!"));
    else if (guests > kMaxGuests)
        qmValidate->AddHint(cxSpinCustomerNum, QStringLiteral("顾客人数太多!"));
    else
        return true;
    return false;
}

// Stores the entries for both modes. Failures inside the transaction arrive here as exceptions and
// become a message and a false result; the notification and the log entry are reached only after
// success.
bool TfmDiningOpen::WriteEntity()
{
    const bool isOpen = FEditStyle == TqmEditStyle::essNew;
    // Filled inside the transaction but copied to FEntityID only after it, so a failed save leaves
    // the form's ID as it was.
    QString billID;
    QString docNo;
    try {
        TqmInTransaction(*TqmSession::GetSession(), [&] {
            // A missing row reads as no version and is refused as well, so a
            // table or bill deleted meanwhile is never written again.
            TDiningService::CheckDiningTableDataVersion(FTableID, FTimeStamp,
                                                        TableConflictMessage());
            if (!isOpen)
                TDiningService::CheckDiningBillDataVersion(FEntityID, FBillTimeStamp,
                                                           BillConflictMessage());
            TqmDataSetPtr tableDs;
            // Only opening changes the table's own row, to status DINING. When editing, tableDs
            // stays null and SaveDiningOpen receives a null pointer for it.
            if (isOpen) {
                tableDs = TDiningTableService::GetDiningTableByID(FTableID);
                tableDs->First();
                tableDs->Edit();
                tableDs->SetValue(QStringLiteral("DiningStatus"), QStringLiteral("DINING"));
            }
            TqmDataSetPtr billDs =
                TDiningService::GetDiningBillByID(isOpen ? QString() : FEntityID);
            if (isOpen) {
                // One clock reading serves the document number and both dates, so a save around
                // midnight cannot pair one day's number with the next day's date.
                const QDateTime now = TqmClock::Now();
                billDs->Append();
                billDs->SetValue(QStringLiteral("DocNo"),
                                 TCommonService::NewEntryDocNoSerial(
                                     TDiningService::DiningBillEntry, now.date()));
                billDs->SetValue(QStringLiteral("DocDate"), now);
                billDs->SetValue(QStringLiteral("DiningDate"), now);
                billDs->SetValue(QStringLiteral("EntryTypeID"), TDiningService::DiningBillEntry);
            } else {
                billDs->First();
                billDs->Edit();
            }
            billDs->SetValue(QStringLiteral("Persons"), cxSpinCustomerNum->value());
            // With no waiter chosen the value is null and is stored as an empty text.
            const QVariant waiter = qmLookupWaiter->EditValue();
            billDs->SetValue(QStringLiteral("WaiterID"),
                             waiter.isNull() ? QString() : waiter.toString());
            billDs->SetValue(kTableID, FTableID);
            billDs->SetValue(QStringLiteral("CheckOutNotes"), cxMemoNotes->toPlainText());
            billDs->SetValue(QStringLiteral("StatusID"), TDiningService::BillStatus);
            // Written in both modes; for an edited bill FTimeInfo was looked up from the bill's
            // own TimeID.
            billDs->SetValue(QStringLiteral("TimeID"), FTimeInfo.TimeID);
            // A plain false would let the transaction end as a success, so it is turned into an
            // exception and takes the same way out as other failures.
            if (!TDiningService::SaveDiningOpen(tableDs.get(), billDs.get(), isOpen))
                throw TqmException(QStringLiteral("餐单没有保存"));
            // The code above sets no BillID, so the ID is read back from the data set once the
            // save is done.
            billDs->First();
            billID = billDs->AsString(QStringLiteral("BillID"));
            docNo = billDs->AsString(QStringLiteral("DocNo"));
        });
    } catch (const TqmConcurrencyException& e) {
        // The conflict texts passed to the version checks are complete messages, so they are shown
        // without the system error prefix. This handler has to come before the general one, which
        // would otherwise catch the conflict first.
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return false;
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("开台出现系统错误：") + QString::fromUtf8(e.what()), this);
        return false;
    }
    FEntityID = billID;
    TCommonFunc::Beep(TFeedAudioEnum::tfdaYes);
    // Told only after the commit: the others re-read what is stored.
    sendOpenNotify(m_tableName);
    TLogService::Log(windowTitle(), QStringLiteral("开台"),
                     QStringLiteral("餐台：") + m_tableName + QStringLiteral(",单号:") + docNo);
    return true;
}

// NotifyText names the table for people to read, while Value carries its ID for the receiving
// program. WriteEntity sends this after an edited bill as well as after a new one.
void TfmDiningOpen::sendOpenNotify(const QString& tableName)
{
    QJsonObject notify = qmClient::CreateNotifyMessage();
    notify[QStringLiteral("NotifyType")] = QStringLiteral("notifyOpenTable");
    notify[QStringLiteral("NotifyText")] =
        QStringLiteral("餐台：") + tableName + QStringLiteral("开台");
    notify[QStringLiteral("Value")] = QJsonObject{{kTableID, FTableID}};
    qmClient::SendNotify(qmClient::NotifyMessageText(notify));
}

// The key ID is the one the click handler in the constructor compares with, so caption and action
// belong to the same key.
void TfmDiningOpen::setEnterCaption(const QString& caption)
{
    KeyboardPerson->CaptionOverrides().SetCaption(QStringLiteral("_VKRETURN"), caption);
    KeyboardPerson->Redraw();
}

// Both load paths call this before LoadWaiters, so a failed read leaves the waiter box empty and
// not with the former list.
void TfmDiningOpen::ReleaseEntityData()
{
    TqmEntityForm::ReleaseEntityData();
    qmLookupWaiter->SetListSource(nullptr);
}

// The wording of the exit button follows the mode: leaving a loaded bill means not saving it,
// leaving a new one means not opening the table.
TqmMsgPromptParam TfmDiningOpen::GetClosePromptParam()
{
    TqmMsgPromptParam param;
    param.PromptType = TqmMsgPromptType::mprOnlyExit;
    param.PromptMsg = QStringLiteral("你已经修改了开台信息，退出将丢失这些修改！");
    param.CloseBtnCaption = FEditStyle == TqmEditStyle::essLoad
                                ? QStringLiteral("不保存，直接退出")
                                : QStringLiteral("不开台，直接退出");
    return param;
}

void TfmDiningOpen::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmDiningTableOpen");
}

void TfmDiningOpen::DoFormClose(QCloseEvent* event)
{
    // The floating keyboard goes with the window.
    if (FKeyboard)
        FKeyboard->close();
    TqmEntityForm::DoFormClose(event);
}

// ---- buttons and keys

void TfmDiningOpen::cxBtnOpenBillClick()
{
    // The bill's ID stays: the home screen goes on to ordering on it.
    if (SaveEntity())
        close();
}

void TfmDiningOpen::cxBtnOpenClick()
{
    // After a failed save the window stays open with its entries, so the user can correct them and
    // try again.
    if (!SaveEntity())
        return;
    // Cleared before the window lets go: no order window follows.
    FEntityID.clear();
    close();
}

void TfmDiningOpen::cxBtnCancelClick()
{
    // An ordinary close, so the question about unsaved edits can still come up; Escape and F12
    // take this way too.
    close();
}

void TfmDiningOpen::GraphicBtnKeyboardClick()
{
    // The waiter box has its focus in an inner line edit, hence the ancestor test, while the notes
    // are compared directly. From anywhere else, the guest count or no focus included, typing
    // starts in the notes.
    if (!qmLookupWaiter->isAncestorOf(focusWidget()) && focusWidget() != cxMemoNotes)
        cxMemoNotes->setFocus();
    // The callback is the same save as cxBtnOpen, and the caption handed over changes with the
    // mode as that button's does.
    TfmKeyboard::Toggle(
        this, FKeyboard,
        FEditStyle == TqmEditStyle::essLoad ? QStringLiteral("保存") : QStringLiteral("开台"),
        {qmLookupWaiter->LineEdit(), cxMemoNotes, cxSpinCustomerNum}, [this] { cxBtnOpenClick(); });
}

void TfmDiningOpen::showEvent(QShowEvent* event)
{
    TqmEntityForm::showEvent(event);
    if (cxSpinCustomerNum->isEnabled())
        cxSpinCustomerNum->setFocus();
    // Clicks and keys in the first 600 ms, such as the second click of a double click that opened
    // the window, have no effect here. The focus is given before this because a disabled widget
    // cannot take it; the timer's handler restores it if it got lost.
    setEnabled(false);
    TimerLockForm->start();
}

void TfmDiningOpen::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        // For a new bill F1 saves and goes on to ordering; for a loaded one that button is hidden,
        // so F1 just saves and closes.
        if (FEditStyle == TqmEditStyle::essLoad)
            cxBtnOpenClick();
        else
            cxBtnOpenBillClick();
        return;
    case Qt::Key_Escape:
    case Qt::Key_F12:
        cxBtnCancelClick();
        return;
    default:
        TqmEntityForm::keyPressEvent(event);
    }
}

// Lets Enter walk through the editors: from the guest count to the next field, from the waiter box
// to the notes, and with Ctrl from the notes back to the guest count. Returning true stops the key
// there, so the editor does not act on it as well.
bool TfmDiningOpen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == cxSpinCustomerNum) {
            focusNextChild();
            return true;
        }
        // Plain Enter is left to the notes, where it starts a new line; only Ctrl+Enter leaves the
        // field.
        if (enter && watched == cxMemoNotes && (key->modifiers() & Qt::ControlModifier)) {
            cxSpinCustomerNum->setFocus();
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease && watched == qmLookupWaiter) {
        // Acting on the release and not on the press lets the waiter box handle Enter itself
        // before the focus moves on.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            cxMemoNotes->setFocus();
            return true;
        }
    }
    return TqmEntityForm::eventFilter(watched, event);
}
