/*
 * Adds export, points, card and settings commands to a master list of ranks and members. The
 * constructor puts the buttons into the inherited button bar and connects the menu entries through
 * one guarding wrapper, while the rights are applied later, when the window is shown. Most
 * handlers follow one path: take the focused member's key, stop with a message when there is none,
 * and hand the key to another window's static entry. The points commands refresh the member list
 * when their window reports a change.
 */
#include "MemberMasterList.h"

#include "EntryListForm.h"
#include "ICCardBillList.h"
#include "ICCardIssue.h"
#include "ICCardIssueList.h"
#include "ICCardPassword.h"
#include "ICCardSave.h"
#include "Member.h"
#include "MemberCountAdjustBat.h"
#include "MemberCountExchage.h"
#include "MemberCountList.h"
#include "MemberRank.h"
#include "MemberSetting.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmICCardService.h"
#include "qmList.h"
#include "qmListExport.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace {

const QString kPermission = QStringLiteral("_DINING_MEMBER");
const QString kAnyMember = QStringLiteral("    请选择一个会员！  ");

} // namespace

TfmMemberMasterList::TfmMemberMasterList(QWidget* parent)
    : TfmMasterList(parent)
{
    setObjectName(QStringLiteral("fmMemberMasterList"));
    FPermissionID = kPermission;
    resize(1100, 640);
    SetCaptions({QStringLiteral("会员"), QStringLiteral("会员等级"), QStringLiteral("全部会员"),
                 QStringLiteral("会员"), QStringLiteral("新增会员等级"), QStringLiteral("编辑等级"),
                 QStringLiteral("删除等级"), QStringLiteral("新增会员"), QStringLiteral("编辑会员"),
                 QStringLiteral("删除会员")});

    auto button = [this](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setMinimumHeight(44);
        return b;
    };
    btnExport = button(QStringLiteral("导出"), QStringLiteral("btnExport"));
    btnCount = button(QStringLiteral("会员积分"), QStringLiteral("btnCount"));
    btnCard = button(QStringLiteral("充值卡"), QStringLiteral("btnCard"));
    btnSetting = button(QStringLiteral("会员设置"), QStringLiteral("btnSetting"));
    // The button is the menu's parent because setMenu() does not take ownership; this way the menu
    // is deleted together with its button.
    mnuCount = new QMenu(btnCount);
    actAdjustCount = mnuCount->addAction(QStringLiteral("调整积分"));
    actExchange = mnuCount->addAction(QStringLiteral("积分兑换"));
    actCountList = mnuCount->addAction(QStringLiteral("积分历史"));
    btnCount->setMenu(mnuCount);
    mnuCard = new QMenu(btnCard);
    actIssueCard = mnuCard->addAction(QStringLiteral("充值卡发放"));
    actCardList = mnuCard->addAction(QStringLiteral("充值卡管理"));
    actCardPassword = mnuCard->addAction(QStringLiteral("密码修改"));
    mnuCard->addSeparator();
    actTopUp = mnuCard->addAction(QStringLiteral("会员充值"));
    actCardBills = mnuCard->addAction(QStringLiteral("消费记录"));
    btnCard->setMenu(mnuCard);
    // The master list's button bar, before the stretch that keeps "关闭" at
    // its right end.
    if (auto* box = qobject_cast<QBoxLayout*>(layout()))
        if (auto* bar = qobject_cast<QBoxLayout*>(box->itemAt(0)->layout())) {
            // One place before the close button is the stretch, and inserting there pushes both to
            // the right. With the stretch at 4 and the close button at 5, the new buttons take 4
            // to 7, the stretch moves to 8 and the close button to 9.
            int at = bar->indexOf(btnClose) - 1;
            for (QPushButton* b : {btnExport, btnCount, btnCard, btnSetting})
                bar->insertWidget(at++, b);
        }

    // Builds the slot for a menu action from a pointer to its handler. The returned lambda copies
    // both this and the pointer, so it stays valid after the constructor and this local helper are
    // gone. A new action should be connected through it too, so that its errors reach the same
    // guard.
    const auto guarded = [this](void (TfmMemberMasterList::*handler)()) {
        return [this, handler] { TqmGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(actAdjustCount, &QAction::triggered, this, guarded(&TfmMemberMasterList::adjustCount));
    connect(actExchange, &QAction::triggered, this, guarded(&TfmMemberMasterList::exchange));
    connect(actCountList, &QAction::triggered, this, guarded(&TfmMemberMasterList::countList));
    connect(actIssueCard, &QAction::triggered, this, guarded(&TfmMemberMasterList::issueCard));
    connect(actCardList, &QAction::triggered, this, guarded(&TfmMemberMasterList::cardList));
    connect(actCardPassword, &QAction::triggered, this,
            guarded(&TfmMemberMasterList::cardPassword));
    connect(actTopUp, &QAction::triggered, this, guarded(&TfmMemberMasterList::topUp));
    connect(actCardBills, &QAction::triggered, this, guarded(&TfmMemberMasterList::cardBills));
    connect(btnSetting, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [] { TfmMemberSetting::LoadSetting(); }); });
    // The list view is looked up at the moment of the click, and it is the member list that is
    // exported, not the ranks.
    connect(btnExport, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] { TqmListExport::Export(*qmDetailList->ListView(), this, true); });
    });
}

void TfmMemberMasterList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\MemberList.xml");
    // These type names must match the ones the edit forms put into their data messages;
    // TfmMemberRank::SetDataMessage() sends the same "wmMemberRank". A name changed on one side
    // only would break the match between a saved rank and this list.
    FMasterNotityDataType = QStringLiteral("wmMemberRank");
    FSubscriptNotifyDataTypes = {QStringLiteral("wmMember")};
    FDetailNotityDataType = QStringLiteral("wmMember");
    FMasterEntityName = QStringLiteral("MemberRank");
    FMasterEntityDescription = QStringLiteral("会员等级");
    FDetailEntityName = QStringLiteral("Member");
    FDetailEntityDescription = QStringLiteral("会员");
    FMasterEntityFormClass = TfmEntryListForm::registeredClass<TfmMemberRank>();
    FDetailEntityFormClass = TfmEntryListForm::registeredClass<TfmMember>();
}

void TfmMemberMasterList::GetDetailFilter(const QString& command, const QString& masterID,
                                          QString& filter, TqmParameters& params)
{
    // The rank's key travels as a bound value.
    if (command == u"MASTER") {
        // The condition relies on the list's query giving the member table the alias M. The
        // parameter is added under the placeholder's name without the colon, so the two must be
        // renamed together.
        filter = QStringLiteral(" M.RankID = :MasterRankID");
        params.Add(QStringLiteral("MasterRankID"), masterID);
    } else {
        // Any other command lists members without a rank condition, and no parameter is added,
        // since the filter has no placeholder to bind.
        filter.clear();
    }
}

// The rights are read again at each show event, so a window that is hidden and shown again follows
// the rights of that moment.
void TfmMemberMasterList::showEvent(QShowEvent* event)
{
    TfmMasterList::showEvent(event);
    applyPermissions();
}

void TfmMemberMasterList::applyPermissions()
{
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    actAdjustCount->setEnabled(rights.HasPermission(QStringLiteral("_MEMBER_COUNT")));
    btnSetting->setEnabled(rights.HasPermission(QStringLiteral("_SETTING_SYS")));
    // One right covers issuing, managing and passwords, and a second covers top-up and bills. Only
    // the entries are switched, not the card button, so a user with just one of the rights can
    // still open the menu and use that half.
    const bool issue = rights.HasPermission(QStringLiteral("_ICCARD_ISSUE"));
    for (QAction* a : {actIssueCard, actCardList, actCardPassword})
        a->setEnabled(issue);
    const bool save = rights.HasPermission(QStringLiteral("_ICCARD_SAVE"));
    for (QAction* a : {actTopUp, actCardBills})
        a->setEnabled(save);
}

QString TfmMemberMasterList::FocusedMemberID() const
{
    return VarToString(
        qmDetailList->ListView()->GetSelectedRecordItemValue(QStringLiteral("MemberID")));
}

// Writes memberID in either case and returns whether it holds a key. Callers may use the key only
// after true; after false the user has already seen the message and the handler just ends.
bool TfmMemberMasterList::focusedMember(const QString& noMemberMessage, QString& memberID)
{
    memberID = FocusedMemberID();
    if (memberID.isEmpty())
        TqmWindows::GetWindows().ShowMessage(noMemberMessage, this);
    return !memberID.isEmpty();
}

void TfmMemberMasterList::issueCard()
{
    QString memberID;
    if (!focusedMember(QStringLiteral("请选择一个需要发卡的会员！"), memberID))
        return;
    // A new card is issued from here only to a member without one. For the others the question
    // offers the card list instead, and Cancel leaves everything as it is.
    if (!TICCardService::IsHadICCard(memberID)) {
        TfmICCardIssue::IssueNewICCard(memberID);
        return;
    }
    if (TqmWindows::GetWindows().ShowQuestion(
            QStringLiteral("该会员已经发放了充值卡，是否要进入充值卡管理窗口？"),
            QMessageBox::Ok | QMessageBox::Cancel, this) == QMessageBox::Ok)
        TfmICCardIssueList::LoadList(memberID);
}

void TfmMemberMasterList::cardList()
{
    QString memberID;
    if (focusedMember(QStringLiteral("请选择一个会员！"), memberID))
        TfmICCardIssueList::LoadList(memberID);
}

void TfmMemberMasterList::cardPassword()
{
    QString memberID;
    if (!focusedMember(QStringLiteral("请选择一个需要修改密码的会员！"), memberID))
        return;
    // The password window works on a card, not on a member, so the member's key is first exchanged
    // for the card's. An empty result means there is no card and therefore no password to change.
    const QString cardID = TICCardService::GetICCardIDByMemberID(memberID);
    if (cardID.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("该会员没有发放充值卡，无密码可修改"),
                                             this);
        return;
    }
    TfmICCardPassword::LoadForm(cardID);
}

// Calls FocusedMemberID() directly instead of focusedMember(), so having no member in focus
// neither shows a message nor stops the top-up.
void TfmMemberMasterList::topUp()
{
    // The top-up reads a card; the focused member only proposes its own.
    TfmICCardSave::TopUpMember(FocusedMemberID());
}

void TfmMemberMasterList::cardBills()
{
    QString memberID;
    if (focusedMember(kAnyMember, memberID))
        TfmICCardBillList::LoadList(memberID);
}

void TfmMemberMasterList::exchange()
{
    QString memberID;
    // The exchange window opens only with a member in focus, and the list is read again only when
    // points were really exchanged; after a cancel it is left alone.
    if (focusedMember(QStringLiteral("请选择一个需要兑换积分的会员！"), memberID) &&
        TfmMemberCountExchage::LoadExchange(memberID))
        qmDetailList->ListView()->Refresh();
}

void TfmMemberMasterList::countList()
{
    QString memberID;
    if (focusedMember(kAnyMember, memberID))
        TfmMemberCountList::LoadList(memberID);
}

// Needs no focused member, because the adjustment works on a whole rank chosen in its own window.
void TfmMemberMasterList::adjustCount()
{
    if (TfmMemberCountAdjustBat::Load())
        qmDetailList->ListView()->Refresh();
}
