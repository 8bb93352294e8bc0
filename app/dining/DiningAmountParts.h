#pragma once
// What the money windows of the front desk (checkout, its dialogs, quick
// service) are built of alike: read-only amount boxes, the number keypad
// whose "_NUM_10", "_NUM_50" and "_NUM_100" keys add to the amount typed,
// and the member box with its columns.
#include "DiningBillCalc.h"
#include "qmCurrency.h"
#include "qmDataSet.h"

#include <QList>
#include <QString>

enum class TqmPosPrinterType;
class QLineEdit;
class QWidget;
class TqmLookupComboBox;
class TqmTouchKeyboard2;

// A read-only amount, right-aligned, at least height pixels high; the
// finger never lands in it.
QLineEdit* AmountBox(const QString& name, QWidget* parent, int height = 40);
// The keypad of layout "Number" typing into edit.
TqmTouchKeyboard2* AmountKeypad(const QString& name, QLineEdit* edit, QWidget* parent);
// The member box's list: 会员, 等级 and 手机, typing searching the hidden
// pinyin column; keyed by MemberID.
void SetMemberListColumns(TqmLookupComboBox* box);

// A member's card as the money windows take it: the kind and code of the
// card row (kind "N" without a card; both left empty when the row is gone)
// and the member's balance.

// The pay methods as counting the tenders needs them, in their order.
TPayMethodKinds ReadPayMethodKinds();
// Before a checkout that pays with vouchers counting for less than their
// face value (the rest of the face gives no change): the cashier is asked
// over parent; true when there are none, or the cashier confirmed.
bool AskShortVouchers(const QString& billStatus, bool isMutilpay,
                      const QList<TDiningPayLine>& payLines, const TPayMethodKinds& kinds,
                      QWidget* parent);

// Before a checkout that gives the largest note or more as change
// (DiningBillCalc::LargeChangeQuestion): true when there is no such change,
// or the cashier confirmed.
bool AskLargeChange(const QString& billStatus, const TqmCurrency& coins, QWidget* parent);

// The pay lines a checkout hands the service, as the book's rows: the
// change comes off the cash line, other lines of nothing go (built anew at
// every attempt, so a retry starts from what the cashier chose).
TqmDataSetPtr CheckoutPayLineRows(const QList<TDiningPayLine>& payLines, const TqmCurrency& coins);
// After a checkout paid by a stored-value card on the RF reader: the
// member's new balance goes onto the card; a reader error is told over
// parent (the bill stays saved).
void WriteBalanceToCard(const QString& memberID, QWidget* parent);
// The bill's receipt of the type through the print program; what did not
// reach it is told over parent.
void PrintBillReceipt(const QString& billID, TqmPosPrinterType type, QWidget* parent);

// "读卡": the card read dialog of the members' part (by class name); when
// the card holds another balance than the book, the cashier is asked
// whether to go on. The card's ID, or empty when none is to be taken
// (readCaption names the command when the dialog is not there).
QString ReadCardChecked(QWidget* parent, const QString& readCaption);
// The question when the card's own balance differs from the book's.
QString CardBalanceQuestion(const TqmCurrency& onCard, const TqmCurrency& booked);
// The card's password check before a card pays (the members' part's dialog,
// by class name): true only when the check ran and passed. A check that
// cannot run (the dialog not there, the book not answering) refuses the
// payment with the reason, never lets it through.
bool CheckCardPasswordBeforePaying(const QString& cardID, QWidget* parent);
// The start of the message of a check that cannot run.
QString CardPasswordNotCheckedText();
// Before a stored-value card on the RF reader pays: the member's own card
// must lie on the reader. Empty when it does; else why the checkout is
// refused (another card, no card read, or a station that cannot read its
// card key).
QString InsertedCardRefusal(const QString& cardCode);

struct TMemberCardInfo {
    QString Kind;
    QString Code;
    TqmCurrency Balance;
};
TMemberCardInfo ReadMemberCard(const QString& memberID, const QString& cardID);
// The member tip: "code-name,kind <余额:x>" and the discount, rank and
// points; rankBeforeDiscount puts the rank first (the checkout's order).
QString MemberTipText(const TqmDataSet& member, const QString& cardKind, TqmCurrency balance,
                      bool rankBeforeDiscount);
