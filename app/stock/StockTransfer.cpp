/*
 * Adds two rooms to the shared goods document form: the one the goods leave and the one they
 * reach. Each look-up has its own data source, m_from or m_to, so the lists load separately and
 * each can keep a different room. The room overrides read and write the pair together, and
 * ValidateRooms demands that both are chosen and differ. Nothing is added to the header besides
 * the two room keys.
 */
#include "StockTransfer.h"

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

// The braces give the captions, then the document's kind: table, keys, list layout, message type
// and the service functions that read, save and check a transfer. The look-ups are made in the
// body, so AddRooms must not run before it.
TfmStockTransfer::TfmStockTransfer(QWidget* parent)
    : TfmStockGoodsDocForm(
          parent, QStringLiteral("TRANSFER"), QStringLiteral("_STOCK_TRANSFER"),
          {QStringLiteral("仓库调拨单"), QStringLiteral("仓库调拨单"),
           QStringLiteral("仓库调拨历史清单"), QStringLiteral("仓库调拨单"),
           QStringLiteral("调拨历史清单"), QStringLiteral("调拨日期:")},
          {QStringLiteral("StockTransfer"), QStringLiteral("TransferID"),
           QStringLiteral("TransferLineID"), QStringLiteral("StockTransferList.xml"),
           QStringLiteral("wmStockTransfer"), QStringLiteral("调拨单"),
           &TStockTransferService::GetStockTransferViewByID,
           &TStockTransferService::GetStockTransferLinesViewByID,
           &TStockTransferService::GetStockTransferByID,
           &TStockTransferService::GetStockTransferLinesByID,
           &TStockTransferService::SaveStockTransfer, &TStockTransferService::Checked},
          QStringLiteral("部门:"), QStringLiteral("经办人"),
          QStringLiteral("添加一行调拨货品项(&A)"))
{
    setObjectName(QStringLiteral("fmStockTransfer"));
    UseCostDocToolbar(QStringLiteral("前一张"), QStringLiteral("后一张"),
                      QStringLiteral("  关闭  "));
    SetLogDateCaption(QStringLiteral(" 调拨日期:"));
    qmLookupStockFrom = MakeRoomLookup("qmLookupStockFrom", QStringLiteral("调出仓库"));
    qmLookupStockTo = MakeRoomLookup("qmLookupStockTo", QStringLiteral("调入仓库"));
}

QString TfmStockTransfer::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmStockTransfer>();
}

void TfmStockTransfer::AddRooms(QGridLayout* grid)
{
    AddField(grid, 1, 0, QStringLiteral("调出仓库"), qmLookupStockFrom);
    AddField(grid, 1, 1, QStringLiteral("调入仓库"), qmLookupStockTo);
}

// Lists the source room first and leaves out an empty box, so the result has zero to two keys. A
// single key does not tell which box it came from; code that needs to know must read the look-ups
// themselves.
QStringList TfmStockTransfer::ChosenRooms() const
{
    QStringList rooms;
    for (TqmLookupComboBox* l : {qmLookupStockFrom, qmLookupStockTo})
        if (const QString id = VarToString(l->EditValue()); !id.isEmpty())
            rooms.append(id);
    return rooms;
}

void TfmStockTransfer::ClearRooms()
{
    qmLookupStockFrom->SetEditValue(QVariant());
    qmLookupStockTo->SetEditValue(QVariant());
}

// Each room is passed as the value its own list must keep, so both still show on an old document.
void TfmStockTransfer::LoadRooms(const TqmDataSet& view)
{
    LoadRoomList(qmLookupStockFrom, m_from, view.AsString(QStringLiteral("StockFromID")));
    LoadRoomList(qmLookupStockTo, m_to, view.AsString(QStringLiteral("StockToID")));
}

// Reads each box's present choice before its list is loaded again, so the refresh leaves both
// rooms as they were.
void TfmStockTransfer::ReloadRooms()
{
    LoadRoomList(qmLookupStockFrom, m_from, VarToString(qmLookupStockFrom->EditValue()));
    LoadRoomList(qmLookupStockTo, m_to, VarToString(qmLookupStockTo->EditValue()));
}

// Runs through all the checks instead of stopping at the first, so the user sees every box to
// correct at once. With only the source empty, one hint is added; with the same room in both, each
// box gets the hint that they must differ.
bool TfmStockTransfer::ValidateRooms()
{
    const QString from = VarToString(qmLookupStockFrom->EditValue());
    const QString to = VarToString(qmLookupStockTo->EditValue());
    bool ok = true;
    if (from.isEmpty()) {
        qmValidate->AddHint(qmLookupStockFrom, QStringLiteral("请填写调出仓库!"));
        ok = false;
    }
    if (to.isEmpty()) {
        qmValidate->AddHint(qmLookupStockTo, QStringLiteral("请填写调入仓库!"));
        ok = false;
    }
    // Two empty boxes count as equal too.
    if (from == to) {
        const QString same = QStringLiteral("请填写调入仓库和调出仓库不能相同!");
        qmValidate->AddHint(qmLookupStockFrom, same);
        qmValidate->AddHint(qmLookupStockTo, same);
        ok = false;
    }
    return ok;
}

// Writes the keys as they stand, empty ones too; it is ValidateRooms that refuses a missing or
// repeated room.
void TfmStockTransfer::WriteRooms(TqmDataSet& head) const
{
    head.SetValue(QStringLiteral("StockFromID"), VarToString(qmLookupStockFrom->EditValue()));
    head.SetValue(QStringLiteral("StockToID"), VarToString(qmLookupStockTo->EditValue()));
}

QString TfmStockTransfer::LogTail() const
{
    return QStringLiteral(" 调出仓库:") + qmLookupStockFrom->LineEdit()->text() +
           QStringLiteral(" 调入仓库:") + qmLookupStockTo->LineEdit()->text();
}

// Left empty without calling the base version, so the total handed in is not written to the
// header.
void TfmStockTransfer::WriteOwn(TqmDataSet&, const TqmCurrency&) const {}
