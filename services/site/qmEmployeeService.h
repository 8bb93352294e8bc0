#pragma once
// Employees and their ranks, and the waiters the order windows choose from.
//
// Lists show live rows plus the ones a document names (includeIds) even when
// they are in the recycle bin; those show the recycle-bin mark after their
// name in CodeName, and so do the department and rank names of the rows
// that are in the bin. Display columns: DepartmentName, RankName, CodeName
// ("Code- Name") and PinyinColumn ("Code pinyin Name").
#include "qmDataSet.h"

#include <QString>
#include <QStringList>

class TEmployeeService {
public:
    // GetEmployeeAll's kinds of employee: waiters, everybody else; an empty
    // kind keeps both.
    static inline const QString WaiterType = QStringLiteral("WAITER");
    static inline const QString NormalType = QStringLiteral("NORMAL");

    // The employee's row, editable; empty for an unknown ID.
    static TqmDataSetPtr GetEmployeeByID(const QString& employeeID);
    // The employee with the display columns.
    static TqmDataSetPtr GetEmployeeViewByID(const QString& employeeID);
    // The live waiters.
    static TqmDataSetPtr GetWaiters();
    // Waiters, live or listed, with the display columns, by code; only those
    // of the rank when rankID is given.
    static TqmDataSetPtr GetWaiterAll(const QString& rankID,
                                      const QStringList& includeIds = QStringList());
    // Employees, live or listed, with the display columns, by code; of one
    // kind (WaiterType, NormalType) when given; with a search text only those
    // whose code, name, department name, rank name or pinyin initials of the
    // name hold it, letter case ignored and the text taken as typed.
    static TqmDataSetPtr GetEmployeeAll(const QString& employeeType,
                                        const QStringList& includeIds = QStringList(),
                                        const QString& search = QString());
    // The department's employees, live or listed, with the display columns.
    static TqmDataSetPtr GetEmployeeByDepartmentID(const QString& departmentID,
                                                   const QStringList& includeIds = QStringList());

    // Ranks, live or listed, with CodeName and PinyinColumn, by code.
    static TqmDataSetPtr GetEmployeeRankAll(const QStringList& includeIds = QStringList());
    // The rank's row, editable; empty for an unknown ID.
    static TqmDataSetPtr GetEmployeeRankByID(const QString& rankID);
    // The rank of an employee: one row, all NULL when the employee has no
    // rank; no row for an unknown employee.
    static TqmDataSetPtr GetEmployeeRankByEmployeeID(const QString& employeeID);

    // Each writes its rows in one transaction (joining the caller's); a row
    // without a key gets one from the table's sequence. True, or the error.
    static bool SaveEmployee(TqmDataSet* employeeDs);
    static bool SaveEmployeeRank(TqmDataSet* rankDs);
};
