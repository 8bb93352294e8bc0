#pragma once
// TqmCommonList: the look-up lists the edit and list windows fill their
// drop-downs from (departments, employees, ranks, stock rooms, pay methods,
// members, a product's units, enumerations, and the choices of a list
// definition's refer column), loaded the same way everywhere and failing the
// same way: the error is shown in a message box titled "提示" and the data
// source keeps the rows it had.
//
// Rows in the recycle bin are left out, except the keys a window names in
// includeIds (the record it shows still refers to them); those keys travel as
// bound values.
#include "qmDataSet.h"

#include <QString>
#include <QStringList>

// What a drop-down shows: the dataset a loader put in, owned here. Loading
// again replaces (and frees) the rows held before.
struct TqmDataSource {
    TqmDataSetPtr DataSet;
};

class TqmCommonList {
public:
    // Each returns false when the load failed (the user was told).
    static bool LoadDataDepartmentList(TqmDataSource& source, const QString& deptType,
                                       const QStringList& includeIds = {});
    static bool LoadDataEmployeeList(TqmDataSource& source, const QString& employeeType,
                                     const QStringList& includeIds = {});
    static bool LoadDataEmployeeRankList(TqmDataSource& source, const QStringList& includeIds = {});
    static bool LoadDataStockList(TqmDataSource& source, const QStringList& includeIds = {});
    static bool LoadDataPayMethodList(TqmDataSource& source, const QStringList& includeIds = {},
                                      const QStringList& excludeIds = {});
    static bool LoadDataMemberList(TqmDataSource& source, const QStringList& includeIds = {});
    static bool LoadDataProductUnitList(const QString& productID, TqmDataSource& source);
    static bool LoadDataProductUnitAllList(const QString& productID, TqmDataSource& source);
    static bool LoadDataEnumList(const QString& enumType, TqmDataSource& source);
    // The rows of a refer column's statement (shipped with its definition),
    // rows in the recycle bin marked where the statement asks for it.
    static bool LoadDataReportFilterList(TqmDataSource& source, const QString& sql);

    // The same statement's rows, or nothing when it failed (the user was
    // told): what the quick filter bar and the condition dialog take.
    static TqmDataSetPtr ReportFilterRows(const QString& sql);
};
