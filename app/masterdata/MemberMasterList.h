#pragma once
// TfmMemberMasterList: the member hub: member ranks on the left, their
// members on the right, and the menus that lead to everything a member has:
// points (adjust, redeem, history), stored-value cards (issue, the card
// list, password, top-up, statement) and the member settings. Each menu is
// open only to the users with its right.
#include "MasterList.h"

class QMenu;

class TfmMemberMasterList : public TfmMasterList {
    Q_OBJECT
public:
    explicit TfmMemberMasterList(QWidget* parent = nullptr);

    // The focused member's key; empty when none.
    QString FocusedMemberID() const;

    QPushButton* btnExport;
    QPushButton* btnCount;
    QPushButton* btnCard;
    QPushButton* btnSetting;
    QMenu* mnuCount;
    QMenu* mnuCard;
    QAction* actAdjustCount;
    QAction* actExchange;
    QAction* actCountList;
    QAction* actIssueCard;
    QAction* actCardList;
    QAction* actCardPassword;
    QAction* actTopUp;
    QAction* actCardBills;

protected:
    void InitListConfig() override;
    void GetDetailFilter(const QString& command, const QString& masterID, QString& filter,
                         TqmParameters& params) override;
    void showEvent(QShowEvent* event) override;

private:
    // The focused member, or the message when there is none.
    bool focusedMember(const QString& noMemberMessage, QString& memberID);
    void issueCard();
    void cardList();
    void cardPassword();
    void topUp();
    void cardBills();
    void exchange();
    void countList();
    void adjustCount();
    void applyPermissions();
};
