/*
 * Lets the user tick open receipts and returns of one supplier and hands the ticked keys back.
 * LoadForPay runs the whole course: it builds the dialog on the stack, fills it through Search,
 * waits in exec and then reads the ticks out of the grid. The first column holds the tick and the
 * hidden last one the ReceiveID, and FSelectsIDs mirrors the ticked rows. Search, checkAll and
 * rowChecked each bring that list up to date and then call updateCaption for the sum. m_filling is
 * up while code fills or ticks rows in bulk, so rowChecked runs just for single ticks.
 */
#include "ForPayReceiveList.h"

#include "StockWindowParts.h"
#include "qmClock.h"
#include "qmDateTimeTyping.h"
#include "qmGuarded.h"
#include "qmPaymentService.h"
#include "qmSupplierService.h"
#include "qmWindows.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The parent widget owns the button, so callers keep a plain pointer and never delete it; the
// layout only places it.
QPushButton* barButton(QWidget* parent, QBoxLayout* bar, const QString& text, const char* name)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(44);
    bar->addWidget(b);
    return b;
}

} // namespace

TfmForPayReceiveList::TfmForPayReceiveList(const QString& supplierID,
                                           const QStringList& hadSelectIDs, QWidget* parent)
    : QDialog(parent)
    , FSupplierID(supplierID)
    , FHadSelectIDs(hadSelectIDs)
{
    setObjectName(QStringLiteral("fmForPayReceiveList"));
    setWindowTitle(QStringLiteral("待付款采购入库单"));
    resize(900, 520);
    auto* box = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    lblSupplier = new QLabel(this);
    cxDateFirst = new QDateEdit(this);
    cxDateLast = new QDateEdit(this);
    const QDate today = TqmClock::Now().date();
    // "本年": this year.
    cxDateFirst->setDate(QDate(today.year(), 1, 1));
    cxDateLast->setDate(QDate(today.year(), 12, 31));
    for (QDateEdit* d : {cxDateFirst, cxDateLast}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        TqmTypeDate(d);
    }
    cxTextKeyword = new QLineEdit(this);
    cxTextKeyword->setObjectName(QStringLiteral("cxTextKeyword"));
    btnSearch = new QPushButton(QStringLiteral("查找"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setMinimumHeight(44);
    search->addWidget(cxDateFirst);
    search->addWidget(new QLabel(QStringLiteral("至"), this));
    search->addWidget(cxDateLast);
    search->addWidget(new QLabel(QStringLiteral("全文搜索:"), this));
    search->addWidget(cxTextKeyword, 1);
    search->addWidget(btnSearch);
    search->addWidget(lblSupplier);
    box->addLayout(search);
    cxGrid = new QTableWidget(0, 13, this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setHorizontalHeaderLabels(
        {QStringLiteral("选择"), QStringLiteral("采购单号"), QStringLiteral("采购日期"),
         QStringLiteral("采购金额"), QStringLiteral("已付款金额"), QStringLiteral("是否审核"),
         QStringLiteral("仓库"), QStringLiteral("采购部门"), QStringLiteral("采购人员"),
         QStringLiteral("备注"), QStringLiteral("待付款金额"), QStringLiteral("类型"),
         QStringLiteral("ReceiveID")});
    // Column 12 carries the key that rowChecked, checkAll and LoadForPay read back. It is hidden,
    // not left out, and these methods use the fixed index, so a column added before it means
    // changing each of them.
    cxGrid->setColumnHidden(12, true);
    // Cells can't be typed in, but the check box in column 0 still reacts, because Qt toggles a
    // checkable item without opening an editor.
    cxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->verticalHeader()->setDefaultSectionSize(40);
    box->addWidget(cxGrid, 1);
    auto* buttons = new QHBoxLayout;
    btnAll = barButton(this, buttons, QStringLiteral("全选"), "btnAll");
    btnNone = barButton(this, buttons, QStringLiteral("不选"), "btnNone");
    buttons->addStretch(1);
    btnOK = barButton(this, buttons, QStringLiteral("选择付款"), "btnOK");
    btnCancel = barButton(this, buttons, QStringLiteral("取消"), "btnCancel");
    box->addLayout(buttons);

    lblSupplier->setText(QStringLiteral("供应商:") +
                         TSupplierService::GetSupplierNameByID(supplierID));
    connect(btnSearch, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { Search(); }); });
    connect(btnAll, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(btnNone, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(btnOK, &QPushButton::clicked, this, [this] { accept(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    // itemChanged also fires for cells that code writes. Without the m_filling test, Search would
    // call rowChecked on a half-filled row whose key cell in column 12 does not exist yet.
    connect(cxGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == 0)
            rowChecked(item->row());
    });
    // A double click anywhere in the row flips its tick. setCheckState raises itemChanged, so
    // rowChecked updates the list and caption and nothing more is needed here. Rows already on the
    // payment lack the checkable flag and stay as they are.
    connect(cxGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        QTableWidgetItem* check = cxGrid->item(row, 0);
        if (check && (check->flags() & Qt::ItemIsUserCheckable))
            check->setCheckState(check->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
}

std::optional<QStringList> TfmForPayReceiveList::LoadForPay(const QString& supplierID,
                                                            const QStringList& hadSelectIDs,
                                                            QWidget* parent)
{
    TfmForPayReceiveList picker(supplierID, hadSelectIDs,
                                TqmWindows::GetWindows().DialogOwner(parent));
    // The first search runs before exec so the dialog opens with rows in it; an error is dealt
    // with by the guard and the dialog still opens, ready for another search.
    TqmGuarded(&picker, [&] { picker.Search(); });
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    // The result is taken from the ticks in the grid, so it also holds the receipts that were on
    // the payment beforehand, if the search shows them. The caller has to skip those, as
    // TfmPayment::AddReceipts does. No row ticked gives an empty list, which is not the same as
    // the nullopt of a cancel.
    QStringList ids;
    for (int row = 0; row < picker.cxGrid->rowCount(); ++row)
        if (picker.cxGrid->item(row, 0)->checkState() == Qt::Checked)
            ids.append(picker.cxGrid->item(row, 12)->text());
    ids.sort();
    return ids;
}

void TfmForPayReceiveList::Search()
{
    TForPayFilter filter;
    filter.FirstDay = cxDateFirst->date();
    filter.LastDay = cxDateLast->date();
    filter.SupplierID = FSupplierID;
    TqmDataSetPtr docs;
    try {
        docs = TPaymentService::GetForPayReceiveView(filter, cxTextKeyword->text().trimmed());
    } catch (const TqmException& e) {
        // Returning here leaves the rows and ticks of the previous search untouched, since the
        // grid is cleared only after the query has succeeded.
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return;
    }
    m_filling = true;
    cxGrid->setRowCount(0);
    QStringList selected;
    for (docs->First(); !docs->Eof(); docs->Next()) {
        const int row = cxGrid->rowCount();
        cxGrid->insertRow(row);
        const QString id = docs->AsString(QStringLiteral("ReceiveID"));
        const bool onPayment = FHadSelectIDs.contains(id);
        // A tick survives a new search only if its receipt is found again. With A and B ticked, a
        // search that finds just A leaves FSelectsIDs as A alone, and B comes back unticked when
        // the range is widened.
        const bool checked = onPayment || FSelectsIDs.contains(id);
        const bool isReturn =
            docs->AsString(QStringLiteral("EntryTypeID")) != QStringLiteral("RECEIVE");
        // Payments go to the cent: a receipt is owed what it shows.
        const TqmCurrency amountR = docs->AsCurrency(QStringLiteral("AmountR")).RoundTo(-2);
        const TqmCurrency paidR = docs->AsCurrency(QStringLiteral("PaymentAmountR"));
        const QStringList texts = {
            QString(),
            docs->AsString(QStringLiteral("DocNo")),
            docs->AsDateTime(QStringLiteral("DocDate")).toString(QStringLiteral("yyyy-MM-dd")),
            amountR.ToString(),
            paidR.ToString(),
            docs->AsString(QStringLiteral("isCheckedName")),
            docs->AsString(QStringLiteral("StockName")),
            docs->AsString(QStringLiteral("DepartmentName")),
            docs->AsString(QStringLiteral("EmployeeName")),
            docs->AsString(QStringLiteral("Notes")),
            (amountR - paidR).ToString(),
            docs->AsString(QStringLiteral("EntryTypeName")),
            id};
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            // The first match wins: a return is red even when it is on the payment already, a
            // receipt on the payment is blue, and otherwise only the paid amount in column 4 is
            // coloured, once something has been paid.
            if (isReturn)
                item->setForeground(Qt::red);
            else if (onPayment)
                item->setForeground(QColor(0, 128, 255));
            else if (c == 4 && paidR > TqmCurrency())
                item->setForeground(QColor(128, 0, 0));
            cxGrid->setItem(row, c, item);
        }
        QTableWidgetItem* check = cxGrid->item(row, 0);
        // A receipt already on the payment is ticked but not checkable, so it can't be taken off
        // here; that is done by deleting its line in the payment window.
        check->setFlags(onPayment ? Qt::ItemIsEnabled
                                  : (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
        check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        if (checked)
            selected.append(id);
    }
    selected.sort();
    FSelectsIDs = selected;
    m_filling = false;
    updateCaption();
}

void TfmForPayReceiveList::rowChecked(int row)
{
    const QString id = cxGrid->item(row, 12)->text();
    if (cxGrid->item(row, 0)->checkState() == Qt::Checked)
        StockParts::InsertSorted(FSelectsIDs, id);
    else
        FSelectsIDs.removeAll(id);
    updateCaption();
}

void TfmForPayReceiveList::checkAll(bool checked)
{
    m_filling = true;
    FSelectsIDs.clear();
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        QTableWidgetItem* check = cxGrid->item(row, 0);
        // Locked rows keep their tick even for "不选". The second test therefore looks at the state
        // the row ended with, not at the argument, and puts the locked keys back into FSelectsIDs.
        if (check->flags() & Qt::ItemIsUserCheckable)
            check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        if (check->checkState() == Qt::Checked)
            StockParts::InsertSorted(FSelectsIDs, cxGrid->item(row, 12)->text());
    }
    m_filling = false;
    updateCaption();
}

void TfmForPayReceiveList::updateCaption()
{
    int count = 0;
    TqmCurrency open;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        if (cxGrid->item(row, 0)->checkState() != Qt::Checked)
            continue;
        ++count;
        // Sums what is still open on the ticked rows, locked ones included. A receipt of 100 with
        // 30 paid adds 70; a return of -50 with nothing paid takes 50 off, so the total can fall
        // below 0.
        open += StockParts::MoneyOf(cxGrid->item(row, 3)->text()) -
                StockParts::MoneyOf(cxGrid->item(row, 4)->text());
    }
    setWindowTitle(QStringLiteral("已选%1张采购单，待付款金额").arg(count) + open.Format());
}
