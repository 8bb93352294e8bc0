#pragma once
// The department tree: ordinary departments ("NORMAL_DPT") and cashier
// service desks ("BAR_DPT").
#include "qmDataSet.h"

#include <QString>
#include <QStringList>

class TDepartmentService {
public:
    static TqmDataSetPtr GetDepartmentByID(const QString& departmentID);
    // Live departments with ParentName, StockName, DeptType ("部门" /
    // "收银服务台"), ImageIndexField (1 / 2), CodeName and PinyinColumn; of one
    // type when deptType is given; a search text keeps the rows whose code,
    // name and type text contain it (letter case ignored).
    static TqmDataSetPtr GetDepartmentAll(const QString& deptType, const QString& search);
    // Live departments with DeptType ("部门" / "服务台"), ImageIndexField
    // (0 / 5) and CodeName ("Code - Name", "【收银】" after a service desk).
    static TqmDataSetPtr GetDepartmentEditTree();
    // A first row "NIL" / "【无】", then the departments (DepartmentID,
    // ParentID, CodeName) that are live or listed in includeIds (those shown
    // with the recycle-bin mark), of the type when one is given.
    static TqmDataSetPtr GetDepartmentTreeList(const QString& deptType,
                                               const QStringList& includeIds = QStringList());
    // A first row without DepartmentID gets one from the sequence.
    static bool SaveDepartment(TqmDataSet* ds);
    // Whether the child lies below the parent; false for a department itself
    // unless the tree runs in a circle through it.
    static bool IsChildDepartment(const QString& parentID, const QString& childID);
    // The IDs of every department below, depth first.
    static QStringList GetChildDepartment(const QString& parentID);
    // Deletes the department and everything below it: a department other rows
    // refer to goes to the recycle bin with an empty parent, any other is
    // erased.
    static bool DeleteDepartment(const QString& departmentID);
};
