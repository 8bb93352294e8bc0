#pragma once
// Members' cards and card bills.
//
// A member may hold cards: stored-value cards, on a physical IC card ("H") or
// without one ("V"), and discount cards ("D"). Top-ups ("ICCARD_SAVE") put
// money on the member's cards and card payments of dining bills
// ("ICCARD_BILL") take it off; the member's balance is the first less the
// second over all of the member's cards, and Member.BalanceAmount keeps it
// for display and for writing onto a physical card, rewritten by every
// card-bill save from the bills themselves.
//
// A card-bill save reads the member row under its write lock inside the
// saving transaction, so two stations charging one member at once are served
// one after the other, and a payment that would take the balance below zero
// is refused there (TICCardBalanceException), before anything is kept.
//
// Card codes: a member's cards are numbered with the member's code followed
// by ".01", ".02", ...; a void card gets a new code (its code followed by
// "$F01", "$F02", ...) so that its number can be issued again. Codes are
// drawn under one lock of the book's cards, held until the transaction ends.
//
// Card passwords are kept as salted hashes (TqmPasswordHash), never as
// typed: SaveICCard and ChangePassword hash what they are given, and only
// CheckPassword compares.
//
// The saves join a caller's transaction and end only one they began
// themselves; an error rolls back only such a transaction and is passed on
// unchanged.
#include "qmCurrency.h"
#include "qmDataSet.h"
#include "qmException.h"

#include <QList>
#include <QString>

// The money taken for top-ups in one pay method.
struct TIncomePayMethod {
    QString Name; // the pay method's name
    TqmCurrency Amount;
};

// A card payment beyond the member's balance; its message is shown as it is.
class TICCardBalanceException : public TqmException {
public:
    using TqmException::TqmException;
};

class TICCardService {
public:
    // ICCard.ICCardType
    static inline const QString PhysicalCard = QStringLiteral("H");
    static inline const QString VirtualCard = QStringLiteral("V");
    static inline const QString DiscountCard = QStringLiteral("D");
    // ICCardBill.EntryTypeID
    static inline const QString SaveEntry = QStringLiteral("ICCARD_SAVE");
    static inline const QString BillEntry = QStringLiteral("ICCARD_BILL");
    // CheckICCardValidate
    static constexpr int CardUsable = 0;
    static constexpr int CardVoid = 1;
    static constexpr int CardExpired = 2; // or unknown

    // ---- cards (each dataset new and the caller's)

    // The card row, editable; empty for an unknown ID.
    static TqmDataSetPtr GetICCardByID(const QString& icCardID);
    // The cards with that code (letter case aside) with MemberCode and
    // MemberName, the live card first.
    static TqmDataSetPtr GetICCardByCode(const QString& code);
    // The card with the member's ConsumeCount, MemberCode, MemberName,
    // BalanceAmount, RankID, RankName and the rank's Discount.
    static TqmDataSetPtr GetICCardViewByID(const QString& icCardID);
    // The member's usable card: not void and, when it expires, valid today;
    // the newest of them. Empty when none.
    static QString GetICCardIDByMemberID(const QString& memberID);
    // The card's MemberID, Code, ICCardType; empty for an unknown card.
    static QString GetMemberIDByICCardID(const QString& icCardID);
    static QString GetICCardCodeByID(const QString& icCardID);
    static QString GetICCardType(const QString& icCardID);
    // Whether the member has a card, live or void.
    static bool IsHadICCard(const QString& memberID);
    // The member's cards, oldest first: ICCardID, Code, ICCardType,
    // IssueDate, IsPassword, IsValidateControl, Validate, IsVoid, Notes.
    static TqmDataSetPtr GetMemberICCards(const QString& memberID);

    // The member's next card code: the member's code followed by ".01" for
    // the first card, else the code after the member's highest (".09" is
    // followed by ".10"); codes of void cards ("$F") do not count. Inside the
    // saving transaction the code stays the caller's until it ends; called
    // alone it is a proposal.
    static QString NewCardCode(const QString& memberID);
    // Empty when no card but notCode's has the code (letter case aside, void
    // cards included); else "会员：" + the owner's member code + "-" + name.
    static QString CheckICCodeUnique(const QString& code, const QString& notCode);
    // CardUsable; CardVoid; CardExpired when its last valid day (Validate)
    // has passed by the program's date, or for an unknown card.
    static int CheckICCardValidate(const QString& icCardID);
    // A card with a password accepts exactly it (letter case counts); a card
    // without one accepts only the empty text; an unknown card nothing. A
    // password still stored as typed (a book from before the hashes) is
    // compared as such and, once it matched, stored as a hash.
    static bool CheckPassword(const QString& icCardID, const QString& pass);
    // Sets the card's password (hashed) and IsPassword; an empty text
    // removes it. True.
    static bool ChangePassword(const QString& icCardID, const QString& newPass);

    // Writes the card rows: a row without an ICCardID gets one; a password
    // given as typed is stored as its hash. True, or the error.
    static bool SaveICCard(TqmDataSet& icCardDs);
    // Marks the card void and, unless its code already holds "$F" or is
    // longer than 20 characters, gives it the next free code of its code
    // followed by "$F01", "$F02", ..., so the number can be issued again.
    // False, changing nothing, for an unknown card; an error is passed on.
    static bool VoidICCard(const QString& voidICCardID);
    // Voids every live card of the member but notVoidICCardID, so a member
    // keeps one live card. True, or the error.
    static bool VoidMemberICCard(const QString& notVoidICCardID, const QString& memberID);

    // ---- balances

    // The balance from the member's card bills; 0 when there are none.
    static TqmCurrency GetMemberBalanceAmount(const QString& memberID);
    // The balance of the card's member; 0 for an unknown card.
    static TqmCurrency GetMemberBalanceAmountByCardID(const QString& icCardID);
    // Member.BalanceAmount as stored; 0 for an unknown member.
    static TqmCurrency GetMemberBalanceAmountDirect(const QString& memberID);

    // ---- card bills

    // The card bill, editable; for an empty or unknown ID an empty set with
    // the card-bill columns, to append a new bill to.
    static TqmDataSetPtr GetICCardBillByID(const QString& icBillID);
    // The card bill with MemberCode, MemberName, BalanceAmount, ICCardCode,
    // PayMethodName (of IncomePayMethodID) and RankName, for the printed
    // top-up slip.
    static TqmDataSetPtr GetICCardBillViewByID(const QString& icBillID);
    // Every card bill of the member in the order taken, for the member's
    // card statement: ICBillID, DocDate, Amount signed (a top-up adds, a card
    // payment takes off), IncomeAmount, Notes, ICCardCode, ICCardType,
    // PayMethodName, BillKind (the top-up's "ICCARD_SAVE", else the dining
    // bill's EntryTypeID) and DocNo (the top-up's own, else the dining
    // bill's).
    static TqmDataSetPtr GetMemberICCardBills(const QString& memberID);
    // Writes the card bills in one transaction, joining the caller's (the
    // checkout books its card payment inside its own): a new bill gets an
    // ICBillID, the station's current shift (TqmAppEnv::WorkShiftID, when it
    // has one), DocDate now when it has none, and its card's MemberID when
    // it names none. Then each member's Member.BalanceAmount is rewritten
    // from the card bills. A card payment ("ICCARD_BILL") that would leave
    // the balance below zero refuses the whole save with
    // TICCardBalanceException; a bill of no member with TqmException. Inside
    // a caller's transaction the caller rolls back on either, as on every
    // error. True, or the error.
    static bool SaveICCardBill(TqmDataSet& icCardBillDs);

    // ---- the top-ups of a shift (hand-over figures); 0 or no rows when none

    // IncomeAmount (money taken) of the shift's top-ups.
    static TqmCurrency GetICSaveIncomeAmountShift(const QString& shiftID);
    // The same taken in one pay method (the cash the drawer holds).
    static TqmCurrency GetICSaveIncomeAmountShift(const QString& shiftID,
                                                  const QString& payMethodID);
    // Amount (value put on the cards) of the same top-ups.
    static TqmCurrency GetICSaveAmountShift(const QString& shiftID);
    // The money taken per pay method (its name), by name.
    static QList<TIncomePayMethod> GetICSaveIncomePayMethodAmountShift(const QString& shiftID);
};
