/*
 * Shows a member's card bills in a read-only table under a header with the name and the balance.
 * LoadList creates the dialog, Load fetches the data, and the model keeps the whole data set but
 * turns a value into text only when the view asks for that cell. Columns are matched by position:
 * the titles, the field list in SetBills and the cases in data must keep the same order.
 */
#include "ICCardBillList.h"

#include "DialogButtons.h"
#include "ICCardParts.h"
#include "qmAppEnv.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmICCardService.h"
#include "qmLongText.h"
#include "qmMemberService.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Turns the stored kind into its caption. A kind not listed gives an empty cell instead of the raw
// code.
QString billKindText(const QString& kind)
{
    if (kind == TICCardService::SaveEntry)
        return QStringLiteral("充值");
    if (kind == u"DINING_BILL")
        return QStringLiteral("餐台消费");
    if (kind == u"DINING_SHORT_ORDER")
        return QStringLiteral("快餐消费");
    return {};
}

// In the order of the fields in SetBills. A column added here needs its field there and a new
// kColumns; one inserted before the amounts also shifts the two column constants and the cases in
// data.
const char* const kColumnTitles[] = {"消费时间",     "卡号",     "卡类型", "消费类型",
                                     "充值支付方式", "消费单号", "金额",   "现金收入额(充值)",
                                     "备注"};
constexpr int kColumns = 9;
constexpr int kAmountColumn = 6;
constexpr int kIncomeColumn = 7;

} // namespace

// Takes over a new data set, or none for an empty table. The reset calls enclose the whole
// exchange, because views must drop their old indexes before rows and fields change.
void TICCardBillModel::SetBills(TqmDataSetPtr bills)
{
    beginResetModel();
    // The field positions are looked up once here, so that data can read by number instead of
    // searching a name for each cell. They belong to this data set and are rebuilt with it.
    m_bills = std::move(bills);
    m_fields.clear();
    if (m_bills)
        for (const char* field : {"DocDate", "ICCardCode", "ICCardType", "BillKind",
                                  "PayMethodName", "DocNo", "Amount", "IncomeAmount", "Notes"})
            m_fields << m_bills->FieldIndex(QString::fromLatin1(field));
    endResetModel();
}

int TICCardBillModel::rowCount(const QModelIndex& parent) const
{
    // The condition covers both tests: no rows below a cell, since the table is flat, and none
    // before SetBills has supplied data.
    return parent.isValid() || !m_bills ? 0 : m_bills->RecordCount();
}

int TICCardBillModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant TICCardBillModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_bills)
        return {};
    const int column = index.column();
    // Alignment is answered before other roles are turned away; only the two money columns differ
    // from the view's default.
    if (role == Qt::TextAlignmentRole)
        return column == kAmountColumn || column == kIncomeColumn
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    // Row numbers of the view are record numbers of the data set, so the statement keeps the order
    // the service delivered. The value is read by position, without moving a current row.
    const QVariant value = m_bills->ValueAt(index.row(), m_fields.at(column));
    switch (column) {
    case 0:
        return VarToDateTime1(value).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    case 2:
        return ICCardIssue::CardTypeCaption(VarToString(value));
    case 3:
        return billKindText(VarToString(value));
    case kAmountColumn:
    case kIncomeColumn:
        return VarToCurrency(value).Format(QString());
    default:
        return VarToString(value);
    }
}

QVariant TICCardBillModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1, so section 0 shows 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    return section >= 0 && section < kColumns ? QString::fromUtf8(kColumnTitles[section])
                                              : QVariant();
}

TfmICCardBillList::TfmICCardBillList(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmICCardBillList"));
    setWindowTitle(QStringLiteral("会员充值卡消费记录"));
    resize(900, 480);
    auto* column = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    // The member's name cut to what the balance beside it leaves.
    lblHeader = new TqmElidedLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lblBalance = new QLabel(this);
    lblBalance->setObjectName(QStringLiteral("lblBalance"));
    QFont bold = lblHeader->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    lblHeader->setFont(bold);
    lblBalance->setFont(bold);
    // The stretch gives the name all spare width, while the balance keeps the width it needs.
    head->addWidget(lblHeader, 1);
    head->addWidget(lblBalance);
    column->addLayout(head);
    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    model = new TICCardBillModel(this);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(32);
    grid->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(grid, 1);
    btnClose = NewDialogButton(QStringLiteral("关闭(&O)"), QStringLiteral("btnClose"), this);
    column->addLayout(NewDialogButtonRow({btnClose}));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Two things can stop the dialog: an exception inside the guard, or Load returning false for an
// unknown member. Both are tested before exec, so no half-filled window appears.
void TfmICCardBillList::LoadList(const QString& memberID)
{
    TfmICCardBillList dialog(TqmWindows::GetWindows().DialogOwner());
    bool loaded = false;
    if (!TqmGuarded(nullptr, [&] { loaded = dialog.Load(memberID); }) || !loaded)
        return;
    dialog.exec();
}

// An empty name is taken as no such member, and nothing has been changed at that point.
bool TfmICCardBillList::Load(const QString& memberID)
{
    const QString member = TMemberService::GetMemberNameByID(memberID);
    if (member.isEmpty())
        return false;
    lblHeader->setText(QStringLiteral("充值卡消费记录 会员:") + member);
    // The balance is asked from the service and not added up from the rows below it.
    lblBalance->setText(QStringLiteral("卡余额:") +
                        TICCardService::GetMemberBalanceAmount(memberID).Format(_CRY));
    model->SetBills(TICCardService::GetMemberICCardBills(memberID));
    return true;
}
