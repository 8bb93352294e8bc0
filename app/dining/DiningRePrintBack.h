#pragma once
// TfmDiningRePrintBack, "补打后厨单": chosen dishes of a bill sent to their
// kitchen printers again, each with the quantity to reprint, and a reason.
// Choosing moves rows between the ordered dishes and the dishes to reprint
// in memory only; the bill's quantities never change.
#include "DiningRePrint.h"
#include "qmPrintTaskClient.h"

#include <QList>
#include <QPair>

class QTreeWidget;
class QTreeWidgetItem;

class TfmDiningRePrintBack : public TfmDiningRePrint {
    Q_OBJECT
public:
    explicit TfmDiningRePrintBack(QWidget* parent = nullptr);

    QString GetEntityFormClass() const override;

    static QString NoDishMessage() { return QStringLiteral("请选择需要补打的菜品！"); }
    static QString KitchenOffMessage()
    {
        return QStringLiteral("本收银台没有开启后厨打印，不能补打后厨单！");
    }
    // Asked before a reprint of dishes whose kitchen tickets the print
    // program still holds unprinted, saying for each dish how many wait for
    // what: their printer (they print by themselves once it is back), a
    // release in CUPS, or the operator (in doubt whether they printed, they
    // print again only when retried in the print program). A dish with
    // tickets of two kinds is named under both.
    using TDishTickets = QList<QPair<QString, TqmWaitingTickets>>;
    static QString StillWaitingQuestion(const TDishTickets& dishes);

    // The columns of the two grids.
    enum OrderedColumn { OrdID, OrdDish, OrdQty, OrdUnit, OrdAmount };
    enum SelectedColumn { SelID, SelDish, SelRePrintQty, SelUnit, SelOrderQty, SelAmount };

    QTreeWidget* OrderedGrid() const { return cxTreeOrdered; }
    QTreeWidget* SelectedGrid() const { return cxTreeSelected; }
    QPushButton* SelectButton() const { return cxBtnSelect; }
    QPushButton* SelectAllButton() const { return cxBtnSelectAll; }
    QPushButton* UnselectButton() const { return cxBtnUnselect; }
    QPushButton* UnselectAllButton() const { return cxBtnUnselectAll; }

protected:
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ConfirmPrint() override;
    QString PrintTickets() override;

private:
    void select(QTreeWidgetItem* item);
    void unselect(QTreeWidgetItem* item);
    void reprintQtyEdited(QTreeWidgetItem* item, int column);

    QTreeWidget* cxTreeOrdered;
    QTreeWidget* cxTreeSelected;
    QPushButton* cxBtnSelect;
    QPushButton* cxBtnSelectAll;
    QPushButton* cxBtnUnselect;
    QPushButton* cxBtnUnselectAll;
    bool FLockEdit = false;
};
