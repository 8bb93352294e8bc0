/*
 * Shows one member's cards in a modal grid and runs the card commands on the focused row.
 * LoadList() looks up the member, fills the grid through Reload() and only then opens the dialog.
 * Each grid item carries its card's ID and void mark, so the commands work from the grid and do
 * not query the card again before acting. Issue, change and password open their own dialogs and
 * reload the list when these report success; voiding asks first, then calls the service and
 * reloads. Reload() also decides who may issue, while focusChanged() decides which of the other
 * commands are enabled.
 */
#include "ICCardIssueList.h"

#include "DialogButtons.h"
#include "ICCardIssue.h"
#include "ICCardParts.h"
#include "ICCardPassword.h"
#include "qmGuarded.h"
#include "qmICCardService.h"
#include "qmLongText.h"
#include "qmMemberService.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

namespace {

// The order is shared by the header labels in the constructor and the texts list in Reload(),
// which fills cells by position. A new column has to be added in the same place in all three, and
// the grid's column count of 7 raised with it.
enum Column { ColCode, ColType, ColIssueDate, ColPassword, ColValidate, ColVoid, ColNotes };

// Hidden item data, kept apart from the displayed text, so that the void mark is read as a bool
// and not from its caption.
constexpr int kCardIDRole = Qt::UserRole;
constexpr int kVoidRole = Qt::UserRole + 1;

} // namespace

TfmICCardIssueList::TfmICCardIssueList(QString memberID, QWidget* parent)
    : QDialog(parent)
    , m_memberID(std::move(memberID))
{
    setObjectName(QStringLiteral("fmICCardIssueList"));
    setWindowTitle(QStringLiteral("会员充值卡管理"));
    resize(760, 420);
    auto* column = new QVBoxLayout(this);
    lblHeader = new TqmElidedLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    QFont bold = lblHeader->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    lblHeader->setFont(bold);
    column->addWidget(lblHeader);
    grid = new QTableWidget(0, 7, this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setHorizontalHeaderLabels({QStringLiteral("卡号"), QStringLiteral("类型"),
                                     QStringLiteral("发卡时间"), QStringLiteral("有密码"),
                                     QStringLiteral("有效期"), QStringLiteral("是否作废"),
                                     QStringLiteral("备注")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(44);
    grid->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(grid, 1);
    lblNote = new QLabel(
        QStringLiteral("1.在有多张卡的情况下，只能有一张是启用状态。2.只有管理员才能补卡"), this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    column->addWidget(lblNote);
    btnIssue = NewDialogButton(QStringLiteral("发新卡"), QStringLiteral("btnIssue"), this);
    btnChange = NewDialogButton(QStringLiteral("更改充值卡"), QStringLiteral("btnChange"), this);
    btnPassword = NewDialogButton(QStringLiteral("修改密码"), QStringLiteral("btnPassword"), this);
    btnVoid = NewDialogButton(QStringLiteral("作废卡片"), QStringLiteral("btnVoid"), this);
    btnClose = NewDialogButton(QStringLiteral("关闭(&O)"), QStringLiteral("btnClose"), this);
    QHBoxLayout* buttons = NewDialogButtonRow({btnClose});
    // Each button goes in at position 0 and pushes the earlier ones right, so the list runs
    // backwards: the row reads issue, change, password, void, and then what NewDialogButtonRow
    // laid out.
    for (QPushButton* b : {btnVoid, btnPassword, btnChange, btnIssue})
        buttons->insertWidget(0, b);
    column->addLayout(buttons);

    connect(grid, &QTableWidget::currentCellChanged, this, [this] { focusChanged(); });
    // The command handlers let exceptions through, and Qt does not support an exception leaving a
    // slot, so TqmGuarded wraps each one here. A command that throws stops at that point and skips
    // its Reload().
    connect(btnIssue, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { issue(); }); });
    connect(btnChange, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { change(); }); });
    connect(btnPassword, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { password(); }); });
    connect(btnVoid, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { voidCard(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmICCardIssueList::LoadList(const QString& memberID)
{
    QString memberName;
    // No dialog exists yet to own an error message, hence the null parent. A failed lookup and an
    // empty name both end here, before anything is shown.
    if (!TqmGuarded(nullptr, [&] { memberName = TMemberService::GetMemberNameByID(memberID); }) ||
        memberName.isEmpty())
        return;
    TfmICCardIssueList dialog(memberID, TqmWindows::GetWindows().DialogOwner());
    dialog.lblHeader->setText(QStringLiteral("充值卡管理   会员名-") + memberName);
    // The first read comes before exec(), so a list that cannot be read never opens as an empty
    // dialog.
    if (!dialog.Reload())
        return;
    dialog.exec();
}

bool TfmICCardIssueList::Reload()
{
    return TqmGuarded(this, [this] {
        // The cards are fetched before the grid is emptied; if the read throws, the rows already
        // on screen stay.
        const TqmDataSetPtr cards = TICCardService::GetMemberICCards(m_memberID);
        grid->setRowCount(0);
        int row = 0;
        for (cards->First(); !cards->Eof(); cards->Next(), ++row) {
            grid->insertRow(row);
            const bool isVoid = cards->AsBoolean(QStringLiteral("IsVoid"));
            // The stored date counts only when IsValidateControl is set. Without it the card shows
            // as long-term, whatever Validate holds.
            const QString validate = cards->AsBoolean(QStringLiteral("IsValidateControl"))
                                         ? cards->AsDateTime(QStringLiteral("Validate"))
                                               .toString(QStringLiteral("yyyy-MM-dd"))
                                         : QStringLiteral("长期");
            const QStringList texts{
                cards->AsString(QStringLiteral("Code")),
                ICCardIssue::CardTypeCaption(cards->AsString(QStringLiteral("ICCardType"))),
                cards->AsDateTime(QStringLiteral("IssueDate"))
                    .toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                cards->AsBoolean(QStringLiteral("IsPassword")) ? QStringLiteral("有")
                                                               : QStringLiteral("无"),
                validate,
                isVoid ? QStringLiteral("作废") : QStringLiteral("启用"),
                cards->AsString(QStringLiteral("Notes"))};
            // The ID and void mark go on every cell of the row, though focusedCard() reads them
            // from the code column alone.
            for (int c = 0; c < texts.size(); ++c) {
                auto* item = new QTableWidgetItem(texts.at(c));
                item->setData(kCardIDRole, cards->AsString(QStringLiteral("ICCardID")));
                item->setData(kVoidRole, isVoid);
                grid->setItem(row, c, item);
            }
        }
        // Void cards count as rows too. A member whose cards are all void therefore still gets the
        // replacement caption and needs an administrator; only a member with no card at all can be
        // issued one by any user.
        if (grid->rowCount() == 0) {
            btnIssue->setText(QStringLiteral("发新卡"));
            btnIssue->setEnabled(true);
        } else {
            btnIssue->setText(QStringLiteral("补发卡"));
            btnIssue->setEnabled(TUserLoginsPermissions::GetCurrent().IsAdmin());
            grid->setCurrentCell(grid->rowCount() - 1, ColCode);
        }
        // Called directly because an empty list makes no cell current, so the grid's signal cannot
        // be relied on to disable the card commands.
        focusChanged();
    });
}

// With no current row, currentRow() is -1 and item() returns null, which gives false and leaves
// the outputs untouched. A void card still returns true; callers test isVoid themselves.
bool TfmICCardIssueList::focusedCard(QString& id, QString& code, bool& isVoid) const
{
    const QTableWidgetItem* item = grid->item(grid->currentRow(), ColCode);
    if (!item)
        return false;
    id = item->data(kCardIDRole).toString();
    code = item->text();
    isVoid = item->data(kVoidRole).toBool();
    return true;
}

void TfmICCardIssueList::focusChanged()
{
    QString id;
    QString code;
    bool isVoid = false;
    // The order matters: focusedCard() sets isVoid before it is tested. No focus and a void card
    // both turn the three commands off. The issue button does not depend on the focus and is left
    // to Reload().
    const bool live = focusedCard(id, code, isVoid) && !isVoid;
    for (QPushButton* b : {btnChange, btnPassword, btnVoid})
        b->setEnabled(live);
}

void TfmICCardIssueList::issue()
{
    if (TfmICCardIssue::IssueNewICCard(m_memberID))
        Reload();
}

// Checks again what focusChanged() already expresses through the buttons, so a command does not
// depend on their state. Only a void card brings up the message; a missing focus returns false
// silently. For a void card, id and code are filled in even though the result is false.
bool TfmICCardIssueList::liveFocusedCard(const QString& voidMessage, QString& id, QString& code)
{
    bool isVoid = false;
    if (!focusedCard(id, code, isVoid))
        return false;
    if (isVoid)
        TqmWindows::GetWindows().ShowMessage(voidMessage, this);
    return !isVoid;
}

void TfmICCardIssueList::change()
{
    QString id;
    QString code;
    // The && keeps the edit dialog from opening on a refused card, and the list is read again only
    // after a save.
    if (liveFocusedCard(QStringLiteral("作废的卡不能再更改或重新启用！"), id, code) &&
        TfmICCardIssue::LoadICCard(id, m_memberID))
        Reload();
}

void TfmICCardIssueList::password()
{
    QString id;
    QString code;
    if (liveFocusedCard(QStringLiteral("作废的卡不能修改密码！"), id, code) &&
        TfmICCardPassword::LoadForm(id))
        Reload();
}

void TfmICCardIssueList::voidCard()
{
    QString id;
    QString code;
    if (!liveFocusedCard(QStringLiteral("此卡已经作废！"), id, code))
        return;
    // Anything but Ok, including closing the question, leaves the card as it is.
    if (TqmWindows::GetWindows().ShowQuestion(
            QStringLiteral(" 作废后不能再使用，确定要作废 ") + code + QStringLiteral(" 这张卡片?"),
            QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    TICCardService::VoidICCard(id);
    Reload();
}
