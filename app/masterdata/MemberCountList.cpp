/*
 * Shows one member's points history in a read-only table. The static entry fills the dialog before
 * opening it and opens nothing when filling fails. Filling asks for the member's name first, which
 * doubles as the test that the member exists, and then turns the history lines into text cells in
 * the order the service returns them.
 */
#include "MemberCountList.h"

#include "DialogButtons.h"
#include "qmGuarded.h"
#include "qmMemberService.h"
#include "qmWindows.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString countTypeText(const QString& type)
{
    if (type == TMemberService::AutoCount)
        return QStringLiteral("自动累计积分");
    if (type == TMemberService::AdjustCount)
        return QStringLiteral("积分调整");
    if (type == TMemberService::ExchangeCount)
        return QStringLiteral("积分兑换");
    // A type without a caption here is shown by its raw value, so its line stays visible in the
    // history.
    return type;
}

} // namespace

TfmMemberCountList::TfmMemberCountList(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmMemberCountList"));
    setWindowTitle(QStringLiteral("会员积分历史"));
    resize(640, 420);
    auto* column = new QVBoxLayout(this);
    lblHeader = new QLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    column->addWidget(lblHeader);
    grid = new QTableWidget(0, 5, this);
    grid->setObjectName(QStringLiteral("grid"));
    // Load() fills the cells by column number, so these captions and its list of texts must keep
    // the same order and length.
    grid->setHorizontalHeaderLabels({QStringLiteral("积分时间"), QStringLiteral("类型"),
                                     QStringLiteral("本次积分"), QStringLiteral("积分余额"),
                                     QStringLiteral("说明")});
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(grid, 1);
    btnOk = NewDialogButton(QStringLiteral("确定(&O)"), QStringLiteral("btnOk"), this);
    column->addLayout(NewDialogButtonRow({btnOk}));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmMemberCountList::LoadList(const QString& memberID)
{
    TfmMemberCountList dialog(TqmWindows::GetWindows().DialogOwner());
    bool loaded = false;
    // Two separate failures are covered: the guard's result tells whether the call ran through,
    // and loaded tells whether the member was found.
    if (!TqmGuarded(nullptr, [&] { loaded = dialog.Load(memberID); }) || !loaded)
        return;
    dialog.exec();
}

bool TfmMemberCountList::Load(const QString& memberID)
{
    const QString member = TMemberService::GetMemberNameByID(memberID);
    if (member.isEmpty())
        return false;
    lblHeader->setText(QStringLiteral("会员积分历史-") + member);
    const QList<TMemberCountLine> lines = TMemberService::GetMemberCountHistory(memberID);
    // A member without history gets no rows and still counts as loaded, so an empty table opens.
    grid->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        const TMemberCountLine& line = lines.at(row);
        // ExchangeCount is the change made by this line and Count the balance after it, as the
        // captions say; the field names make them easy to swap.
        const QStringList texts{line.CountTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                countTypeText(line.CountType), QString::number(line.ExchangeCount),
                                QString::number(line.Count), line.Notes};
        for (int c = 0; c < texts.size(); ++c)
            grid->setItem(row, c, new QTableWidgetItem(texts.at(c)));
    }
    return true;
}
