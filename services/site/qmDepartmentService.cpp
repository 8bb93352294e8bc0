/*
 * Reads, saves and deletes the departments of a tree that is kept as a ParentID in each Department
 * row. The list queries differ in their display columns and in whether they take recycled rows.
 * Two walks follow the ParentID links: upwards to tell whether one department lies below another,
 * and downwards to gather a branch. Deleting builds on the downward walk and settles for each
 * department of the branch whether it is recycled or erased. Both walks remember what they have
 * met, so a tree that runs in a circle cannot keep them going.
 */
#include "qmDepartmentService.h"

#include "qmDeleteService.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QHash>
#include <QSet>

namespace {

const QString kNormal = QStringLiteral("NORMAL_DPT");

// Adds a department to ids before going down into it, so a parent stands before its children and
// siblings follow by code. With A above B and C, and B above D, the order from A is B, D, C. It
// runs one query per department reached and does not look at IsDelete, so recycled departments are
// gathered too.
void collectChildren(TqmSession& s, const QString& parentID, QStringList& ids, QSet<QString>& seen)
{
    TqmDataSetPtr ds =
        s.ExecQuery(QStringLiteral("SELECT D.DepartmentID, D.ParentID FROM Department D"
                                   " WHERE D.ParentID = :ParentID ORDER BY D.Code"),
                    TqmParameters().Add(QStringLiteral("ParentID"), parentID), true);
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const QString id = ds->AsString(QStringLiteral("DepartmentID"));
        // A tree that runs in a circle stops where it meets itself.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        ids.append(id);
        collectChildren(s, id, ids, seen);
    }
}

} // namespace

TqmDataSetPtr TDepartmentService::GetDepartmentByID(const QString& departmentID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT D.* FROM Department D WHERE D.DepartmentID = :DepartmentID"),
        TqmParameters().Add(QStringLiteral("DepartmentID"), departmentID));
}

TqmDataSetPtr TDepartmentService::GetDepartmentAll(const QString& deptType, const QString& search)
{
    // Gives NULL for a type other than these two. The search below therefore wraps it in COALESCE:
    // a single NULL would turn the whole joined text into NULL and drop the row from the result.
    const QString typeText = QStringLiteral("CASE D.DepartmentType WHEN 'NORMAL_DPT' THEN '部门'"
                                            " WHEN 'BAR_DPT' THEN '收银服务台' END");
    QString sql = QStringLiteral("SELECT D.*, P.Name AS ParentName, S.Name AS StockName,"
                                 " %1 AS DeptType,"
                                 " CASE D.DepartmentType WHEN 'NORMAL_DPT' THEN 1"
                                 " WHEN 'BAR_DPT' THEN 2 END AS ImageIndexField,"
                                 " D.Code || ' - ' || D.Name AS CodeName,"
                                 " D.Code || ' ' || GetPinyin(D.Name) || ' ' || D.Name"
                                 " AS PinyinColumn"
                                 " FROM Department D"
                                 " LEFT JOIN Department P ON (D.ParentID = P.DepartmentID)"
                                 " LEFT JOIN Stock S ON (D.StockID = S.StockID)"
                                 " WHERE D.IsDelete = 0")
                      .arg(typeText);
    TqmParameters p;
    TqmSession& s = session();
    if (!search.isEmpty()) {
        // Code, name and type text are matched as one joined string. Only the LIKE operator and
        // the fixed type text are put into the SQL; the search text itself is bound as a
        // parameter.
        sql += QStringLiteral(" AND (D.Code || D.Name || COALESCE(%1, '')) %2 :Search ESCAPE '\\'")
                   .arg(typeText, s.Dialect().CaseInsensitiveLike());
        p.Add(QStringLiteral("Search"), SqlLikeContains(search));
    }
    if (!deptType.isEmpty()) {
        sql += QStringLiteral(" AND D.DepartmentType = :DeptType");
        p.Add(QStringLiteral("DeptType"), deptType);
    }
    sql += QStringLiteral(" ORDER BY D.Code");
    return s.ExecQuery(sql, p);
}

TqmDataSetPtr TDepartmentService::GetDepartmentEditTree()
{
    return session().ExecQuery(QStringLiteral(
        "SELECT D.*, CASE D.DepartmentType WHEN 'NORMAL_DPT' THEN '部门'"
        " WHEN 'BAR_DPT' THEN '服务台' END AS DeptType,"
        " CASE D.DepartmentType WHEN 'NORMAL_DPT' THEN 0 WHEN 'BAR_DPT' THEN 5 END"
        " AS ImageIndexField,"
        " D.Code || ' - ' || D.Name"
        " || CASE WHEN D.DepartmentType = 'BAR_DPT' THEN '【收银】' ELSE '' END AS CodeName"
        " FROM Department D WHERE D.IsDelete = 0 ORDER BY D.Code"));
}

TqmDataSetPtr TDepartmentService::GetDepartmentTreeList(const QString& deptType,
                                                        const QStringList& includeIds)
{
    TqmParameters p;
    // Builds the condition on alias D and adds the parameters it needs to p, so the same p has to
    // go to the query below.
    QString filter = qmServiceSave::LiveOrListed(p, QStringLiteral("D"),
                                                 QStringLiteral("DepartmentID"), includeIds);
    if (!deptType.isEmpty()) {
        filter += QStringLiteral(" AND D.DepartmentType = :DeptType");
        p.Add(QStringLiteral("DeptType"), deptType);
    }
    // The inner query gives the "NIL" row SortNo 0 and the departments 1, which keeps "NIL" on top
    // whatever the codes are; the outer one leaves the two sort columns out of the result.
    // SqlRecycleNameReplace works on the braces around D.Name in CodeName, while PinyinColumn uses
    // the plain name.
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT X.DepartmentID, X.ParentID, X.CodeName, X.PinyinColumn FROM ("
                           " SELECT 'NIL' AS DepartmentID, '' AS ParentID, '【无】' AS CodeName,"
                           " '【无】' AS PinyinColumn, 0 AS SortNo, '' AS SortCode"
                           " UNION ALL"
                           " SELECT D.DepartmentID, D.ParentID, D.Code || ' - ' || {D.Name}"
                           " || CASE WHEN D.DepartmentType = 'BAR_DPT' THEN '【收银】' ELSE '' END,"
                           " D.Code || ' ' || GetPinyin(D.Name) || ' ' || D.Name,"
                           " 1, D.Code FROM Department D WHERE %1"
                           ") X ORDER BY X.SortNo, X.SortCode")
                .arg(filter)),
        p);
}

bool TDepartmentService::SaveDepartment(TqmDataSet* ds)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        if (ds) {
            const QString key = QStringLiteral("DepartmentID");
            // Keys are filled in before the batch is written, since UpdateBatch identifies rows by
            // DepartmentID. A null data set writes nothing and still gives true.
            qmServiceSave::FillEmptyKeys(s, *ds, key, QStringLiteral("Department"));
            ds->UpdateBatch(s, QStringLiteral("Department"), {key});
        }
        return true;
    });
}

// Reads all ID and parent pairs in one query, then climbs from the child. With C under B and B
// under A, asking for A and C goes from C to B, then meets A and gives true. The climb ends with
// false at an empty parent or at an ID that has no row.
bool TDepartmentService::IsChildDepartment(const QString& parentID, const QString& childID)
{
    TqmDataSetPtr ds =
        session().ExecQuery(QStringLiteral("SELECT D.DepartmentID, D.ParentID FROM Department D"),
                            TqmParameters(), true);
    QHash<QString, QString> parentOf;
    for (ds->First(); !ds->Eof(); ds->Next())
        parentOf.insert(ds->AsString(QStringLiteral("DepartmentID")),
                        ds->AsString(QStringLiteral("ParentID")));
    QSet<QString> met;
    QString current = childID;
    for (;;) {
        const auto found = parentOf.constFind(current);
        if (found == parentOf.constEnd() || found->isEmpty())
            return false;
        const QString parent = *found;
        // This test comes before the circle test, so a department that is reached again through a
        // circle still counts as its own parent.
        if (parent == parentID)
            return true;
        if (met.contains(parent))
            return false;
        met.insert(parent);
        current = parent;
    }
}

QStringList TDepartmentService::GetChildDepartment(const QString& parentID)
{
    QStringList ids;
    // The start is marked as seen, so a circle leading back to it does not list it among its own
    // children.
    QSet<QString> seen{parentID};
    collectChildren(session(), parentID, ids, seen);
    return ids;
}

bool TDepartmentService::DeleteDepartment(const QString& departmentID)
{
    // The whole branch: every department below, then the department itself.
    // Sub-departments are not references; only other business rows keep one.
    // One transaction for the branch: a failure anywhere leaves every
    // department of it where it was.
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        // The IDs are gathered before anything changes: clearing a ParentID or erasing a row first
        // would cut off the departments below it.
        QStringList ids = GetChildDepartment(departmentID);
        ids.append(departmentID);
        const QString entity = QStringLiteral("Department");
        for (const QString& id : ids) {
            QString message;
            // Decided for each department by itself, so one branch can end up partly in the
            // recycle bin and partly erased.
            if (TDeleteService::CheckEntityRef(entity, id, message)) {
                TDeleteService::RecycleEntityData(entity, id);
                // The parent may be erased in this same run; with an empty ParentID the recycled
                // row does not point at a missing department.
                s.Execute(QStringLiteral("UPDATE Department SET ParentID = ''"
                                         " WHERE DepartmentID = :DepartmentID"),
                          TqmParameters().Add(QStringLiteral("DepartmentID"), id));
            } else {
                TDeleteService::DeleteEntityData(entity, id);
            }
        }
    });
    return true;
}
