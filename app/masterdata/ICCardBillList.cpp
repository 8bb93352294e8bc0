#include "ICCardBillList.h"

#include "ICCardKinds.h"
#include "qmAppEnv.h"
#include "qmGuarded.h"
#include "qmICCardService.h"
#include "qmMemberService.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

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

} // namespace

TfmICCardBillList::TfmICCardBillList(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmICCardBillList"));
    setWindowTitle(QStringLiteral("会员充值卡消费记录"));
    resize(900, 480);
    auto* column = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    lblHeader = new QLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lblBalance = new QLabel(this);
    lblBalance->setObjectName(QStringLiteral("lblBalance"));
    QFont bold = lblHeader->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    lblHeader->setFont(bold);
    lblBalance->setFont(bold);
    head->addWidget(lblHeader, 1);
    head->addWidget(lblBalance);
    column->addLayout(head);
    grid = new QTableWidget(0, 9, this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("消费时间"), QStringLiteral("卡号"), QStringLiteral("卡类型"),
         QStringLiteral("消费类型"), QStringLiteral("充值支付方式"), QStringLiteral("消费单号"),
         QStringLiteral("金额"), QStringLiteral("现金收入额(充值)"), QStringLiteral("备注")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(32);
    grid->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("关闭(&O)"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setMinimumSize(88, 44);
    btnClose->setAutoDefault(false);
    buttons->addWidget(btnClose);
    column->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmICCardBillList::LoadList(const QString& memberID)
{
    TfmICCardBillList dialog(TqmWindows::GetWindows().MainWindow());
    bool loaded = false;
    if (!TqmGuarded(nullptr, [&] { loaded = dialog.Load(memberID); }) || !loaded)
        return;
    dialog.exec();
}

bool TfmICCardBillList::Load(const QString& memberID)
{
    const QString member = TMemberService::GetMemberNameByID(memberID);
    if (member.isEmpty())
        return false;
    lblHeader->setText(QStringLiteral("充值卡消费记录 会员:") + member);
    lblBalance->setText(QStringLiteral("卡余额:") +
                        TICCardService::GetMemberBalanceAmount(memberID).Format(_CRY));
    const TqmDataSetPtr bills = TICCardService::GetMemberICCardBills(memberID);
    grid->setUpdatesEnabled(false);
    grid->setRowCount(bills->RecordCount());
    int row = 0;
    for (bills->First(); !bills->Eof(); bills->Next(), ++row) {
        const QStringList texts{
            bills->AsDateTime(QStringLiteral("DocDate"))
                .toString(QStringLiteral("yyyy-MM-dd hh:mm")),
            bills->AsString(QStringLiteral("ICCardCode")),
            ICCardIssue::CardTypeCaption(bills->AsString(QStringLiteral("ICCardType"))),
            billKindText(bills->AsString(QStringLiteral("BillKind"))),
            bills->AsString(QStringLiteral("PayMethodName")),
            bills->AsString(QStringLiteral("DocNo")),
            bills->AsCurrency(QStringLiteral("Amount")).Format(QString()),
            bills->AsCurrency(QStringLiteral("IncomeAmount")).Format(QString()),
            bills->AsString(QStringLiteral("Notes"))};
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts.at(c));
            if (c == 6 || c == 7)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->setItem(row, c, item);
        }
    }
    grid->setUpdatesEnabled(true);
    return true;
}
