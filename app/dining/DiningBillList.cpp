/*
 * Lists the stored dining bills and leads from the focused row to the bill view, to the refund
 * after checkout and to the reprints. The constructor reshapes the base page's command bar and
 * connects the added buttons. FocusedRecordChanged then decides which reprints the menu offers for
 * the current row. The actions read the focused key at the moment of the click, do nothing without
 * one, and open an entity form by its class name. Row colours are installed once, on the first
 * show that finds a list definition.
 */
#include "DiningBillList.h"

#include "DiningBillView.h"
#include "DiningCheckReturn.h"
#include "ListPage.h"
#include "qmDiningService.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmUserLogin.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

TfmDiningBillList::TfmDiningBillList(QWidget* parent)
    : TfmListForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningBillList"));
    setWindowTitle(QStringLiteral("消费清单记录"));
    FPermissionID = QStringLiteral("_DINING_BILL");
    // Read once: the list offers what this user may do.
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    // Kept for FocusedRecordChanged, which needs both rights at every change of row; the refund
    // right is asked at the click instead.
    FHasPrintPos = rights.HasPermission(QStringLiteral("_DINING_ADD_PRN_POS"));
    FHasPrintBack = rights.HasPermission(QStringLiteral("_DINING_ADD_PRN_BACK"));

    // The bills are made at the front desk, never here.
    m_page->btnNew->hide();
    m_page->btnDelete->hide();
    m_page->btnEdit->setText(QStringLiteral("查看消费详情"));
    cxBtnCheckReturn = new QPushButton(QStringLiteral("退单(结账后)"), m_page->CommandBar());
    cxBtnCheckReturn->setObjectName(QStringLiteral("cxBtnCheckReturn"));
    cxBtnCheckReturn->setMinimumHeight(44);
    // "补打" opens the view on its reprint page; the arrow beside it, wide
    // enough for a finger, drops the two reprints down.
    cxBtnRePrint = new QPushButton(QStringLiteral("补打"), m_page->CommandBar());
    cxBtnRePrint->setObjectName(QStringLiteral("cxBtnRePrint"));
    cxBtnRePrint->setMinimumSize(88, 44);
    cxBtnRePrintMenu = new QToolButton(m_page->CommandBar());
    cxBtnRePrintMenu->setObjectName(QStringLiteral("cxBtnRePrintMenu"));
    cxBtnRePrintMenu->setArrowType(Qt::DownArrow);
    cxBtnRePrintMenu->setMinimumSize(44, 44);
    cxBtnRePrintMenu->setPopupMode(QToolButton::InstantPopup);
    m_rePrintMenu = new QMenu(cxBtnRePrintMenu);
    actRePrintPos = m_rePrintMenu->addAction(QStringLiteral("补打收银小票"));
    actRePrintBack = m_rePrintMenu->addAction(QStringLiteral("补打后厨单"));
    cxBtnRePrintMenu->setMenu(m_rePrintMenu);
    // The new buttons follow the view button: with btnEdit at position 2 they take 3, 4 and 5.
    // Under another kind of layout the cast gives null and they are not placed.
    if (auto* commands = qobject_cast<QHBoxLayout*>(m_page->CommandBar()->layout())) {
        const int after = commands->indexOf(m_page->btnEdit) + 1;
        commands->insertWidget(after, cxBtnCheckReturn);
        commands->insertWidget(after + 1, cxBtnRePrint);
        commands->insertWidget(after + 2, cxBtnRePrintMenu);
    }
    // No row is focused yet, so both entries wait for FocusedRecordChanged.
    actRePrintPos->setEnabled(false);
    actRePrintBack->setEnabled(false);

    connect(cxBtnCheckReturn, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { checkReturn(); }); });
    connect(cxBtnRePrint, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { openView(QStringLiteral("REPRINT")); }); });
    connect(actRePrintPos, &QAction::triggered, this, [this] {
        TqmGuarded(this, [this] { openReprint(QStringLiteral("TfmDiningRePrintPos")); });
    });
    connect(actRePrintBack, &QAction::triggered, this, [this] {
        TqmGuarded(this, [this] { openReprint(QStringLiteral("TfmDiningRePrintBack")); });
    });
}

QPushButton* TfmDiningBillList::ViewButton() const
{
    return m_page->btnEdit;
}

void TfmDiningBillList::InitListConfig()
{
    // The base runs first, so the values set below are the ones that stand.
    TfmListForm::InitListConfig();
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\DiningBillList.xml");
    FMasterNotityDataType = QStringLiteral("wmDiningBill");
    FSubscriptNotityDataTypes = {QStringLiteral("wmMember"), QStringLiteral("wmDiningTableOpen")};
    FEntityName = QStringLiteral("DiningBill");
    FEntityDescription = QStringLiteral("消费单");
}

QString TfmDiningBillList::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningBillView");
}

// A paid bill is dark green with a returnAmount of 0 and red from any amount above it, such as
// 12.5. A status not named here gives an invalid QColor, meaning no colour of its own.
QColor TfmDiningBillList::StatusColor(const QString& statusID, double returnAmount)
{
    if (statusID == TDiningService::CheckoutStatus)
        return returnAmount > 0 ? QColor(Qt::red) : QColor(0, 90, 0);
    if (statusID == TDiningService::CancelStatus)
        return QColor(Qt::red);
    if (statusID == TDiningService::BillStatus || statusID == TDiningService::SignCheckoutStatus)
        return QColor(189, 84, 0);
    return QColor();
}

void TfmDiningBillList::showEvent(QShowEvent* event)
{
    TfmListForm::showEvent(event);
    // A list whose definition could not be read (said when it was tried)
    // has nothing to colour.
    if (m_colored || !m_page->ListInfo())
        return;
    // The list exists from the first show on: colour its rows by the
    // status and refund columns, every column but the number.
    m_colored = true;
    TqmListModel* model = qmList()->ListView()->Model();
    // -1 marks a column the list definition lacks. Without a status nothing is coloured; without a
    // refund column the amount counts as 0, so paid bills stay green; without a number column the
    // whole row is coloured.
    int status = -1;
    int refund = -1;
    int docNo = -1;
    const QList<TqmListColumnInfo*>& columns = m_page->ListInfo()->Columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i]->FieldID == QStringLiteral("StatusID"))
            status = i;
        else if (columns[i]->FieldID == QStringLiteral("ReturnAmount"))
            refund = i;
        else if (columns[i]->FieldID == QStringLiteral("DocNo"))
            docNo = i;
    }
    if (status < 0)
        return;
    // The positions found above are captured by value and used as model columns, so the model must
    // keep the order of Columns().
    model->SetRowTextColor([model, status, refund, docNo](int row, int column) {
        if (column == docNo)
            return QColor();
        return StatusColor(VarToString(model->RawValue(row, status)),
                           refund < 0 ? 0.0 : VarToDouble(model->RawValue(row, refund)));
    });
}

QString TfmDiningBillList::focusedText(const QString& field) const
{
    return VarToString(m_page->ListView()->GetSelectedRecordItemValue(field));
}

void TfmDiningBillList::FocusedRecordChanged(const QString& id)
{
    // An empty id takes the default offer, so no fields are read when no row is focused.
    const TDiningReprintOffer offer =
        id.isEmpty() ? TDiningReprintOffer{}
                     : DiningReprintOffer(focusedText(QStringLiteral("EntryTypeID")),
                                          focusedText(QStringLiteral("StatusID")), FHasPrintPos,
                                          FHasPrintBack);
    actRePrintPos->setEnabled(offer.Receipt);
    actRePrintBack->setEnabled(offer.Kitchen);
}

// The checks run from the cheapest on: a focused bill, the user's right, then a fresh read of the
// status. A bill the list still shows as paid but which was cancelled meanwhile is refused here.
void TfmDiningBillList::checkReturn()
{
    const QString id = m_page->FocusedKey();
    if (id.isEmpty())
        return;
    if (!TUserLoginsPermissions::GetCurrent().HasPermission(
            QStringLiteral("_DINING_CHECKRETURN"))) {
        TqmWindows::GetWindows().ShowMessage(TDiningCheckReturn::NoRightMessage(), this);
        return;
    }
    // The status as stored now, not as the list read it.
    if (TDiningService::GetDiningBillStatusByID(id) != TDiningService::CheckoutStatus) {
        TqmWindows::GetWindows().ShowMessage(TDiningCheckReturn::NotPaidMessage(), this);
        return;
    }
    openView(QStringLiteral("CHECK_RETURN"));
}

// The type reaches the view as one parameter, for example "TYPE=REPRINT". Only the focus is
// checked here, so a refund has to come through checkReturn.
void TfmDiningBillList::openView(const QString& type)
{
    const QString id = m_page->FocusedKey();
    if (id.isEmpty())
        return;
    const QStringList params{QStringLiteral("TYPE=") + type};
    TqmEntityForm::LoadEntity(GetEntityFormClass(), id, &params, this);
}

// Neither right nor status is asked here; that rests on the menu entries being enabled by
// FocusedRecordChanged. The form class alone tells which reprint is meant, so no TYPE is passed.
void TfmDiningBillList::openReprint(const QString& formClass)
{
    const QString id = m_page->FocusedKey();
    if (!id.isEmpty())
        TqmEntityForm::LoadEntity(formClass, id);
}
