/*
 * Lets the cashier choose which dishes of a bill go to the kitchen again and in what quantity,
 * then prints them. Each bill line is a row in one of two trees; moving it builds a new row in the
 * other tree and deletes the old one, so a line is never in both. The left tree is the only record
 * of the choice. ConfirmPrint reads it to ask about tickets still waiting, then PrintTickets reads
 * it again to cut a fresh copy of the bill's lines down to what is printed and to word the notes
 * that the base class logs.
 */
#include "DiningRePrintBack.h"

#include "DiningBillCalc.h"
#include "DiningBillLineModel.h"
#include "DiningWindowParts.h"
#include "qmBackPrinter.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmFigureText.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLogService.h"
#include "qmPrintTaskClient.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The line ID in the first column, hidden.
QTreeWidget* dishGrid(QWidget* parent, const char* name, const QStringList& captions)
{
    QTreeWidget* tree = RowGrid(captions, parent);
    tree->setObjectName(QString::fromLatin1(name));
    tree->setColumnHidden(0, true);
    tree->setColumnWidth(1, 150);
    return tree;
}

QPushButton* moveButton(QWidget* parent, const QString& caption, const char* name)
{
    QPushButton* b = TouchButton(caption, QString(), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumWidth(60);
    return b;
}

double cellNumber(const QTreeWidgetItem* item, int column)
{
    // The number is read from the data behind the cell, not from its displayed text; a cell that
    // holds none counts as 0.
    bool ok = false;
    const double value = item->data(column, Qt::UserRole).toDouble(&ok);
    return ok ? value : 0;
}

void setNumber(QTreeWidgetItem* item, int column, double value)
{
    // Stores the number for cellNumber and the text for display. Both calls can raise itemChanged,
    // so on the left tree the callers hold FLockEdit around this.
    item->setData(column, Qt::UserRole, value);
    item->setText(column, TDiningBillLineModel::QtyText(value));
}

} // namespace

TfmDiningRePrintBack::TfmDiningRePrintBack(QWidget* parent)
    : TfmDiningRePrint(
          QStringLiteral("补打后厨单"), QStringLiteral("_DINING_ADD_PRN_BACK"),
          QStringLiteral("消费金额:"),
          [](const TqmDataSet& bill) { return bill.AsCurrency(QStringLiteral("ExpendAmount")); },
          TLogService::BackPrint, QStringLiteral("后厨补打"), parent)
{
    setObjectName(QStringLiteral("TfmDiningRePrintBack"));
    cxTreeSelected =
        dishGrid(this, "cxTreeSelected",
                 {QStringLiteral("ID"), QStringLiteral("菜品"), QStringLiteral("补打数"),
                  QStringLiteral("单位"), QStringLiteral("点菜数量"), QStringLiteral("金额")});
    // Only the quantity to reprint is typed, by a key or F2: a double
    // click moves the row.
    cxTreeSelected->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed);
    cxTreeOrdered = dishGrid(this, "cxTreeOrdered",
                             {QStringLiteral("ID"), QStringLiteral("菜品"), QStringLiteral("数量"),
                              QStringLiteral("单位"), QStringLiteral("金额")});
    cxBtnSelect = moveButton(this, QStringLiteral("<"), "cxBtnSelect");
    cxBtnSelectAll = moveButton(this, QStringLiteral("<<"), "cxBtnSelectAll");
    cxBtnUnselect = moveButton(this, QStringLiteral(">"), "cxBtnUnselect");
    cxBtnUnselectAll = moveButton(this, QStringLiteral(">>"), "cxBtnUnselectAll");

    auto* selected = new QVBoxLayout;
    selected->addWidget(new QLabel(QStringLiteral("已选择的补打菜品:"), this));
    selected->addWidget(cxTreeSelected, 1);
    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    for (QPushButton* b : {cxBtnSelect, cxBtnSelectAll, cxBtnUnselect, cxBtnUnselectAll})
        moves->addWidget(b);
    moves->addStretch(1);
    auto* ordered = new QVBoxLayout;
    ordered->addWidget(new QLabel(QStringLiteral("顾客已点菜品:"), this));
    ordered->addWidget(cxTreeOrdered, 1);
    auto* grids = new QHBoxLayout;
    grids->addLayout(selected, 1);
    grids->addLayout(moves);
    grids->addLayout(ordered, 1);
    m_body->addLayout(grids, 1);

    // With no current row the top one is taken. An empty tree gives null, which select and
    // unselect ignore.
    const auto focusedOrFirst = [](QTreeWidget* tree) {
        QTreeWidgetItem* item = tree->currentItem();
        return item ? item : tree->topLevelItem(0);
    };
    connect(cxBtnSelect, &QPushButton::clicked, this,
            [this, focusedOrFirst] { select(focusedOrFirst(cxTreeOrdered)); });
    connect(cxBtnSelectAll, &QPushButton::clicked, this, [this] {
        // Each select deletes the row it moved, so the next one is at index 0 again; counting an
        // index upwards would skip every second row.
        while (cxTreeOrdered->topLevelItemCount() > 0)
            select(cxTreeOrdered->topLevelItem(0));
    });
    connect(cxBtnUnselect, &QPushButton::clicked, this,
            [this, focusedOrFirst] { unselect(focusedOrFirst(cxTreeSelected)); });
    connect(cxBtnUnselectAll, &QPushButton::clicked, this, [this] {
        while (cxTreeSelected->topLevelItemCount() > 0)
            unselect(cxTreeSelected->topLevelItem(0));
    });
    connect(cxTreeOrdered, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { select(item); });
    connect(cxTreeSelected, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { unselect(item); });
    // This signal also comes when the code itself fills cells, not only when the cashier types;
    // FLockEdit tells the two apart.
    connect(cxTreeSelected, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { reprintQtyEdited(item, column); });
    resize(820, 520);
}

QString TfmDiningRePrintBack::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningRePrintBack");
}

bool TfmDiningRePrintBack::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    // Both trees are emptied, so loading again starts with no dish chosen and no line listed
    // twice.
    cxTreeSelected->clear();
    cxTreeOrdered->clear();
    const TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID(entityID);
    for (lines->First(); !lines->Eof(); lines->Next()) {
        auto* item = new QTreeWidgetItem(cxTreeOrdered);
        item->setText(OrdID, lines->AsString(QStringLiteral("BillLineID")));
        item->setText(OrdDish, lines->AsString(QStringLiteral("ProductName")));
        setNumber(item, OrdQty, lines->AsFloat(QStringLiteral("Quantity")));
        item->setText(OrdUnit, lines->AsString(QStringLiteral("UnitName")));
        item->setData(OrdAmount, Qt::UserRole,
                      QVariant::fromValue(lines->AsCurrency(QStringLiteral("Amount"))));
        item->setText(OrdAmount,
                      DiningBillCalc::MoneyText(lines->AsCurrency(QStringLiteral("Amount"))));
    }
    if (cxTreeOrdered->topLevelItemCount() > 0)
        cxTreeOrdered->setCurrentItem(cxTreeOrdered->topLevelItem(0));
    // The base class has the last word: it returns false for a bill that is not there, whatever
    // the lines gave.
    return TfmDiningRePrint::DoLoadEntity(entityID, params);
}

void TfmDiningRePrintBack::select(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Without the lock the edit check would run on a half-filled row: the ordered quantity is set
    // after the reprint quantity and would still read as 0, so a preset of 2 would be refused as
    // too many.
    FLockEdit = true;
    auto* chosen = new QTreeWidgetItem(cxTreeSelected);
    // Tree items are not editable by default, and the edit triggers set in the constructor would
    // have no effect.
    chosen->setFlags(chosen->flags() | Qt::ItemIsEditable);
    chosen->setText(SelID, item->text(OrdID));
    chosen->setText(SelDish, item->text(OrdDish));
    // The ordered quantity is the preset, however often the dish moved.
    setNumber(chosen, SelRePrintQty, cellNumber(item, OrdQty));
    chosen->setText(SelUnit, item->text(OrdUnit));
    setNumber(chosen, SelOrderQty, cellNumber(item, OrdQty));
    chosen->setData(SelAmount, Qt::UserRole, item->data(OrdAmount, Qt::UserRole));
    chosen->setText(SelAmount, item->text(OrdAmount));
    FLockEdit = false;
    cxTreeSelected->setCurrentItem(chosen);
    // Deleting the item also takes it out of its tree. It comes last because the new row is copied
    // from it, and the caller's pointer is dead afterwards.
    delete item;
}

void TfmDiningRePrintBack::unselect(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // No lock is needed here, as the right tree has no itemChanged handler.
    auto* back = new QTreeWidgetItem(cxTreeOrdered);
    back->setText(OrdID, item->text(SelID));
    back->setText(OrdDish, item->text(SelDish));
    // The ordered quantity goes back, not the typed one: for a dish ordered 3 times and set to 1,
    // the right tree shows 3 again.
    setNumber(back, OrdQty, cellNumber(item, SelOrderQty));
    back->setText(OrdUnit, item->text(SelUnit));
    back->setData(OrdAmount, Qt::UserRole, item->data(SelAmount, Qt::UserRole));
    back->setText(OrdAmount, item->text(SelAmount));
    cxTreeOrdered->setCurrentItem(back);
    delete item;
}

void TfmDiningRePrintBack::reprintQtyEdited(QTreeWidgetItem* item, int column)
{
    // Changes to other columns and the code's own writes are not checked.
    if (FLockEdit || column != SelRePrintQty)
        return;
    const double ordered = cellNumber(item, SelOrderQty);
    // Text that cannot be read as a quantity gives no value and is refused with the same message
    // as a negative one. With 2 ordered, 3 is refused and the cell returns to 2, while 0 and 2 are
    // accepted.
    const std::optional<double> read = TqmFigureText::Quantity(item->text(SelRePrintQty));
    const bool ok = read.has_value();
    const double typed = read.value_or(0.0);
    QString refusal;
    if (ok && FloatGT(typed, ordered))
        refusal = QStringLiteral("补打数量不能大于点菜数量！");
    else if (!ok || FloatLT(typed, 0))
        refusal = QStringLiteral("补打数量不能小于0！");
    // Typing changes only the cell's text, so the number behind it, which PrintTickets reads, is
    // brought in line here. The lock keeps these writes from calling this method again.
    FLockEdit = true;
    setNumber(item, SelRePrintQty, refusal.isEmpty() ? typed : ordered);
    FLockEdit = false;
    if (!refusal.isEmpty())
        TqmWindows::GetWindows().ShowMessage(refusal, this);
}

bool TfmDiningRePrintBack::ConfirmPrint()
{
    // Returns true although nothing is chosen, so that PrintTickets runs and raises the message
    // for it; false would end the attempt without a word.
    if (cxTreeSelected->topLevelItemCount() == 0)
        return true;
    // Checked before the question about waiting tickets, and again in PrintTickets, because the
    // question can stay open for any length of time.
    needPrintProgram();
    // A ticket that waits for its printer or a release prints by itself: a
    // reprint besides would have the kitchen cook the dishes twice. One in
    // doubt may have printed already.
    TDishTickets waiting;
    QStringList asked;
    for (int i = 0; i < cxTreeSelected->topLevelItemCount(); ++i) {
        const QString dish = cxTreeSelected->topLevelItem(i)->text(SelDish);
        // Tickets are looked up by dish name, so a dish on two lines is asked about once;
        // otherwise the question would name it twice with the same count.
        if (asked.contains(dish))
            continue;
        asked << dish;
        const TqmWaitingTickets tickets = WaitingKitchenTickets(FDocNo, dish);
        if (tickets.Any())
            waiting.append({dish, tickets});
    }
    if (waiting.isEmpty())
        return true;
    // Any answer but Yes gives false, and WriteEntity then stops before printing or logging.
    return TqmWindows::GetWindows().ShowQuestion(StillWaitingQuestion(waiting),
                                                 QMessageBox::Yes | QMessageBox::No,
                                                 this) == QMessageBox::Yes;
}

QString TfmDiningRePrintBack::StillWaitingQuestion(const TDishTickets& dishes)
{
    // Each dish with how many of its tickets wait so: "牛肉 2张".
    const auto named = [&](int TqmWaitingTickets::*count) {
        // The member pointer selects which of the three counts to list, so one dish may be named
        // under several of them. The result is empty when no dish has such a ticket, and its
        // paragraph is then left out.
        QStringList names;
        for (const auto& [dish, tickets] : dishes)
            if (tickets.*count > 0)
                names << QStringLiteral("%1 %2张").arg(dish).arg(tickets.*count);
        return names.join(QStringLiteral("、"));
    };
    const QString forPrinter = named(&TqmWaitingTickets::Printer);
    const QString forRelease = named(&TqmWaitingTickets::Release);
    const QString inDoubt = named(&TqmWaitingTickets::Operator);
    QStringList parts;
    if (!forPrinter.isEmpty())
        parts << QStringLiteral(
                     "这些菜品的后厨单还在打印程序中等待打印，打印机恢复后就会自动打印：%1。")
                     .arg(forPrinter);
    if (!forRelease.isEmpty())
        parts << QStringLiteral(
                     "这些菜品的后厨单被打印服务(CUPS)暂缓打印，在打印服务中放行后就会打印：%1。")
                     .arg(forRelease);
    // The warning that the kitchen gets it twice fits only tickets that will still print by
    // themselves or on release. Those in doubt do not, so their paragraph follows with its own
    // advice.
    if (!forPrinter.isEmpty() || !forRelease.isEmpty())
        parts << QStringLiteral("现在补打，厨房会收到两次。");
    if (!inDoubt.isEmpty())
        parts << QStringLiteral(
                     "这些菜品的后厨单无法确认是否已经打印，可能厨房已经收到；它们不会自动打印，"
                     "只有在打印程序中重试打印才会再打印：%1。请先向厨房确认，补打后请在打印程序中"
                     "删除这些单据。")
                     .arg(inDoubt);
    parts << QStringLiteral("仍要补打吗？");
    return parts.join(QString());
}

QString TfmDiningRePrintBack::PrintTickets()
{
    // Nothing chosen is nothing reprinted: no ticket, and so no log row that
    // says there was one.
    if (cxTreeSelected->topLevelItemCount() == 0)
        throw EServiceException(NoDishMessage());
    needPrintProgram();
    // Keyed by line ID and not by dish, so two lines of the same dish keep their own quantities.
    QHash<QString, double> chosen;
    for (int i = 0; i < cxTreeSelected->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = cxTreeSelected->topLevelItem(i);
        chosen.insert(item->text(SelID), cellNumber(item, SelRePrintQty));
    }
    // The bill and its lines again, as the tickets print them: the chosen
    // lines with their reprint quantities, nothing sent yet, nothing
    // returned; these rows are printed, never saved.
    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(FEntityID);
    const TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID(FEntityID);
    // The bill is read afresh and may have gone since the window opened; this is raised before
    // anything is sent to the printer.
    if (bill->IsEmpty())
        throw EServiceException(EntityGoneMessage());
    bill->First();
    // Goes from the last row to the first because Delete renumbers the rows behind the deleted
    // one. Of three rows, deleting row 3 leaves 1 and 2 in place; going forward, deleting row 1
    // would turn row 2 into row 1 and it would be passed over.
    for (int row = lines->RecordCount(); row > 0; --row) {
        lines->SetRecNo(row);
        const auto found = chosen.constFind(lines->AsString(QStringLiteral("BillLineID")));
        // A line the cashier did not choose is dropped from this copy only, so the printer gets
        // just the chosen ones.
        if (found == chosen.constEnd()) {
            lines->Delete();
            continue;
        }
        lines->Edit();
        lines->SetValue(QStringLiteral("Quantity"), *found);
        lines->SetValue(QStringLiteral("GiveQty"), 0);
        lines->SetValue(QStringLiteral("BackPrintQty"), 0);
        lines->SetValue(QStringLiteral("ReturnQty"), 0);
        lines->SetValue(QStringLiteral("ReturnBackPrintQty"), 0);
        lines->Post();
    }
    TqmBackPrinter printer;
    printer.SetBackPrinterType(TqmBackPrinterType::tbaktRePrint);
    // The printer gets plain pointers, while the data sets stay owned here until the method ends.
    // A failure is raised, not returned, so WriteEntity never reaches its logs; PrinterOff only
    // decides which message the cashier sees.
    if (!printer.Print(bill.get(), lines.get()))
        throw EServiceException(printer.PrinterOff() ? KitchenOffMessage()
                                                     : TqmBackPrinter::NotDeliveredText());

    // The bill number and amount are those kept when the window was loaded, so the log shows what
    // the cashier saw in the header.
    QString notes = QStringLiteral("补打后厨单，单号:") + FDocNo + QStringLiteral("，消费金额:") +
                    FAmountText + QStringLiteral("。") + QStringLiteral(" 补打菜品如下：");
    // The notes list the left tree's rows with the reprint quantity and not the ordered one. Each
    // entry is dish, quantity and unit followed by the separator, the last one included.
    for (int i = 0; i < cxTreeSelected->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = cxTreeSelected->topLevelItem(i);
        notes += item->text(SelDish) + QStringLiteral("  ") + item->text(SelRePrintQty) +
                 item->text(SelUnit) + QStringLiteral(" | ");
    }
    return notes;
}
