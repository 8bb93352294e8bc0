/*
 * Reads and saves employees and their ranks. The lists with display columns are built by one
 * shared query: each method puts together a condition and its parameters and hands both to that
 * query, so a column added there appears in all of those lists. The plain lookups and the live
 * waiter list read bare table rows instead. Which rows count as live or listed is settled by the
 * same helper for employees and ranks, and both save methods go through one common routine.
 */
#include "qmEmployeeService.h"

#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

// Serves as column name and as parameter name alike, so the :EmployeeID in the SQL texts has to
// change along with it.
const QString kEmployeeID = QStringLiteral("EmployeeID");
const QString kRankID = QStringLiteral("RankID");

// Employees with their display columns, narrowed by the condition.
TqmDataSetPtr employeeView(const QString& where, const TqmParameters& p)
{
    // The condition may use the aliases E, D and R, and its values must come bound in p. The left
    // joins keep employees without a department or rank, with NULL for that name. An empty
    // ShortCode adds no extra blank: code 01 with short code A starts "01 A ", without one just
    // "01 ". EmployeeID settles the order of equal codes.
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT E.*, {D.Name} AS DepartmentName, {R.Name} AS RankName,"
                           " E.Code || '- ' || {E.Name} AS CodeName,"
                           " E.Code || ' ' ||"
                           " CASE WHEN E.ShortCode = '' THEN '' ELSE E.ShortCode || ' ' END ||"
                           " GetPinyin(E.Name) || ' ' || E.Name AS PinyinColumn"
                           " FROM Employee E"
                           " LEFT JOIN Department D ON (E.DepartmentID = D.DepartmentID)"
                           " LEFT JOIN EmployeeRank R ON (E.RankID = R.RankID)"
                           " WHERE %1 ORDER BY E.Code, E.EmployeeID")
                .arg(where)),
        p);
}

QString liveOrListed(TqmParameters& p, const QStringList& includeIds)
{
    return qmServiceSave::LiveOrListed(p, QStringLiteral("E"), kEmployeeID, includeIds);
}

} // namespace

TqmDataSetPtr TEmployeeService::GetEmployeeByID(const QString& employeeID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT E.* FROM Employee E WHERE E.EmployeeID = :EmployeeID"),
        TqmParameters().Add(kEmployeeID, employeeID));
}

TqmDataSetPtr TEmployeeService::GetEmployeeViewByID(const QString& employeeID)
{
    return employeeView(QStringLiteral("E.EmployeeID = :EmployeeID"),
                        TqmParameters().Add(kEmployeeID, employeeID));
}

TqmDataSetPtr TEmployeeService::GetWaiters()
{
    return session().ExecQuery(QStringLiteral("SELECT E.* FROM Employee E"
                                              " WHERE E.IsWaiter = 1 AND E.IsDelete = 0"
                                              " ORDER BY E.Code, E.EmployeeID"));
}

TqmDataSetPtr TEmployeeService::GetWaiterAll(const QString& rankID, const QStringList& includeIds)
{
    TqmParameters p;
    // liveOrListed also adds its own parameters to p, so the p it fills must be the one passed to
    // employeeView.
    QString where = QStringLiteral("E.IsWaiter = 1 AND ") + liveOrListed(p, includeIds);
    if (!rankID.isEmpty()) {
        where += QStringLiteral(" AND E.RankID = :RankID");
        p.Add(kRankID, rankID);
    }
    return employeeView(where, p);
}

TqmDataSetPtr TEmployeeService::GetEmployeeAll(const QString& employeeType,
                                               const QStringList& includeIds, const QString& search)
{
    TqmParameters p;
    QString where = liveOrListed(p, includeIds);
    // Department and rank names are NULL when the join finds nothing, and one NULL would make the
    // whole joined text NULL; COALESCE keeps such employees findable by code and name. The names
    // searched are the plain ones, without the recycle-bin mark.
    if (!search.isEmpty()) {
        where += QStringLiteral(" AND (E.Code || E.Name || COALESCE(D.Name, '')"
                                " || COALESCE(R.Name, '') || GetPinyin(E.Name)) %1 :Search"
                                " ESCAPE '\\'")
                     .arg(session().Dialect().CaseInsensitiveLike());
        p.Add(QStringLiteral("Search"), SqlLikeContains(search));
    }
    // Any other text, not just an empty one, sets no condition and so keeps both kinds.
    if (employeeType == WaiterType || employeeType == NormalType) {
        where += QStringLiteral(" AND E.IsWaiter = :IsWaiter");
        p.Add(QStringLiteral("IsWaiter"), employeeType == WaiterType ? 1 : 0);
    }
    return employeeView(where, p);
}

TqmDataSetPtr TEmployeeService::GetEmployeeByDepartmentID(const QString& departmentID,
                                                          const QStringList& includeIds)
{
    TqmParameters p;
    p.Add(QStringLiteral("DepartmentID"), departmentID);
    // liveOrListed adds to p while the arguments are being worked out. That holds in whatever
    // order they are evaluated, because employeeView takes p by reference and reads it once all
    // are ready; passing p by value would break this.
    return employeeView(
        QStringLiteral("E.DepartmentID = :DepartmentID AND ") + liveOrListed(p, includeIds), p);
}

TqmDataSetPtr TEmployeeService::GetEmployeeRankAll(const QStringList& includeIds)
{
    TqmParameters p;
    const QString filter =
        qmServiceSave::LiveOrListed(p, QStringLiteral("ER"), kRankID, includeIds);
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT ER.*, ER.Code || '- ' || {ER.Name} AS CodeName,"
                           " ER.Code || ' ' || GetPinyin(ER.Name) || ' ' || ER.Name"
                           " AS PinyinColumn"
                           " FROM EmployeeRank ER WHERE %1 ORDER BY ER.Code, ER.RankID")
                .arg(filter)),
        p);
}

TqmDataSetPtr TEmployeeService::GetEmployeeRankByID(const QString& rankID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT E.* FROM EmployeeRank E WHERE E.RankID = :RankID"),
        TqmParameters().Add(kRankID, rankID));
}

TqmDataSetPtr TEmployeeService::GetEmployeeRankByEmployeeID(const QString& employeeID)
{
    // Starting from Employee with a left join is what tells an employee without a rank (one row of
    // NULLs) from an unknown employee (no row).
    return session().ExecQuery(
        QStringLiteral("SELECT R.* FROM Employee E LEFT JOIN EmployeeRank R"
                       " ON (E.RankID = R.RankID) WHERE E.EmployeeID = :EmployeeID"),
        TqmParameters().Add(kEmployeeID, employeeID));
}

bool TEmployeeService::SaveEmployee(TqmDataSet* employeeDs)
{
    return qmServiceSave::SaveRows(session(), employeeDs, QStringLiteral("Employee"), kEmployeeID);
}

bool TEmployeeService::SaveEmployeeRank(TqmDataSet* rankDs)
{
    return qmServiceSave::SaveRows(session(), rankDs, QStringLiteral("EmployeeRank"), kRankID);
}
