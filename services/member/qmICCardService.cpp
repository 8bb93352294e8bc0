/*
 * Keeps members' cards, their codes and passwords, and the card bills that make up a member's
 * balance, all through SQL on the shared session. Card codes are drawn and released under one
 * named lock, which NewCardCode and VoidICCard both take before they look at existing codes. A
 * balance is a sum over the bill rows; SaveICCardBill writes the bills, sums them again and copies
 * the result into the member row. The steps that write several rows run inside TqmInTransaction,
 * so they nest: voiding a member's cards calls the single-card void within one transaction. The
 * shift figures at the end are sums over the same bill table.
 */
#include "qmICCardService.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmMemberService.h"
#include "qmPasswordHash.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QHash>

namespace {

const QString kICCard = QStringLiteral("ICCard");
const QString kICCardID = QStringLiteral("ICCardID");
const QString kICCardBill = QStringLiteral("ICCardBill");
const QString kICBillID = QStringLiteral("ICBillID");
const QString kMemberID = QStringLiteral("MemberID");
const QString kCode = QStringLiteral("Code");
const QString kPassword = QStringLiteral("Password");
const QString kShiftID = QStringLiteral("ShiftID");

// Codes of cards are drawn one station at a time.
const QString kCardCodeLock = QStringLiteral("ICCard.Code");
// The marker of a void card's code.
const QString kVoidMark = QStringLiteral("$F");
// Longer codes keep their code when voided.
constexpr int kMaxVoidableCodeLength = 20;

// The parameter name must match the :ICCardID placeholder in the SQL it is used with; callers
// chain further Add calls for the other placeholders.
TqmParameters cardParam(const QString& icCardID)
{
    return TqmParameters().Add(kICCardID, icCardID);
}

TqmParameters memberParam(const QString& memberID)
{
    return TqmParameters().Add(kMemberID, memberID);
}

// The field becomes part of the SQL text, as a column name cannot be a bound parameter, so pass a
// column name fixed in the code. An unknown card and a null column both come back as an empty
// text.
QString cardText(const QString& field, const QString& icCardID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT C.%1 FROM ICCard C WHERE C.ICCardID = :ICCardID").arg(field),
        cardParam(icCardID)));
}

// The highest of the codes the condition selects: the longest, then the
// greatest, so ".10" comes after ".09".
QString highestCode(TqmSession& s, const QString& condition, const TqmParameters& params)
{
    // The condition is joined into the SQL as it stands, so values belong in params under their
    // placeholders. Ordering by length first also keeps ".100" above ".99", which a plain text
    // order would reverse. Callers take an empty result to mean that no code matched.
    return VarToString(
        s.ExecQueryScale(QStringLiteral("SELECT C.Code FROM ICCard C WHERE ") + condition +
                             QStringLiteral(" ORDER BY LENGTH(C.Code) DESC, C.Code DESC LIMIT 1"),
                         params));
}

// A LIKE pattern of the texts that begin with prefix, taken literally.
QString likeStartsWith(const QString& prefix)
{
    QString pattern = SqlLikeContains(prefix);
    return pattern.mid(1); // drop the leading "%"
}

// The balance of a member in the book, over the bills written so far.
TqmCurrency balanceOf(TqmSession& s, const QString& memberID)
{
    // Counts Amount, the value put on the card, not IncomeAmount, the money taken. Top-ups of 100
    // and 50 and a card payment of 30 give 100 + 50 - 30 = 120. The sum goes by MemberID, so bills
    // of cards voided since still count. Other entry types add nothing.
    return VarToCurrency(s.ExecQueryScale(
        QStringLiteral("SELECT SUM(CASE WHEN B.EntryTypeID = 'ICCARD_SAVE' THEN B.Amount"
                       " WHEN B.EntryTypeID = 'ICCARD_BILL' THEN -B.Amount ELSE 0 END)"
                       " FROM ICCardBill B WHERE B.MemberID = :MemberID"),
        memberParam(memberID)));
}

// The column is placed in the SQL text, so it has to be a fixed column name. An empty payMethodID
// leaves the pay method condition out, and the sum then covers all pay methods instead of none.
TqmCurrency shiftSaveSum(const QString& column, const QString& shiftID,
                         const QString& payMethodID = QString())
{
    TqmParameters p = TqmParameters().Add(kShiftID, shiftID);
    QString sql = QStringLiteral("SELECT SUM(B.%1) FROM ICCardBill B"
                                 " WHERE B.ShiftID = :ShiftID AND B.EntryTypeID = 'ICCARD_SAVE'")
                      .arg(column);
    if (!payMethodID.isEmpty()) {
        sql += QStringLiteral(" AND B.IncomePayMethodID = :PayMethodID");
        p.Add(QStringLiteral("PayMethodID"), payMethodID);
    }
    return VarToCurrency(session().ExecQueryScale(sql, p));
}

// Compared in a time that does not tell how much of the text matched.
bool sameText(const QString& a, const QString& b)
{
    // Comparing the UTF-8 bytes makes the match exact, letter case included.
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    // Differing bits of each byte pair are gathered here and looked at once after the loop.
    // Leaving the loop at the first difference would make the running time depend on where the
    // texts part.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

} // namespace

// ---- cards

TqmDataSetPtr TICCardService::GetICCardByID(const QString& icCardID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT C.* FROM ICCard C WHERE C.ICCardID = :ICCardID"),
        cardParam(icCardID));
}

TqmDataSetPtr TICCardService::GetICCardByCode(const QString& code)
{
    // More than one card can carry a code, because a code too long to be renamed stays on its void
    // card. The order by IsVoid lets a caller that reads the first row get the live one. The LEFT
    // JOIN keeps a card that has no member.
    return session().ExecQuery(
        QStringLiteral("SELECT C.*, M.Code AS MemberCode, M.Name AS MemberName"
                       " FROM ICCard C LEFT JOIN Member M ON (M.MemberID = C.MemberID)"
                       " WHERE C.Code = :Code ORDER BY C.IsVoid ASC"),
        TqmParameters().Add(kCode, code));
}

TqmDataSetPtr TICCardService::GetICCardViewByID(const QString& icCardID)
{
    // Both joins are LEFT JOINs, so a card without a member, or a member without a rank, still
    // yields its row with those columns null.
    return session().ExecQuery(
        QStringLiteral("SELECT C.*, M.ConsumeCount, M.Code AS MemberCode, M.Name AS MemberName,"
                       " M.BalanceAmount, M.RankID, R.Name AS RankName, R.Discount"
                       " FROM ICCard C LEFT JOIN Member M ON (M.MemberID = C.MemberID)"
                       " LEFT JOIN MemberRank R ON (R.RankID = M.RankID)"
                       " WHERE C.ICCardID = :ICCardID"),
        cardParam(icCardID));
}

QString TICCardService::GetICCardIDByMemberID(const QString& memberID)
{
    // IDs are texts, so the longer one is taken as the later: "10" comes before "9" here, which a
    // plain text order would reverse. The card type is not looked at, so a discount card can be
    // the one returned. Where expiry is controlled, a null Validate fails the comparison and the
    // card is passed over.
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT C.ICCardID FROM ICCard C WHERE C.MemberID = :MemberID"
                       " AND C.IsVoid = 0"
                       " AND (C.IsValidateControl = 0 OR C.Validate >= :Today)"
                       " ORDER BY LENGTH(C.ICCardID) DESC, C.ICCardID DESC LIMIT 1"),
        memberParam(memberID).Add(QStringLiteral("Today"), TqmClock::Today())));
}

QString TICCardService::GetMemberIDByICCardID(const QString& icCardID)
{
    return cardText(kMemberID, icCardID);
}

QString TICCardService::GetICCardCodeByID(const QString& icCardID)
{
    return cardText(kCode, icCardID);
}

QString TICCardService::GetICCardType(const QString& icCardID)
{
    return cardText(QStringLiteral("ICCardType"), icCardID);
}

bool TICCardService::IsHadICCard(const QString& memberID)
{
    // The query selects a constant, so the value is valid exactly when a row was found, whatever
    // the card's columns hold.
    return session()
        .ExecQueryScale(QStringLiteral("SELECT 1 FROM ICCard C WHERE C.MemberID = :MemberID"
                                       " LIMIT 1"),
                        memberParam(memberID))
        .isValid();
}

TqmDataSetPtr TICCardService::GetMemberICCards(const QString& memberID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT C.ICCardID, C.Code, C.ICCardType, C.IssueDate, C.IsPassword,"
                       " C.IsValidateControl, C.Validate, C.IsVoid, C.Notes"
                       " FROM ICCard C WHERE C.MemberID = :MemberID"
                       " ORDER BY C.IssueDate, LENGTH(C.ICCardID), C.ICCardID"),
        memberParam(memberID), true);
}

QString TICCardService::NewCardCode(const QString& memberID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Taken before the highest code is read. If the read came first, two stations could see
        // the same highest code and both draw its successor.
        s.LockForWrite(kCardCodeLock);
        // A void card's code ("M001.01$F01") is no number of the member's
        // series: the next card continues the live numbers.
        const QString highest = highestCode(
            s, QStringLiteral("C.MemberID = :MemberID AND C.Code NOT LIKE :Void ESCAPE '\\'"),
            memberParam(memberID).Add(QStringLiteral("Void"), SqlLikeContains(kVoidMark)));
        // Also reached when the member's cards are all void and renamed: with only "M001.01$F01"
        // left, the series starts again at "M001.01".
        if (highest.isEmpty())
            return TMemberService::GetMemberCodeByID(memberID) + QStringLiteral(".01");
        // With "M001.01" voided and "M001.02" live, the next code is "M001.03"; the gap is not
        // filled. With "M001.02" voided and "M001.01" live, "M001.02" is drawn again. The filter
        // goes by the code and not by IsVoid, so a void card that kept its long code still counts.
        return GetStringNextCode(highest);
    });
}

// The exclusion goes by code, not by card ID: when code equals notCode nothing can match, so a
// card being edited may keep its own code. The LEFT JOIN still finds a card without a member, and
// the fixed prefix keeps the answer from being empty in that case.
QString TICCardService::CheckICCodeUnique(const QString& code, const QString& notCode)
{
    const TqmDataSetPtr owner = session().ExecQuery(
        QStringLiteral("SELECT I.Code, M.Code AS MemberCode, M.Name FROM ICCard I"
                       " LEFT JOIN Member M ON (I.MemberID = M.MemberID)"
                       " WHERE I.Code = :Code AND I.Code <> :NotCode LIMIT 1"),
        TqmParameters().Add(kCode, code).Add(QStringLiteral("NotCode"), notCode), true);
    if (owner->IsEmpty())
        return QString();
    return QStringLiteral("会员：") + owner->AsString(QStringLiteral("MemberCode")) +
           QStringLiteral("-") + owner->AsString(QStringLiteral("Name"));
}

int TICCardService::CheckICCardValidate(const QString& icCardID)
{
    const TqmDataSetPtr card = session().ExecQuery(
        QStringLiteral("SELECT C.IsVoid, C.IsValidateControl, C.Validate FROM ICCard C"
                       " WHERE C.ICCardID = :ICCardID"),
        cardParam(icCardID), true);
    // The checks run in a fixed order, so a card that is both void and past its date reports
    // CardVoid, not CardExpired.
    if (card->IsEmpty())
        return CardExpired;
    if (card->AsBoolean(QStringLiteral("IsVoid")))
        return CardVoid;
    // Only the date part counts and the comparison is strict: a card whose Validate is today
    // passes and fails from tomorrow on. GetICCardIDByMemberID applies the same rule in SQL, so
    // change the two together.
    if (card->AsBoolean(QStringLiteral("IsValidateControl")) &&
        TqmClock::Today() > card->AsDateTime(QStringLiteral("Validate")).date())
        return CardExpired;
    return CardUsable;
}

bool TICCardService::CheckPassword(const QString& icCardID, const QString& pass)
{
    const TqmDataSetPtr card =
        session().ExecQuery(QStringLiteral("SELECT C.Password, C.IsPassword FROM ICCard C"
                                           " WHERE C.ICCardID = :ICCardID"),
                            cardParam(icCardID), true);
    if (card->IsEmpty())
        return false;
    // The flag decides before the stored text is looked at, so a password left in the row has no
    // effect while IsPassword is off.
    if (!card->AsBoolean(QStringLiteral("IsPassword")))
        return pass.isEmpty();
    const QString stored = card->AsString(kPassword);
    // This test comes before the plain comparison, so a stored hash typed in as the password is
    // verified like any other entry and does not match merely by being equal text.
    if (TqmPasswordHash::IsHash(stored))
        return TqmPasswordHash::Verify(pass, stored);
    // A password flag without a password: the empty entry opens it, as ever.
    if (stored.isEmpty())
        return pass.isEmpty();
    // Stored as typed by an older book: compared as such, then hashed.
    if (!sameText(pass, stored))
        return false;
    // The entry is not empty here, since it equals a stored text that is not empty. ChangePassword
    // therefore replaces the text by its hash and leaves the card flagged as having a password.
    ChangePassword(icCardID, pass);
    return true;
}

bool TICCardService::ChangePassword(const QString& icCardID, const QString& newPass)
{
    // Password and flag change in one statement, so CheckPassword cannot meet a new password with
    // the old flag.
    session().Execute(
        QStringLiteral("UPDATE ICCard SET Password = :Password,"
                       " IsPassword = :IsPassword WHERE ICCardID = :ICCardID"),
        cardParam(icCardID)
            .Add(kPassword, newPass.isEmpty() ? QString() : TqmPasswordHash::Make(newPass))
            .Add(QStringLiteral("IsPassword"), newPass.isEmpty() ? 0 : 1));
    return true;
}

bool TICCardService::SaveICCard(TqmDataSet& icCardDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Ends an edit still open on the current row, so that the loop and the batch see its
        // values.
        icCardDs.Post();
        const int idField = icCardDs.FieldIndex(kICCardID);
        // FindField gives a negative index when the set has no Password column; such rows are
        // saved with the stored password left alone.
        const int passField = icCardDs.FindField(kPassword);
        // Walks the rows by index, so the set's current row is not moved.
        for (int row = 0; row < icCardDs.RecordCount(); ++row) {
            // The ID is filled in before the batch, which uses it as the key.
            if (VarToString(icCardDs.ValueAt(row, idField)).isEmpty())
                icCardDs.SetValueAt(row, idField, s.GetEntityNextID(kICCard));
            if (passField < 0)
                continue;
            const QString pass = VarToString(icCardDs.ValueAt(row, passField));
            // A row loaded for editing brings its stored hash back. Hashing that again would leave
            // a password that the member's entry no longer matches. An empty password stays empty,
            // and IsPassword is saved as the caller set it.
            if (!pass.isEmpty() && !TqmPasswordHash::IsHash(pass))
                icCardDs.SetValueAt(row, passField, TqmPasswordHash::Make(pass));
        }
        icCardDs.UpdateBatch(s, kICCard, {kICCardID});
        return true;
    });
}

bool TICCardService::VoidICCard(const QString& voidICCardID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // The same lock as in NewCardCode, so no code is drawn while one is being given up, and
        // two voids cannot pick the same "$F" number.
        s.LockForWrite(kCardCodeLock);
        const TqmDataSetPtr card =
            s.ExecQuery(QStringLiteral("SELECT C.Code FROM ICCard C WHERE C.ICCardID = :ICCardID") +
                            s.Dialect().RowLockSuffix(),
                        cardParam(voidICCardID), true);
        if (card->IsEmpty())
            return false;
        const QString code = card->AsString(kCode);
        QString newCode = code;
        // A code that already holds the mark is kept, so voiding a card twice does not rename it
        // again. The longest code renamed has 20 characters and becomes 24 with a two-digit
        // number.
        if (code.size() <= kMaxVoidableCodeLength && !code.contains(kVoidMark)) {
            // "M001.01" becomes "M001.01$F01". If the number is issued again and that card voided
            // too, the highest match is "M001.01$F01" and the new code ends in "$F02". The mark is
            // part of the prefix, so void codes of "M001.011" do not match.
            const QString highest =
                highestCode(s,
                            QStringLiteral("C.Code ") + s.Dialect().CaseInsensitiveLike() +
                                QStringLiteral(" :Prefix ESCAPE '\\'"),
                            TqmParameters().Add(QStringLiteral("Prefix"),
                                                likeStartsWith(code + kVoidMark) + '%'));
            newCode = highest.isEmpty() ? code + kVoidMark + QStringLiteral("01")
                                        : GetStringNextCode(highest);
        }
        s.Execute(QStringLiteral("UPDATE ICCard SET Code = :Code, IsVoid = 1"
                                 " WHERE ICCardID = :ICCardID"),
                  cardParam(voidICCardID).Add(kCode, newCode));
        return true;
    });
}

bool TICCardService::VoidMemberICCard(const QString& notVoidICCardID, const QString& memberID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // The cards are listed before the first is voided. Each VoidICCard joins this transaction,
        // so an error on one card undoes the earlier ones when the transaction is rolled back.
        const TqmDataSetPtr cards = s.ExecQuery(
            QStringLiteral("SELECT C.ICCardID FROM ICCard C WHERE C.ICCardID <> :NotVoid"
                           " AND C.MemberID = :MemberID AND C.IsVoid = 0"),
            memberParam(memberID).Add(QStringLiteral("NotVoid"), notVoidICCardID), true);
        for (cards->First(); !cards->Eof(); cards->Next())
            VoidICCard(cards->AsString(kICCardID));
        return true;
    });
}

// ---- balances

TqmCurrency TICCardService::GetMemberBalanceAmount(const QString& memberID)
{
    return balanceOf(session(), memberID);
}

TqmCurrency TICCardService::GetMemberBalanceAmountByCardID(const QString& icCardID)
{
    const QString memberID = GetMemberIDByICCardID(icCardID);
    // A card that names no member also gives zero, without a query on the bills.
    return memberID.isEmpty() ? TqmCurrency() : GetMemberBalanceAmount(memberID);
}

TqmCurrency TICCardService::GetMemberBalanceAmountDirect(const QString& memberID)
{
    // Reads the copy that SaveICCardBill wrote last. Use GetMemberBalanceAmount where the figure
    // has to follow from the bills.
    return VarToCurrency(session().ExecQueryScale(
        QStringLiteral("SELECT M.BalanceAmount FROM Member M WHERE M.MemberID = :MemberID"),
        memberParam(memberID)));
}

// ---- card bills

TqmDataSetPtr TICCardService::GetICCardBillByID(const QString& icBillID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT B.* FROM ICCardBill B WHERE B.ICBillID = :ICBillID"),
        TqmParameters().Add(kICBillID, icBillID));
}

TqmDataSetPtr TICCardService::GetICCardBillViewByID(const QString& icBillID)
{
    // Member balance, rank and card code are read as they stand now, not as they were when the
    // bill was taken: a slip printed again later shows the present balance, and a card voided
    // since shows its "$F" code.
    return session().ExecQuery(
        QStringLiteral("SELECT B.*, M.Code AS MemberCode, M.Name AS MemberName,"
                       " M.BalanceAmount, C.Code AS ICCardCode, PM.Name AS PayMethodName,"
                       " R.Name AS RankName"
                       " FROM ICCardBill B"
                       " LEFT JOIN Member M ON (M.MemberID = B.MemberID)"
                       " LEFT JOIN ICCard C ON (C.ICCardID = B.ICCardID)"
                       " LEFT JOIN PayMethod PM ON (PM.PayMethodID = B.IncomePayMethodID)"
                       " LEFT JOIN MemberRank R ON (R.RankID = M.RankID)"
                       " WHERE B.ICBillID = :ICBillID"),
        TqmParameters().Add(kICBillID, icBillID), true);
}

TqmDataSetPtr TICCardService::GetMemberICCardBills(const QString& memberID)
{
    // A payment of 30 is listed as -30, so with the two entry types the rows add up to the
    // member's balance. Another type would count as plus here but as zero in balanceOf, so a new
    // one needs its sign set in both. A card payment whose dining bill is not found gets an empty
    // BillKind and DocNo.
    return session().ExecQuery(
        QStringLiteral(
            "SELECT B.ICBillID, B.DocDate,"
            " CASE WHEN B.EntryTypeID = 'ICCARD_BILL' THEN -B.Amount ELSE B.Amount END AS Amount,"
            " B.IncomeAmount, B.Notes, COALESCE(C.Code, '') AS ICCardCode,"
            " COALESCE(C.ICCardType, '') AS ICCardType,"
            " COALESCE(PM.Name, '') AS PayMethodName,"
            " CASE WHEN B.EntryTypeID = 'ICCARD_SAVE' THEN B.EntryTypeID"
            " ELSE COALESCE(D.EntryTypeID, '') END AS BillKind,"
            " CASE WHEN B.EntryTypeID = 'ICCARD_SAVE' THEN B.DocNo"
            " ELSE COALESCE(D.DocNo, '') END AS DocNo"
            " FROM ICCardBill B"
            " LEFT JOIN ICCard C ON (C.ICCardID = B.ICCardID)"
            " LEFT JOIN DiningBill D ON (D.BillID = B.BillID)"
            " LEFT JOIN PayMethod PM ON (PM.PayMethodID = B.IncomePayMethodID)"
            " WHERE B.MemberID = :MemberID ORDER BY B.DocDate, B.ICBillID"),
        memberParam(memberID), true);
}

bool TICCardService::SaveICCardBill(TqmDataSet& icCardBillDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        icCardBillDs.Post();
        const QString shiftID = TqmAppEnv::getAppEnv()->WorkShiftID;
        QStringList members;
        QHash<QString, TqmCurrency> charged; // the payments of this save per member
        for (icCardBillDs.First(); !icCardBillDs.Eof(); icCardBillDs.Next()) {
            const bool isNew = icCardBillDs.RowState() == TqmRowState::Inserted;
            if (icCardBillDs.AsString(kICBillID).isEmpty())
                icCardBillDs.SetValue(kICBillID, s.GetEntityNextID(kICCardBill));
            // A bill belongs to the shift it was taken in, never one handed
            // over already; a later edit leaves it there.
            if (isNew && !shiftID.isEmpty() && icCardBillDs.AsString(kShiftID) != shiftID) {
                TDiningService::RefuseClosedShift(shiftID);
                icCardBillDs.SetValue(kShiftID, shiftID);
            }
            if (isNew && icCardBillDs.IsNull(QStringLiteral("DocDate")))
                icCardBillDs.SetValue(QStringLiteral("DocDate"), TqmClock::Now());
            // An unknown card yields an empty ID here too, which the check below turns into an
            // exception before anything is written.
            if (icCardBillDs.AsString(kMemberID).isEmpty())
                icCardBillDs.SetValue(kMemberID,
                                      GetMemberIDByICCardID(icCardBillDs.AsString(kICCardID)));
            // Ends the edit that the SetValue calls opened, so the values read below and the batch
            // later include them.
            icCardBillDs.Post();
            const QString memberID = icCardBillDs.AsString(kMemberID);
            if (memberID.isEmpty())
                throw TqmException(QStringLiteral("会员卡单据没有对应的会员，不能保存"));
            if (!members.contains(memberID))
                members.append(memberID);
            // Payments are added up per member because one save may hold several. Members with
            // top-ups only stay out of the hash, and that spares them the refusal below.
            if (icCardBillDs.AsString(QStringLiteral("EntryTypeID")) == BillEntry)
                charged[memberID] += icCardBillDs.AsCurrency(QStringLiteral("Amount"));
        }
        // The loop left the set past its last row; the caller gets it back on the first.
        icCardBillDs.First();
        // The members' rows first, under their write locks: a second station
        // charging the same member waits here and then counts this save's
        // bills too.
        for (const QString& memberID : std::as_const(members))
            s.ExecQuery(QStringLiteral("SELECT M.MemberID FROM Member M"
                                       " WHERE M.MemberID = :MemberID") +
                            s.Dialect().RowLockSuffix(),
                        memberParam(memberID), true);
        // Has to come after the member locks and before the sums: balanceOf reads the table, so it
        // counts these bills only once they are written.
        icCardBillDs.UpdateBatch(s, kICCardBill, {kICBillID});
        for (const QString& memberID : std::as_const(members)) {
            const TqmCurrency balance = balanceOf(s, memberID);
            // The balance already has the payments taken off, so exactly zero is accepted. Only a
            // member charged in this save is refused: one at -20 who tops up 10 is saved at -10.
            if (charged.contains(memberID) && balance < TqmCurrency()) {
                // Adding the charge back gives the balance before payment for the message: with 50
                // on the card and a payment of 80, balance is -30 and the text shows 50 and 80.
                // Top-ups in the same save are included in the figure shown.
                const TqmCurrency charge = charged.value(memberID);
                throw TICCardBalanceException(
                    QStringLiteral("会员卡余额不足：余额 %1，本次消费 %2")
                        .arg((balance + charge).Format(), charge.Format()));
            }
            // Writes the full sum instead of adding a difference, so a stored balance that had
            // drifted is put right by the member's next card-bill save.
            s.Execute(QStringLiteral("UPDATE Member SET BalanceAmount = :BalanceAmount"
                                     " WHERE MemberID = :MemberID"),
                      memberParam(memberID).Add(QStringLiteral("BalanceAmount"),
                                                QVariant::fromValue(balance)));
        }
        return true;
    });
}

// ---- the top-ups of a shift

TqmCurrency TICCardService::GetICSaveIncomeAmountShift(const QString& shiftID)
{
    return shiftSaveSum(QStringLiteral("IncomeAmount"), shiftID);
}

TqmCurrency TICCardService::GetICSaveIncomeAmountShift(const QString& shiftID,
                                                       const QString& payMethodID)
{
    // An empty payMethodID gives the same total as the overload without one.
    return shiftSaveSum(QStringLiteral("IncomeAmount"), shiftID, payMethodID);
}

TqmCurrency TICCardService::GetICSaveAmountShift(const QString& shiftID)
{
    return shiftSaveSum(QStringLiteral("Amount"), shiftID);
}

QList<TIncomePayMethod> TICCardService::GetICSaveIncomePayMethodAmountShift(const QString& shiftID)
{
    // Rows are grouped by name, not by ID, so pay methods that share a name come out as one.
    // Top-ups without a known pay method are gathered under the empty name, so the amounts still
    // add up to GetICSaveIncomeAmountShift for the shift.
    const TqmDataSetPtr rows = session().ExecQuery(
        QStringLiteral("SELECT COALESCE(PM.Name, '') AS Name, SUM(B.IncomeAmount) AS Amount"
                       " FROM ICCardBill B"
                       " LEFT JOIN PayMethod PM ON (PM.PayMethodID = B.IncomePayMethodID)"
                       " WHERE B.ShiftID = :ShiftID AND B.EntryTypeID = 'ICCARD_SAVE'"
                       " GROUP BY COALESCE(PM.Name, '') ORDER BY COALESCE(PM.Name, '')"),
        TqmParameters().Add(kShiftID, shiftID), true);
    QList<TIncomePayMethod> result;
    for (rows->First(); !rows->Eof(); rows->Next())
        result.append(
            {rows->AsString(QStringLiteral("Name")), rows->AsCurrency(QStringLiteral("Amount"))});
    return result;
}
