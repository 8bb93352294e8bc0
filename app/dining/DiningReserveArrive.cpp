/*
 * Runs the three windows that settle a reservation: arrival on chosen tables, cancelling or
 * deleting, and turning its customer into a member. The arrival window is an entity form: loading
 * fills the grid and keeps the record's version, and OK goes through the base's SaveEntity, for
 * which this class supplies the check and the write. The other two are modal dialogs opened by
 * static functions, which call the services and report a failure as a message. Arrival and
 * cancelling end with a broadcast, sent after the change is stored, so that other windows can read
 * it again.
 */
#include "DiningReserveArrive.h"

#include "DiningReserve.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDeleteService.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmLongText.h"
#include "qmLookupComboBox.h"
#include "qmMemberService.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// One name serves as the lookup's key field, as the field addTable locates by and as the field
// read into the grid, so the three cannot drift apart.
const QString kTableID = QStringLiteral("TableID");
const QString kReserveChange = QStringLiteral("wmDiningReserve");

void showMessage(QWidget* parent, const QString& text)
{
    TqmWindows::GetWindows().ShowMessage(text, parent);
}

// A TqmException carries its text as a QString and is shown as it stands; the what() of another
// exception is read as UTF-8. The pointer form of dynamic_cast gives null, and does not throw,
// when the type does not match.
void showError(QWidget* parent, const std::exception& e)
{
    const auto* own = dynamic_cast<const TqmException*>(&e);
    showMessage(parent, own ? own->message() : QString::fromUtf8(e.what()));
}

// The sender may be null: the cancel dialog is a plain QDialog and has no TqmChildForm to name,
// while the arrival window passes itself.
void broadcast(TqmChildForm* sender, const QString& dataType)
{
    TqmDataMessage msg;
    msg.DataType = dataType;
    msg.Form = sender;
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(sender, msg, false);
}

// Without a focus policy the field is passed over by Tab and by clicks, so the keyboard goes
// straight to the controls that can be changed.
QLineEdit* readOnlyField(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

QPushButton* button(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setMinimumSize(100, 44);
    return b;
}

} // namespace

using namespace qmReserveGrid;

// ---------------------------------------------------------------------------
// arrival

TfmDiningReserveArrive::TfmDiningReserveArrive(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningReserveArrive"));
    setWindowTitle(QStringLiteral("顾客到达"));
    // Arrival opens tables: the same right as opening one by hand.
    FPermissionID = QStringLiteral("_DINING_BILL_OPEN");

    // The guest's name is cut to the dialog's width, whole in its tip.
    lblTitle = new TqmElidedLabel(this);
    lblTitle->setText(QStringLiteral("顾客到达"));
    QFont titleFont = lblTitle->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    cxTextDocNo = readOnlyField(this);
    cxTextArriveTime = readOnlyField(this);
    cxTextReserveTime = readOnlyField(this);
    // The captions stand in the order of enum Column. Reads by acTableID and acTableName and the
    // cell lists given to AddUnique rely on that order, so a new column has to be added in each of
    // these places.
    cxGrid = MakeGrid(this,
                      {QStringLiteral("ID"), QStringLiteral("预订餐台"), QStringLiteral("餐台类型"),
                       QStringLiteral("TableID")},
                      {acRecordID, acTableID});
    qmLookupTable = new TqmExtLookupComboBox(this);
    {
        TqmLookupComboBoxProperties& p = qmLookupTable->Properties();
        p.KeyFieldNames = kTableID;
        p.ListColumns = {{QStringLiteral("餐台"), QStringLiteral("CodeName"), 140},
                         {QStringLiteral("餐台类型"), QStringLiteral("TypeName"), 100},
                         {QString(), QStringLiteral("PinyinColumn"), 0}};
        // Counted from zero, 2 is PinyinColumn, which is listed with no caption and width 0.
        // Reordering ListColumns means changing this index too.
        p.SearchFieldIndex = 2;
    }
    cxBtnDelete = button(QStringLiteral("删除餐台"), this);
    cxBtnOK = button(QStringLiteral("确定(&O)"), this);
    cxBtnCancel = button(QStringLiteral("取消(&C)"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("预订号:"), cxTextDocNo);
    form->addRow(QStringLiteral("到达时间:"), cxTextArriveTime);
    form->addRow(QStringLiteral("预订时间:"), cxTextReserveTime);
    auto* add = new QHBoxLayout;
    add->addWidget(new QLabel(QStringLiteral("添加更多餐台:"), this));
    add->addWidget(qmLookupTable, 1);
    add->addWidget(cxBtnDelete);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxBtnOK);
    buttons->addWidget(cxBtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("指定开台的餐台："), this));
    layout->addWidget(cxGrid, 1);
    layout->addLayout(add);
    layout->addLayout(buttons);
    resize(520, 520);

    // A pick adds its table at once; there is no separate add button.
    OnPicked(qmLookupTable, this, [this] { addTable(); });
    // Takes the row out of the grid only; the reservation's stored tables are not touched here.
    // With no current cell currentRow() is -1 and the click does nothing.
    connect(cxBtnDelete, &QPushButton::clicked, this, [this] {
        if (cxGrid->currentRow() >= 0)
            cxGrid->removeRow(cxGrid->currentRow());
    });
    // The window closes only after a successful save. A refused check or a failed write leaves it
    // open with the grid as the cashier arranged it.
    connect(cxBtnOK, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            close();
    });
    connect(cxBtnCancel, &QPushButton::clicked, this, &QWidget::close);
}

TfmDiningReserveArrive::~TfmDiningReserveArrive() = default;

QString TfmDiningReserveArrive::ConflictMessage()
{
    return QStringLiteral(
        "多人修改冲突：预定在你打开窗口后已经被其他人修改，请重新打开窗口后再处理！");
}

QString TfmDiningReserveArrive::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningReserveArrive");
}

// Names the reservation change for the base's own message. The change to the tables is a second
// data type, which WriteEntity broadcasts itself.
void TfmDiningReserveArrive::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = kReserveChange;
}

// Fills the window in the order reservation, free tables, reserved tables, and lets the base
// finish. False means that there is no reservation to show.
bool TfmDiningReserveArrive::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    FEntityID = entityID;
    const TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(entityID);
    // A reservation gone meanwhile opens no window: there is nothing to
    // arrive for.
    if (!reserve || reserve->IsEmpty())
        return false;
    reserve->First();
    // Kept until OK: WriteEntity hands these bytes to CheckReserveDataVersion, so a change made by
    // someone else while the window is open ends in ConflictMessage and not in an arrival on old
    // data.
    FTimeStamp = TDiningService::DataVersionBytes(reserve->Value(QStringLiteral("DataVersion")));
    lblTitle->setText(QStringLiteral("顾客到达 [") +
                      reserve->AsString(QStringLiteral("CustomerName")) + QLatin1Char(']'));
    cxTextDocNo->setText(reserve->AsString(QStringLiteral("DocNo")));
    cxTextReserveTime->setText(reserve->AsDateTime(QStringLiteral("ReserveTime"))
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The time the window was opened, for display. WriteEntity passes only the reservation id and
    // the tables, so this text is not what gets stored.
    cxTextArriveTime->setText(TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // A failure here is shown but does not stop the load: the reserved tables can still be
    // confirmed. If the query itself fails, m_freeTables keeps what it held, null on a first load,
    // and addTable then returns without adding.
    try {
        m_freeTables = TDiningTableService::GetDiningTableByStatus(QStringLiteral("WAITING"));
        qmLookupTable->SetListSource(m_freeTables.get());
    } catch (const std::exception& e) {
        showError(this, e);
    }
    // Cleared first, so that loading again does not leave rows of the former load behind.
    cxGrid->setRowCount(0);
    const TqmDataSetPtr tables = TDiningService::GetDiningReserveTableViewByID(entityID);
    for (int row = 0; row < tables->RecordCount(); ++row)
        AddUnique(cxGrid,
                  {VarToString(tables->ValueAt(row, QStringLiteral("ReserveTableID"))),
                   VarToString(tables->ValueAt(row, QStringLiteral("TableName"))),
                   VarToString(tables->ValueAt(row, QStringLiteral("TypeName"))),
                   VarToString(tables->ValueAt(row, kTableID))},
                  acTableID);
    // No edit state: the window never asks on close.
    const bool ok = TqmEntityForm::DoLoadEntity(entityID, params);
    // Comes after the base's load, so this setting has the last word over whatever the base does
    // with the monitor.
    FDataChangeMonitor->SetEnableMonitor(false);
    return ok;
}

// Turns the picked key into a grid row. An empty pick, a missing table list or a key no longer in
// the list leaves the grid unchanged.
void TfmDiningReserveArrive::addTable()
{
    const QVariant key = qmLookupTable->EditValue();
    if (key.isNull() || key.toString().isEmpty() || !m_freeTables)
        return;
    // Locate also moves the data set to the row it finds, and the AsString calls below read from
    // that row.
    if (!m_freeTables->Locate({kTableID}, {key}))
        return;
    // The first cell is empty because no reservation table record stands behind an added table.
    // WriteEntity collects only the table ids, so added and reserved rows are treated alike from
    // there on.
    AddUnique(cxGrid,
              {QString(), m_freeTables->AsString(QStringLiteral("Name")),
               m_freeTables->AsString(QStringLiteral("TypeName")),
               m_freeTables->AsString(kTableID)},
              acTableID);
}

// Reads each table's status again, since a table may have been taken after the window opened. An
// empty grid ends the check at once; otherwise the loop goes on past a refused row, so that one
// press of OK marks each occupied table.
bool TfmDiningReserveArrive::ValidateEntity()
{
    if (cxGrid->rowCount() == 0) {
        qmValidate->AddGridHint(cxGrid, QStringLiteral("请指定餐台!"));
        return false;
    }
    bool ok = true;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const TqmDataSetPtr table =
            TDiningTableService::GetDiningTableByID(Cell(cxGrid, row, acTableID));
        // A table that no longer exists gets an empty status, which matches neither case below and
        // so counts as not free. WAITING passes, RESERVE passes without a bill id, and RESERVE
        // with a bill id is refused.
        const QString status =
            table->IsEmpty() ? QString() : table->AsString(QStringLiteral("DiningStatus"));
        // A table held for a reservation without a bill opens as a free one,
        // as the arrival service takes it.
        const bool free = status == QStringLiteral("WAITING") ||
                          (status == QStringLiteral("RESERVE") &&
                           IsFKEmpty(table->AsString(QStringLiteral("DiningBillID"))));
        if (!free) {
            qmValidate->AddCellHint(cxGrid, row, acTableName,
                                    QStringLiteral("餐台[") + Cell(cxGrid, row, acTableName) +
                                        QStringLiteral("]已被开台,你可以选择其他餐台开台。"));
            ok = false;
        }
    }
    return ok;
}

// Collects the table ids, then checks the version and records the arrival in one transaction.
// False means that the error was already shown.
bool TfmDiningReserveArrive::WriteEntity()
{
    QStringList tables;
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        tables.append(Cell(cxGrid, row, acTableID));
    try {
        TqmInTransaction(*TqmSession::GetSession(), [&] {
            // Stands before the arrival call, so a conflict throws before this window has changed
            // anything.
            TDiningService::CheckReserveDataVersion(FEntityID, FTimeStamp, ConflictMessage());
            // The throw puts a plain false on the same path as the other failures: the transaction
            // body is left by an exception, the text is shown and the window stays open.
            if (!TDiningService::DiningReserveArrive(FEntityID, tables))
                throw TqmException(QStringLiteral("顾客到达没有保存"));
        });
    } catch (const std::exception& e) {
        showError(this, e);
        return false;
    }
    // The arrival may have given the record a new version; keeping the old one would make a
    // further save from this window look like a conflict. The transaction is over, so no row lock
    // is asked for.
    FTimeStamp = TDiningService::GetReserveDataVersion(FEntityID, TqmRowLock::None);
    // Told only after the commit: the table maps re-read what is stored.
    broadcast(this, QStringLiteral("wmDiningTable"));
    return true;
}

// ---------------------------------------------------------------------------
// cancel

TfmDiningReserveCancel::TfmDiningReserveCancel(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningReserveCancel"));
    setWindowTitle(QStringLiteral("取消预定"));
    lblTip = new QLabel(this);
    lblTip->setWordWrap(true);
    cxCheckDelete =
        new QCheckBox(QStringLiteral("直接删除预订记录  (如果不删除可以后再恢复!)"), this);
    cxBtnOK = button(QStringLiteral("确定(&S)"), this);
    cxBtnCancel = button(QStringLiteral("取消(&C)"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxBtnOK);
    buttons->addWidget(cxBtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTip);
    layout->addWidget(cxCheckDelete);
    layout->addLayout(buttons);
    // The buttons only set the dialog's result; OpenCancelReserve does the work once exec() has
    // returned.
    connect(cxBtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 180);
}

// The dialog lives on the stack, so its check box can still be read after exec(). False covers
// both a user who backed out and a failure, which has then been shown.
bool TfmDiningReserveCancel::OpenCancelReserve(const QString& reserveID, const QString& docNo,
                                               const QString& name)
{
    TfmDiningReserveCancel dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.lblTip->setText(QStringLiteral("你将要取消顾客\"") + name +
                           QStringLiteral("\"的预订，预订单号为:[") + docNo + QLatin1Char(']'));
    // Enter confirms straight away, because the button is the default and also has the focus.
    dialog.cxBtnOK->setDefault(true);
    dialog.cxBtnOK->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    try {
        // Unticked, as the box starts, the record is only cancelled and can be resumed later.
        if (!dialog.cxCheckDelete->isChecked()) {
            TDiningService::CancelDiningReserve(reserveID);
        } else {
            // Cancelling and recycling belong together: without the transaction, a failure between
            // them would leave the reservation cancelled but outside the recycle bin.
            TqmInTransaction(*TqmSession::GetSession(), [&] {
                // Filled for CheckEntityRef's sake. Only its answer decides the branch here; the
                // text is not shown.
                QString message;
                // A reservation a bill came from stays findable in the
                // recycle bin, cancelled so that it holds no table; any other
                // goes with its tables and dishes.
                if (TDeleteService::CheckEntityRef(QStringLiteral("Reserve"), reserveID, message)) {
                    TDiningService::CancelDiningReserve(reserveID);
                    TDeleteService::RecycleEntityData(QStringLiteral("Reserve"), reserveID);
                } else {
                    TDeleteService::DeleteEntityData(QStringLiteral("Reserve"), reserveID);
                }
            });
        }
    } catch (const std::exception& e) {
        showError(nullptr, e);
        return false;
    }
    // Reached only when the change went through; both failure and refusal have returned above.
    broadcast(nullptr, kReserveChange);
    return true;
}

// ---------------------------------------------------------------------------
// conversion to members

TfmReserveToMember::TfmReserveToMember(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmReserveToMember"));
    setWindowTitle(QStringLiteral("预定信息转换为会员"));
    lblTitle = new TqmElidedLabel(this);
    qmLookupRank = new TqmExtLookupComboBox(this);
    {
        TqmLookupComboBoxProperties& p = qmLookupRank->Properties();
        p.KeyFieldNames = QStringLiteral("RankID");
        p.ListColumns = {{QStringLiteral("会员等级"), QStringLiteral("CodeName"), 140},
                         {QStringLiteral("享受折扣"), QStringLiteral("Discount"), 70},
                         {QString(), QStringLiteral("PinyinColumn"), 0}};
        p.SearchFieldIndex = 2;
    }
    cxBtnOK = button(QStringLiteral("确定(&S)"), this);
    cxBtnCancel = button(QStringLiteral("取消(&C)"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("会员等级:"), qmLookupRank);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxBtnOK);
    buttons->addWidget(cxBtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(cxBtnOK, &QPushButton::clicked, this, &TfmReserveToMember::okClick);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the rank moves on to 确定; the list closing as the typed text
    // narrows it does not, or the rest of what is typed would go to the
    // button.
    connect(qmLookupRank, &TqmLookupComboBox::EnterPressed, this, [this] { cxBtnOK->setFocus(); });
    resize(420, 180);
}

// The permission is checked before the dialog is built, and the ranks and title are loaded before
// exec(), so a failure there is reported without the window appearing. A reservation that is gone
// returns false with no message.
bool TfmReserveToMember::Load(const QString& toType, const QString& reserveID)
{
    if (!TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_DINING_MEMBER"))) {
        showMessage(nullptr, NoPermissionMessage());
        return false;
    }
    TfmReserveToMember dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.m_toType = toType;
    dialog.m_reserveID = reserveID;
    try {
        dialog.qmLookupRank->SetListSource(TMemberService::GetMemberRankView().get());
        if (toType == QStringLiteral("O")) {
            const TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(reserveID);
            if (reserve->IsEmpty())
                return false;
            reserve->First();
            dialog.lblTitle->setText(reserve->AsString(QStringLiteral("CustomerName")) +
                                     QLatin1Char('(') +
                                     reserve->AsDateTime(QStringLiteral("ReserveTime"))
                                         .toString(QStringLiteral("yyyy-MM-dd")) +
                                     QLatin1Char(')'));
        } else {
            dialog.lblTitle->setText(QStringLiteral("所有预定"));
        }
    } catch (const std::exception& e) {
        showError(nullptr, e);
        return false;
    }
    // True says that the window was closed by OK, not that a member was made: okClick also accepts
    // when the service answers that the member exists or that the conversion failed.
    return dialog.exec() == QDialog::Accepted;
}

// A missing rank or an exception keeps the dialog open for another try; any answer from the
// service, good or bad, is shown and then closes it.
void TfmReserveToMember::okClick()
{
    const QVariant rank = qmLookupRank->EditValue();
    if (rank.isNull() || rank.toString().isEmpty()) {
        showMessage(this, QStringLiteral("   请选择会员等级！"));
        qmLookupRank->LineEdit()->setFocus();
        return;
    }
    try {
        if (m_toType == QStringLiteral("O")) {
            // For one reservation the two known codes are failure and already a member, and
            // anything else counts as success.
            const QString code = TMemberService::ReserveToMember(m_reserveID, rank.toString());
            if (code == TMemberService::ReserveMemberFailed)
                showMessage(this, QStringLiteral("  预定信息转换会员失败！"));
            else if (code == TMemberService::ReserveMemberExists)
                showMessage(this, QStringLiteral("  该会员信息已经存在，未转换！"));
            else
                showMessage(this, QLatin1Char('\'') + lblTitle->text() +
                                      QStringLiteral("'  已成功转换为会员！"));
        } else {
            // Here the test runs the other way round: success and already existing are the known
            // codes, and anything else counts as failure. A new code would therefore read as
            // success above and as failure here.
            const QString code = TMemberService::ReserveAllToMember(rank.toString());
            if (code == TMemberService::ReserveMemberMade)
                showMessage(this, QStringLiteral("  全部成功转换为会员！"));
            else if (code == TMemberService::ReserveMemberExists)
                showMessage(this, QStringLiteral("  所有的会员信息都已经存在，没有转换！"));
            else
                showMessage(this, QStringLiteral("  预定信息转换会员失败！"));
        }
    } catch (const std::exception& e) {
        showError(this, e);
        return;
    }
    accept();
}
