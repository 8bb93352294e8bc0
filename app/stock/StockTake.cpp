/*
 * Adds to the shared goods document form what an issue of material needs: one room, an issue type
 * and, for the day's issue of the sales, a dish on each line. ClearOwn and LoadOwn set FTakeType;
 * showTakeType turns it into the text, the dish column and the add button; WriteOwn and
 * WriteLineOwn use it when a document is written. The room overrides all work on qmLookupStock,
 * whose list is loaded through m_stocks. The return is the same window built through the protected
 * constructor with its own entry type, captions and message type.
 */
#include "StockTake.h"

#include "EntryListForm.h"
#include "StockLookups.h"
#include "qmCurrency.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmProductService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include "qmValidateHint.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Compared with FEntryType in AddRooms: any other entry type, such as the return's, is shown
// without an issue type.
const QString kTakeEntry = QStringLiteral("TAKE");
const QString kAutoTake = QStringLiteral("A");

TfmStockGoodsDocForm::TCaptions takeCaptions(bool isReturn)
{
    return isReturn ? TfmStockGoodsDocForm::TCaptions{QStringLiteral("退料入库"),
                                                      QStringLiteral("退料单"),
                                                      QStringLiteral("退料历史清单"),
                                                      QStringLiteral("退料单"),
                                                      QStringLiteral("领料历史清单"),
                                                      QStringLiteral("领料日期:")}
                    : TfmStockGoodsDocForm::TCaptions{
                          QStringLiteral("领料出库"),     QStringLiteral("领料单"),
                          QStringLiteral("领料历史清单"), QStringLiteral("领料单"),
                          QStringLiteral("领料历史清单"), QStringLiteral("领料日期:")};
}

} // namespace

// The issue and the return name the same tables, keys and service functions; the entry type,
// permission, list layout and message type tell them apart.
TfmStockTake::TfmStockTake(QWidget* parent)
    : TfmStockTake(parent, kTakeEntry, QStringLiteral("_STOCK_TAKE"), takeCaptions(false),
                   {QStringLiteral("StockTake"), QStringLiteral("TakeID"),
                    QStringLiteral("TakeLineID"), QStringLiteral("StockTakeList.xml"),
                    QStringLiteral("wmStockTake"), QStringLiteral("领料单"),
                    &TStockTakeService::GetStockTakeViewByID,
                    &TStockTakeService::GetStockTakeLinesViewByID,
                    &TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
                    &TStockTakeService::SaveStockTake, &TStockTakeService::Checked},
                   QStringLiteral("领料部门:"), QStringLiteral("领料人"))
{
}

// Both public constructors end up here. The two boxes are made in the body, so AddRooms, which
// places them, must not run before it.
TfmStockTake::TfmStockTake(QWidget* parent, const QString& entryType, const QString& permission,
                           const TCaptions& captions, const TKind& kind,
                           const QString& departmentCaption, const QString& employeeCaption)
    : TfmStockGoodsDocForm(parent, entryType, permission, captions, kind, departmentCaption,
                           employeeCaption, QStringLiteral("添加一行货品项(&A)"))
{
    setObjectName(QStringLiteral("fmStockTake"));
    UseCostDocToolbar(QStringLiteral("前一张"), QStringLiteral("后一张"), QStringLiteral("关闭"));
    qmLookupStock = MakeRoomLookup("qmLookupStock", QStringLiteral("仓库"));
    cxTextTakeType = new QLineEdit(this);
    cxTextTakeType->setObjectName(QStringLiteral("cxTextTakeType"));
    cxTextTakeType->setReadOnly(true);
    cxTextTakeType->setStyleSheet(QStringLiteral("color: green;"));
}

QString TfmStockTake::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmStockTake>();
}

void TfmStockTake::AddRooms(QGridLayout* grid)
{
    AddField(grid, 0, 2, QStringLiteral("仓库"), qmLookupStock);
    AddField(grid, 1, 0, QStringLiteral("领料类型:"), cxTextTakeType);
    // A return has no issue type to show.
    if (FEntryType != kTakeEntry) {
        // The caption is found by its cell, so row 1, column 0 here has to follow the AddField
        // call above if the field is moved.
        cxTextTakeType->setVisible(false);
        if (QWidget* caption = grid->itemAtPosition(1, 0)->widget())
            caption->setVisible(false);
    }
}

// Holds one key or none. An empty list is what ValidateRooms takes as no room chosen, so an empty
// key must not be put into it.
QStringList TfmStockTake::ChosenRooms() const
{
    const QString stock = VarToString(qmLookupStock->EditValue());
    return stock.isEmpty() ? QStringList() : QStringList{stock};
}

void TfmStockTake::ClearRooms()
{
    qmLookupStock->SetEditValue(QVariant());
}

void TfmStockTake::LoadRooms(const TqmDataSet& view)
{
    LoadRoomList(qmLookupStock, m_stocks, view.AsString(QStringLiteral("StockID")));
}

// Passes the present choice as the value to keep, so a fresh list does not change the document's
// room.
void TfmStockTake::ReloadRooms()
{
    LoadRoomList(qmLookupStock, m_stocks, VarToString(qmLookupStock->EditValue()));
}

bool TfmStockTake::ValidateRooms()
{
    if (!ChosenRooms().isEmpty())
        return true;
    qmValidate->AddHint(qmLookupStock, QStringLiteral("请填写仓库!"));
    return false;
}

void TfmStockTake::WriteRooms(TqmDataSet& head) const
{
    head.SetValue(QStringLiteral("StockID"), VarToString(qmLookupStock->EditValue()));
}

// Takes the text shown in the box, not the key, so the log line can be read by a person.
QString TfmStockTake::LogTail() const
{
    return QStringLiteral(" 仓库:") + qmLookupStock->LineEdit()->text();
}

void TfmStockTake::WriteOwn(TqmDataSet& head, const TqmCurrency& total) const
{
    TfmStockGoodsDocForm::WriteOwn(head, total);
    head.SetValue(QStringLiteral("TakeType"), FTakeType);
}

void TfmStockTake::ClearOwn()
{
    FTakeType = QStringLiteral("N");
    showTakeType();
}

// A record without a type counts as ordinary. A type other than "A" is also shown as ordinary, but
// its value stays in FTakeType and is written back by WriteOwn.
void TfmStockTake::LoadOwn(const TqmDataSet& view)
{
    FTakeType = view.AsString(QStringLiteral("TakeType"));
    if (FTakeType.isEmpty())
        FTakeType = QStringLiteral("N");
    showTakeType();
}

// Has to run after each change of FTakeType, since the text, the dish column and the button do not
// follow the field by themselves.
void TfmStockTake::showTakeType()
{
    const bool automatic = FTakeType == kAutoTake;
    cxTextTakeType->setText(automatic ? QStringLiteral("自动计算损耗领料")
                                      : QStringLiteral("普通领料"));
    cxGrid->setColumnHidden(cDish, !automatic);
    // The day's issue of the sales takes no lines by the button.
    btnAddLine->setEnabled(!automatic && !FIsChecked);
}

// The base form goes first so that the button's state set here is the one that stands. An editable
// document of type "A" gives !false && false, so the button stays disabled although the rest may
// be edited.
void TfmStockTake::SetReadOnly(bool readOnly)
{
    TfmStockGoodsDocForm::SetReadOnly(readOnly);
    btnAddLine->setEnabled(!readOnly && FTakeType != kAutoTake);
}

// The cell shows the dish's name while its key is kept under Qt::UserRole, where WriteLineOwn
// finds it again. SetCellText comes first because the item it fills is used directly afterwards.
void TfmStockTake::LoadLineOwn(int row, const TqmDataSet& line)
{
    const QString dish = line.AsString(QStringLiteral("BillProductID"));
    SetCellText(cxGrid, row, cDish, dish);
    cxGrid->item(row, cDish)->setData(Qt::UserRole, dish);
    // A line without a dish keeps its blank text and needs no name looked up.
    if (!dish.isEmpty())
        cxGrid->item(row, cDish)->setText(TProductService::GetProductNameByID(dish, false));
}

// Reads the key from Qt::UserRole, as the cell's text is the name by then. For other types the
// field is left untouched.
void TfmStockTake::WriteLineOwn(int row, TqmDataSet& line) const
{
    // The dish of a line of the day's issue stays as the run wrote it.
    if (FTakeType == kAutoTake)
        line.SetValue(QStringLiteral("BillProductID"),
                      cxGrid->item(row, cDish)->data(Qt::UserRole).toString());
}

TfmStockTakeReturn::TfmStockTakeReturn(QWidget* parent)
    : TfmStockTake(parent, QStringLiteral("TAKE_RETURN"), QStringLiteral("_STOCK_TAKE_RETURN"),
                   takeCaptions(true),
                   {QStringLiteral("StockTake"), QStringLiteral("TakeID"),
                    QStringLiteral("TakeLineID"), QStringLiteral("StockTakeReturnList.xml"),
                    QStringLiteral("wmStockTakeReturn"), QStringLiteral("退料单"),
                    &TStockTakeService::GetStockTakeViewByID,
                    &TStockTakeService::GetStockTakeLinesViewByID,
                    &TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
                    &TStockTakeService::SaveStockTake, &TStockTakeService::Checked},
                   QStringLiteral("退料部门:"), QStringLiteral("退料人"))
{
    // Runs after the base constructor has set "fmStockTake", so this name replaces it.
    setObjectName(QStringLiteral("fmStockTakeReturn"));
}

// Overridden again because the inherited answer would be the issue's class instead of the
// return's.
QString TfmStockTakeReturn::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmStockTakeReturn>();
}
