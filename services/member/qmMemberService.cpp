/*
 * Runs member reads, point counting, rank lifting and reservation-to-member conversion as SQL
 * through the shared session. Reads hand the query result back, while changes run inside
 * TqmInTransaction, so nested calls such as a point change followed by a rank lift share one
 * transaction. Adjustments by hand, batch adjustments and exchanges go through fixPoints, which
 * journals the change, marks the settled bills and moves LastConsumeCount. MemberCount leaves that
 * base alone and works out ConsumeCount again from it and the unmarked bills. Ranks are lifted
 * after the points are written, because the lift reads ConsumeCount from the row again.
 */
#include "qmMemberService.h"

#include "qmClock.h"
#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmSettingService.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// Serves both as the table name for UpdateBatch and as the entity name from which new member IDs
// and codes are drawn.
const QString kMember = QStringLiteral("Member");
const QString kMemberID = QStringLiteral("MemberID");
const QString kMemberRank = QStringLiteral("MemberRank");
const QString kRankID = QStringLiteral("RankID");
const QString kConsumeCount = QStringLiteral("ConsumeCount");
const QString kLastConsumeCount = QStringLiteral("LastConsumeCount");
const QString kLastConsumeCountTime = QStringLiteral("LastConsumeCountTime");

// Binds the single :MemberID parameter, so a statement run with it has to use exactly that name.
TqmParameters memberParam(const QString& memberID)
{
    return TqmParameters().Add(kMemberID, memberID);
}

// The member row under its write lock, inside the saving transaction: a
// second station changing the same member waits here until the first has
// committed, then reads what it wrote.
TqmDataSetPtr lockedMember(TqmSession& s, const QString& memberID)
{
    // Selects whole rows, since the callers change fields on the result and write it back with
    // UpdateBatch. The lock suffix comes from the dialect and has to stay at the end of the
    // statement.
    return s.ExecQuery(QStringLiteral("SELECT M.* FROM Member M WHERE M.MemberID = :MemberID") +
                           s.Dialect().RowLockSuffix(),
                       memberParam(memberID));
}

// Whole points of a value: the fraction dropped, but a value that misses a
// whole number only by the rounding of the division (30 / 0.1) is that number.
int wholePoints(double value)
{
    // With 0.3 / 0.1 the double is slightly below 3; rounding finds 3 within the tolerance and
    // returns it, where plain truncation would give 2.
    const double nearest = std::round(value);
    if (std::fabs(value - nearest) < kFloatTolerance)
        return static_cast<int>(nearest);
    // Reached by real fractions: 107.5 is half a point away from its nearest whole number and
    // becomes 107. Truncation goes toward zero, so -2.5 becomes -2.
    return static_cast<int>(std::trunc(value));
}

// Adds a row to the dataset in memory; nothing is stored until writeJournal. The count argument is
// the balance after the change, so a caller updates its running total before calling. CountID is
// left out here and filled by writeJournal.
void addJournal(TqmDataSet& journal, const QString& memberID, const QString& countType, int change,
                int count, const QDateTime& at, const QString& notes)
{
    journal.Append();
    journal.SetValue(kMemberID, memberID);
    journal.SetValue(QStringLiteral("CountType"), countType);
    journal.SetValue(QStringLiteral("ExchangeCount"), change);
    journal.SetValue(QStringLiteral("Count"), count);
    journal.SetValue(QStringLiteral("CountTime"), at);
    journal.SetValue(QStringLiteral("Notes"), notes);
    journal.Post();
}

// The condition that never holds gives a dataset with the journal's columns and no rows, ready for
// addJournal to append to without loading the member's history.
TqmDataSetPtr emptyJournal(TqmSession& s)
{
    return s.ExecQuery(QStringLiteral("SELECT C.* FROM MemberCount C WHERE 1 = 0"));
}

// Keys are filled before the batch is written, because CountID is the key UpdateBatch works by.
// The journal may have no rows, as when a fixing finds nothing earned and a change of 0.
void writeJournal(TqmSession& s, TqmDataSet& journal)
{
    qmServiceSave::FillEmptyKeys(s, journal, QStringLiteral("CountID"),
                                 QStringLiteral("MemberCount"));
    journal.UpdateBatch(s, QStringLiteral("MemberCount"), {QStringLiteral("CountID")});
}

// Shared by the sum in MemberCount and the marking in markCountedBills, so both pick bills by the
// same rule; a change made for only one of them would drop points or count them twice. It needs
// the alias B for DiningBill and a bound :MemberID.
const QString kSettledBill =
    QStringLiteral("B.MemberID = :MemberID AND B.StatusID IN ('SIGN_CHECKOUT_STATUS',"
                   " 'CHECKOUT_STATUS') AND B.IsMemberCounted = 0");

// Marks the member's settled bills as counted into its fixed points.
void markCountedBills(TqmSession& s, const QString& memberID)
{
    // The subquery supplies the alias B that the shared condition is written for. A marked bill no
    // longer meets the condition, so a second run leaves it alone.
    s.Execute(QStringLiteral("UPDATE DiningBill SET IsMemberCounted = 1 WHERE BillID IN"
                             " (SELECT B.BillID FROM DiningBill B WHERE %1)")
                  .arg(kSettledBill),
              memberParam(memberID));
}

// Fixes the member's points with the change that change() gives for the
// points found under the lock. Joins the caller's transaction. False for an
// unknown member.
bool fixPoints(const QString& memberID, const QString& countType,
               const std::function<int(int points)>& change, const QString& notes)
{
    // Marks the settled bills without adding up their amounts, so it relies on MemberCount having
    // already put them into ConsumeCount. A settled bill not yet counted at this point would be
    // marked and bring no points later.
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        const TqmDataSetPtr member = lockedMember(s, memberID);
        if (member->IsEmpty())
            return false;
        // One time is taken for both journal rows and LastConsumeCountTime, so the fixing counts
        // as a single moment. The history then orders the two rows by CountID.
        const QDateTime now = TqmClock::Now();
        int points = member->AsInteger(kConsumeCount);
        const int last = member->AsInteger(kLastConsumeCount);
        const TqmDataSetPtr journal = emptyJournal(s);
        // With ConsumeCount 120, LastConsumeCount 100 and a change of -50, the journal gets +20
        // with balance 120, then -50 with balance 70, and both point fields end at 70. Without the
        // first row the journal would no longer add up to the member's points.
        if (points != last)
            addJournal(*journal, memberID, TMemberService::AutoCount, points - last, points, now,
                       QStringLiteral("会员积分自动累计"));
        // change() may throw, as it does for an exchange beyond the balance. It is called before
        // the first write, so until then the new rows exist only in memory.
        const int delta = change(points);
        points += delta;
        if (delta != 0)
            addJournal(*journal, memberID, countType, delta, points, now, notes);
        writeJournal(s, *journal);
        // The bills counted so far are part of the fixed points now. They
        // are marked rather than told by their time: the station that fixes
        // and the one that settles may go by different clocks.
        markCountedBills(s, memberID);
        // Both fields get the same value, which makes the amount earned since the fixing 0. As the
        // bills are marked too, a MemberCount run straight afterwards arrives at the same points.
        member->SetValue(kConsumeCount, points);
        member->SetValue(kLastConsumeCount, points);
        member->SetValue(kLastConsumeCountTime, now);
        member->Post();
        member->UpdateBatch(s, kMember, {kMemberID});
        return true;
    });
}

// One rank as liftRank needs it: count is the number of points from which the rank is reached.
struct Rank {
    QString id;
    int count = 0;
};

// Every rank by the points it needs (ties by code, so the choice is the same
// on every station).
QList<Rank> ranksByCount(TqmSession& s)
{
    // liftRank takes the last rank that fits, so the ascending order by RankCount is part of its
    // logic and not just for display.
    QList<Rank> ranks;
    const TqmDataSetPtr ds = s.ExecQuery(QStringLiteral("SELECT R.RankID, R.RankCount"
                                                        " FROM MemberRank R"
                                                        " ORDER BY R.RankCount, R.Code, R.RankID"),
                                         TqmParameters(), true);
    for (int row = 0; row < ds->RecordCount(); ++row)
        ranks.append({VarToString(ds->ValueAt(row, kRankID)),
                      VarToInt(ds->ValueAt(row, QStringLiteral("RankCount")))});
    return ranks;
}

// Lifts the member of the current row to the highest rank its points reach,
// never lower than its present one. With lowestAsFloor a member below every
// rank is offered the lowest one (the batch lift walks the ranks from the
// lowest). A rank that no longer exists counts as lower than any candidate.
void liftRank(TqmDataSet& member, const QList<Rank>& ranks, bool lowestAsFloor)
{
    // With ranks at 0, 100 and 500, a member with 250 points gets the candidate at 100. It moves
    // up from the rank at 0, but stays where it is when it already holds the rank at 500.
    const int points = member.AsInteger(kConsumeCount);
    // Stays empty when the points reach no rank and no floor is asked for; the row is then left
    // untouched.
    std::optional<Rank> candidate;
    if (lowestAsFloor && !ranks.isEmpty())
        candidate = ranks.first();
    // Later matches replace earlier ones, which gives the highest reachable rank only because the
    // list ascends. Among ranks with equal counts the last one wins.
    for (const Rank& rank : ranks)
        if (rank.count <= points)
            candidate = rank;
    if (!candidate)
        return;
    const QString currentID = member.AsString(kRankID);
    // An equal count also keeps the present rank, so a member does not hop between two ranks that
    // need the same points. The floor cannot lower anyone either, as no existing rank has a
    // smaller count than the first. A RankID not found in the list matches nothing here and gets
    // replaced.
    for (const Rank& rank : ranks)
        if (rank.id == currentID && candidate->count <= rank.count)
            return;
    if (candidate->id != currentID)
        member.SetValue(kRankID, candidate->id);
    member.Post();
}

// Both switches are needed: automatic ranks have no effect while points are off. MemberCount tests
// the first switch on its own, because it stops early without it.
bool rankRisesByItself(const TqmMemberCountInfo& info)
{
    return info.IsConsumeCount && info.IsAutoUpdateRank;
}

// The left join keeps members whose rank is empty or gone, with RankName and Discount null. The
// condition is pasted into the statement as text, so callers pass fixed SQL and bind values as
// parameters.
QString memberSelect(const QString& where)
{
    return QStringLiteral("SELECT M.*, R.Name AS RankName, R.Discount FROM Member M"
                          " LEFT JOIN MemberRank R ON (R.RankID = M.RankID) WHERE %1"
                          " ORDER BY M.Code")
        .arg(where);
}

// The statement has to select one value and use :MemberID, the only parameter bound here.
QString scalarText(const QString& sql, const QString& memberID)
{
    return VarToString(session().ExecQueryScale(sql, memberParam(memberID)));
}

} // namespace

// ---------------------------------------------------------------------------
// Reads

TqmDataSetPtr TMemberService::GetMemberByID(const QString& memberID)
{
    // Reads without a lock, so points seen here may be out of date by the time they are used.
    // Changes to points start from lockedMember instead.
    return session().ExecQuery(
        QStringLiteral("SELECT M.* FROM Member M WHERE M.MemberID = :MemberID"),
        memberParam(memberID));
}

TqmDataSetPtr TMemberService::GetMemberViewByID(const QString& memberID)
{
    return session().ExecQuery(memberSelect(QStringLiteral("M.MemberID = :MemberID")),
                               memberParam(memberID));
}

TqmDataSetPtr TMemberService::GetMemberByCode(const QString& code)
{
    return session().ExecQuery(memberSelect(QStringLiteral("M.Code = :Code")),
                               TqmParameters().Add(QStringLiteral("Code"), code));
}

TqmDataSetPtr TMemberService::GetMemberView()
{
    // The condition that is true for each row fills the WHERE slot, so the shared statement serves
    // the full list as well.
    return session().ExecQuery(memberSelect(QStringLiteral("1 = 1")));
}

TqmDataSetPtr TMemberService::GetMemberByRankID(const QString& rankID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT M.* FROM Member M WHERE M.RankID = :RankID ORDER BY M.Code"),
        TqmParameters().Add(kRankID, rankID));
}

QString TMemberService::GetMemberNameByID(const QString& memberID)
{
    return scalarText(QStringLiteral("SELECT M.Code || '-' || M.Name FROM Member M"
                                     " WHERE M.MemberID = :MemberID"),
                      memberID);
}

QString TMemberService::GetMemberCodeByID(const QString& memberID)
{
    return scalarText(QStringLiteral("SELECT M.Code FROM Member M WHERE M.MemberID = :MemberID"),
                      memberID);
}

TqmDataSetPtr TMemberService::GetMemberAll(const QStringList& includeIds)
{
    // The filter text and p belong together: LiveOrListed receives p while building the condition,
    // and the same p has to go with the query.
    TqmParameters p;
    const QString filter =
        qmServiceSave::LiveOrListed(p, QStringLiteral("M"), kMemberID, includeIds);
    // {M.Name} is a placeholder and not SQL, so the statement has to pass through
    // SqlRecycleNameReplace before it runs. The filter is inserted first, and PinyinColumn uses
    // the plain name, so searching does not depend on the mark.
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT M.*, R.Name AS RankName, M.Code || '- ' || {M.Name} AS CodeName,"
                           " M.Code || ' ' || GetPinyin(M.Name) || ' ' || M.MobilePhone || ' ' ||"
                           " M.Name AS PinyinColumn"
                           " FROM Member M LEFT JOIN MemberRank R ON (R.RankID = M.RankID)"
                           " WHERE %1 ORDER BY M.Code")
                .arg(filter)),
        p);
}

TqmDataSetPtr TMemberService::GetMemberRankByID(const QString& rankID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT MR.* FROM MemberRank MR WHERE MR.RankID = :RankID"),
        TqmParameters().Add(kRankID, rankID));
}

TqmDataSetPtr TMemberService::GetMemberRanks()
{
    return session().ExecQuery(
        QStringLiteral("SELECT MR.* FROM MemberRank MR ORDER BY MR.RankCount, MR.Code"));
}

TqmDataSetPtr TMemberService::GetMemberRankView(const QStringList& includeIds)
{
    // Built the same way as GetMemberAll: the condition and its parameters are made together, then
    // the {MR.Name} placeholder is replaced.
    TqmParameters p;
    const QString filter =
        qmServiceSave::LiveOrListed(p, QStringLiteral("MR"), kRankID, includeIds);
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT MR.*, MR.Code || '- ' || {MR.Name} AS CodeName,"
                           " MR.Code || ' ' || GetPinyin(MR.Name) || ' ' || MR.Name"
                           " AS PinyinColumn FROM MemberRank MR WHERE %1 ORDER BY MR.Code")
                .arg(filter)),
        p);
}

// ---------------------------------------------------------------------------
// Saves and rules

QList<TMemberCountLine> TMemberService::GetMemberCountHistory(const QString& memberID)
{
    // Only reads: the last line of the result is worked out here and not stored. The next fixing
    // writes a journal row for that amount if it is not 0.
    TqmSession& s = session();
    QList<TMemberCountLine> lines;
    const TqmDataSetPtr member =
        s.ExecQuery(QStringLiteral("SELECT M.ConsumeCount, M.LastConsumeCount FROM Member M"
                                   " WHERE M.MemberID = :MemberID"),
                    memberParam(memberID), true);
    if (member->IsEmpty())
        return lines;
    const TqmDataSetPtr journal =
        s.ExecQuery(QStringLiteral("SELECT C.CountTime, C.CountType, C.ExchangeCount, C.Count,"
                                   " C.Notes FROM MemberCount C WHERE C.MemberID = :MemberID"
                                   " ORDER BY C.CountTime, C.CountID"),
                    memberParam(memberID), true);
    for (journal->First(); !journal->Eof(); journal->Next())
        lines.append({journal->AsDateTime(QStringLiteral("CountTime")),
                      journal->AsString(QStringLiteral("CountType")),
                      journal->AsInteger(QStringLiteral("ExchangeCount")),
                      journal->AsInteger(QStringLiteral("Count")),
                      journal->AsString(QStringLiteral("Notes"))});
    const int points = member->AsInteger(kConsumeCount);
    // With ConsumeCount 130 and LastConsumeCount 100 the line shows a change of 30 and a balance
    // of 130. It is added even when the change is 0, so a known member's history has at least one
    // line.
    TMemberCountLine accrued{TqmClock::Now(), AutoCount,
                             points - member->AsInteger(kLastConsumeCount), points,
                             QStringLiteral("当前自动累计积分")};
    // In time order, the line of now after the journal's lines of the same
    // moment.
    auto at = std::upper_bound(
        lines.begin(), lines.end(), accrued.CountTime,
        [](const QDateTime& t, const TMemberCountLine& line) { return t < line.CountTime; });
    // upper_bound needs the lines sorted by time, which the query's ORDER BY provides. With rows
    // at 10:00 and 10:05 and now being 10:05, the line goes third; a row stamped later by a
    // station whose clock runs ahead stays after it.
    lines.insert(at, accrued);
    return lines;
}

bool TMemberService::SaveMember(TqmDataSet& memberDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Nothing to save counts as success, and the cursor is not moved on an empty dataset.
        if (memberDs.IsEmpty())
            return true;
        // The key and the starting points are handled for this first row alone, although
        // UpdateBatch is given the whole dataset. A new member therefore has to be the first row.
        memberDs.First();
        // Decided before the key is filled, because afterwards an empty MemberID can no longer
        // tell a new row. An inserted row that already brings its own MemberID counts as new too.
        const bool isNew =
            memberDs.RowState() == TqmRowState::Inserted || memberDs.AsString(kMemberID).isEmpty();
        const QDateTime now = TqmClock::Now();
        if (memberDs.AsString(kMemberID).isEmpty())
            memberDs.SetValue(kMemberID, s.GetEntityNextID(kMember));
        const int points = memberDs.AsInteger(kConsumeCount);
        if (isNew) {
            // The first points are a fixing of their own: only bills settled
            // from now on add to them.
            memberDs.SetValue(kConsumeCount, points);
            // Makes the starting points the base for MemberCount. With a base of 0 instead, the
            // first recount would overwrite ConsumeCount with the bills' points alone and the
            // starting points would be lost.
            memberDs.SetValue(kLastConsumeCount, points);
            memberDs.SetValue(kLastConsumeCountTime, now);
        }
        memberDs.Post();
        const QString memberID = memberDs.AsString(kMemberID);
        memberDs.UpdateBatch(s, kMember, {kMemberID});
        if (isNew) {
            const TqmDataSetPtr journal = emptyJournal(s);
            // The starting points as the journal's first change, so the
            // journal adds up to the points from its first row on.
            addJournal(*journal, memberID, AdjustCount, points, points, now,
                       QStringLiteral("初始会员积分"));
            writeJournal(s, *journal);
        }
        return true;
    });
}

bool TMemberService::SaveMemberRank(TqmDataSet& rankDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Rows are written by RankID, so empty ones are filled first. Changing a rank's RankCount
        // does not move members here; they are compared with it at their next rank adjustment.
        qmServiceSave::FillEmptyKeys(s, rankDs, kRankID, kMemberRank);
        rankDs.UpdateBatch(s, kMemberRank, {kRankID});
        return true;
    });
}

bool TMemberService::MemberCount(const QString& memberID)
{
    // Checked before the transaction starts, so a checkout with points switched off neither locks
    // the member nor sums its bills.
    const TqmMemberCountInfo info = TSettingService::GetMemberCountInfo();
    if (!info.IsConsumeCount)
        return false;
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // The lock comes before the sum. A fixing under way on another station thus finishes
        // marking its bills first, and they are not added on top of a base that already contains
        // them.
        const TqmDataSetPtr member = lockedMember(s, memberID);
        if (member->IsEmpty())
            return false;
        // The bills not yet part of the fixed points (every bill of a member
        // whose points were never fixed).
        const double amount =
            VarToCurrency(s.ExecQueryScale(
                              QStringLiteral("SELECT SUM(B.PayAmount) FROM DiningBill B WHERE %1")
                                  .arg(kSettledBill),
                              memberParam(memberID)))
                .ToDouble();
        // Money per point; a setting of 0 or less falls back to 1, which also keeps the division
        // from being by zero.
        const double perPoint = FloatGT(info.CountPerRMB, 0) ? info.CountPerRMB : 1.0;
        // With LastConsumeCount 100, unmarked bills of 75 and 10 per point, 107.5 becomes 107. The
        // value is replaced, not added to, so counting twice gives 107 again. The bills are summed
        // before dividing: two of 15 give 3 points, where rounding each one down would give 2.
        member->SetValue(kConsumeCount,
                         wholePoints(amount / perPoint + member->AsInteger(kLastConsumeCount)));
        member->Post();
        member->UpdateBatch(s, kMember, {kMemberID});
        // Has to follow UpdateBatch, since MemberAdjustRank reads the member again and would
        // otherwise judge by the old points.
        if (info.IsAutoUpdateRank)
            MemberAdjustRank(memberID);
        return true;
    });
}

bool TMemberService::MemberCountAdjust(const QString& memberID, int adjustCount)
{
    // Stops before fixPoints, which even for a change of 0 would journal the earned points and
    // mark the bills.
    if (adjustCount == 0)
        return false;
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Passed as AdjustCount, so the balance check for exchanges does not apply and a negative
        // correction may take the points below 0.
        if (!TMemberCountService::ExchangeMemberCount(memberID, AdjustCount, adjustCount,
                                                      QStringLiteral("会员积分调整")))
            return false;
        if (rankRisesByItself(TSettingService::GetMemberCountInfo()))
            MemberAdjustRank(memberID);
        return true;
    });
}

bool TMemberService::MemberCountAdjustBat(const QString& rankID, int count, const QString& method)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Stays empty for an unknown method, which skips the whole loop; the rank lift below still
        // runs. For DIRECT with count 500, a member with 320 points gets a change of 180, so the
        // journal records the difference and not the target.
        std::function<int(int)> change;
        if (method == AdjustInc)
            change = [count](int) { return count; };
        else if (method == AdjustDirect)
            change = [count](int points) { return count - points; };
        if (change) {
            // Only the IDs are read here, as fixPoints reads each member's points under its own
            // lock. The order by MemberID is the one MemberAdjustRankBat locks in, so batches take
            // members in the same sequence.
            const TqmDataSetPtr members = s.ExecQuery(
                QStringLiteral("SELECT M.MemberID FROM Member M WHERE M.RankID = :RankID"
                               " ORDER BY M.MemberID"),
                TqmParameters().Add(kRankID, rankID), true);
            for (int row = 0; row < members->RecordCount(); ++row)
                fixPoints(VarToString(members->ValueAt(row, 0)), AdjustCount, change,
                          QStringLiteral("会员积分批量调整"));
        }
        // Runs once all members are fixed, so the lift sees the new points. Its result is ignored,
        // because a rank without members is no failure of the adjustment.
        if (rankRisesByItself(TSettingService::GetMemberCountInfo()))
            MemberAdjustRankBat(rankID);
        return true;
    });
}

bool TMemberService::MemberAdjustRank(const QString& memberID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        const TqmDataSetPtr member = lockedMember(s, memberID);
        if (member->IsEmpty())
            return false;
        // No floor here: a member whose points reach no rank keeps its RankID as it is, even an
        // empty one.
        liftRank(*member, ranksByCount(s), false);
        member->UpdateBatch(s, kMember, {kMemberID});
        return true;
    });
}

bool TMemberService::MemberAdjustRankBat(const QString& rankID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Locked in one order, so two batches never wait for each other.
        const TqmDataSetPtr members =
            s.ExecQuery(QStringLiteral("SELECT M.* FROM Member M WHERE M.RankID = :RankID"
                                       " ORDER BY M.MemberID") +
                            s.Dialect().RowLockSuffix(),
                        TqmParameters().Add(kRankID, rankID));
        if (members->IsEmpty())
            return false;
        // Read once for the batch, so all its members are measured against the same list.
        const QList<Rank> ranks = ranksByCount(s);
        for (members->First(); !members->Eof(); members->Next())
            liftRank(*members, ranks, true);
        members->UpdateBatch(s, kMember, {kMemberID});
        return true;
    });
}

QString TMemberService::ReserveToMember(const QString& reserveID, const QString& rankID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        const TqmDataSetPtr reserve =
            s.ExecQuery(QStringLiteral("SELECT R.* FROM Reserve R WHERE R.ReserveID = :ReserveID") +
                            s.Dialect().RowLockSuffix(),
                        TqmParameters().Add(QStringLiteral("ReserveID"), reserveID));
        // The reservation row is locked, so a second call for the same reservation waits, then
        // finds the MemberID written by the first and returns in the next check.
        if (reserve->IsEmpty())
            return ReserveMemberFailed;
        if (!reserve->AsString(kMemberID).isEmpty())
            return ReserveMemberExists;
        // Two reservations of one guest turned at once make one member.
        s.LockForWrite(QStringLiteral("ReserveToMember"));
        // Trimmed once for both the search and the new member, so stray spaces neither hide an
        // existing member nor get stored.
        const QString name = reserve->AsString(QStringLiteral("CustomerName")).trimmed();
        const QString mobile = reserve->AsString(QStringLiteral("MobilePhone")).trimmed();
        const QString telephone = reserve->AsString(QStringLiteral("TelePhone")).trimmed();
        const QString unit = reserve->AsString(QStringLiteral("GuestUnit")).trimmed();
        // The length checks keep empty numbers from matching: without them, two guests of the same
        // name who both left no telephone would become one member. If several members fit, the
        // order makes the choice repeatable.
        QString memberID = VarToString(s.ExecQueryScale(
            QStringLiteral("SELECT M.MemberID FROM Member M WHERE M.Name = :Name"
                           " AND ((length(M.MobilePhone) > 0 AND M.MobilePhone = :Mobile)"
                           " OR (length(M.TelePhone) > 0 AND M.TelePhone = :Telephone))"
                           " ORDER BY M.Code, M.MemberID LIMIT 1"),
            TqmParameters()
                .Add(QStringLiteral("Name"), name)
                .Add(QStringLiteral("Mobile"), mobile)
                .Add(QStringLiteral("Telephone"), telephone)));
        QString result = ReserveMemberExists;
        if (memberID.isEmpty()) {
            const TqmDataSetPtr member =
                s.ExecQuery(QStringLiteral("SELECT M.* FROM Member M WHERE 1 = 0"));
            member->Append();
            // The empty key makes SaveMember draw a new MemberID, and the starting points of 0
            // still give the member its first journal row.
            member->SetValue(kMemberID, QString());
            member->SetValue(QStringLiteral("Code"), TCommonService::NewEntityCode(kMember, {}));
            member->SetValue(QStringLiteral("Name"), name);
            member->SetValue(QStringLiteral("MobilePhone"), mobile);
            member->SetValue(QStringLiteral("TelePhone"), telephone);
            member->SetValue(QStringLiteral("Address"), unit);
            member->SetValue(kRankID, rankID);
            member->SetValue(kConsumeCount, 0);
            member->Post();
            SaveMember(*member);
            // The MemberID exists only after SaveMember has run, so the row is read again from the
            // start to link it to the reservation.
            member->First();
            memberID = member->AsString(kMemberID);
            result = ReserveMemberMade;
        }
        // Done for found and new members alike. The filled MemberID is what makes later calls
        // answer "E" and ReserveAllToMember pass this reservation over.
        reserve->SetValue(kMemberID, memberID);
        reserve->Post();
        reserve->UpdateBatch(s, QStringLiteral("Reserve"), {QStringLiteral("ReserveID")});
        return result;
    });
}

QString TMemberService::ReserveAllToMember(const QString& rankID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // The list of IDs is taken before the loop, because ReserveToMember changes the very
        // column this query filters on.
        const TqmDataSetPtr reserves =
            s.ExecQuery(QStringLiteral("SELECT R.ReserveID FROM Reserve R WHERE R.MemberID = ''"
                                       " ORDER BY R.ReserveID"),
                        TqmParameters(), true);
        if (reserves->IsEmpty())
            return ReserveMemberExists;
        // One transaction covers all reservations, so an error in one also undoes the links made
        // before it when the transaction began here. Two reservations of one guest end at the same
        // member, as the second search finds the one the first created. The single results are not
        // collected: "T" is returned even if each guest matched an existing member.
        for (int row = 0; row < reserves->RecordCount(); ++row)
            ReserveToMember(VarToString(reserves->ValueAt(row, 0)), rankID);
        return ReserveMemberMade;
    });
}

bool TMemberCountService::ExchangeMemberCount(const QString& memberID, const QString& countType,
                                              int exchangeCount, const QString& notes)
{
    // Only the exchange type is held to the balance. With 80 points a change of -80 passes and
    // leaves 0, while -100 would leave -20 and throws. For an unknown member fixPoints returns
    // false without calling the check.
    const bool isExchange = countType == TMemberService::ExchangeCount;
    return fixPoints(
        memberID, countType,
        [exchangeCount, isExchange](int points) {
            // Decided on the points read under the member's lock: two
            // stations cannot both spend the same points.
            if (isExchange && points + exchangeCount < 0)
                throw TqmException(ExchangeBeyondPointsMessage());
            return exchangeCount;
        },
        notes);
}
