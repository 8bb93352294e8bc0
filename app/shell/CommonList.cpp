/*
 * Fills drop-down data sources from the services. Each LoadData method wraps a single query in a
 * lambda and gives it to load, which runs it, puts the rows into the source and turns a
 * TqmException into a message and a false result. Nothing is kept between calls, so the loaders
 * can run in any order. ReportFilterRows goes the same way with a source of its own and hands the
 * rows to its caller.
 */
#include "CommonList.h"

#include "qmCommonService.h"
#include "qmDepartmentService.h"
#include "qmEmployeeService.h"
#include "qmFunc.h"
#include "qmMemberService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmStockService.h"
#include "qmWindows.h"

namespace {

// Puts what read gives into the source; an error of the system is shown and
// the source keeps its rows.
template <class Read>
bool load(TqmDataSource& source, Read&& read)
{
    try {
        // The rows are read into a local first. When read throws, the assignment below is not
        // reached and the source is untouched. An exception of another type passes on to the
        // caller.
        TqmDataSetPtr rows = read();
        source.DataSet = std::move(rows);
        return true;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message());
    }
    return false;
}

} // namespace

bool TqmCommonList::LoadDataDepartmentList(TqmDataSource& source, const QString& deptType,
                                           const QStringList& includeIds)
{
    // Capturing by reference is enough here and in the loaders below, because load calls the
    // lambda before it returns.
    return load(source,
                [&] { return TDepartmentService::GetDepartmentTreeList(deptType, includeIds); });
}

bool TqmCommonList::LoadDataEmployeeList(TqmDataSource& source, const QString& employeeType,
                                         const QStringList& includeIds)
{
    return load(source, [&] { return TEmployeeService::GetEmployeeAll(employeeType, includeIds); });
}

bool TqmCommonList::LoadDataEmployeeRankList(TqmDataSource& source, const QStringList& includeIds)
{
    return load(source, [&] { return TEmployeeService::GetEmployeeRankAll(includeIds); });
}

bool TqmCommonList::LoadDataStockList(TqmDataSource& source, const QStringList& includeIds)
{
    return load(source, [&] { return TStockService::GetStockAll(includeIds); });
}

bool TqmCommonList::LoadDataPayMethodList(TqmDataSource& source, const QStringList& includeIds,
                                          const QStringList& excludeIds)
{
    return load(source, [&] { return TSettingService::GetPayMethods(includeIds, excludeIds); });
}

bool TqmCommonList::LoadDataMemberList(TqmDataSource& source, const QStringList& includeIds)
{
    return load(source, [&] { return TMemberService::GetMemberAll(includeIds); });
}

bool TqmCommonList::LoadDataProductUnitList(const QString& productID, TqmDataSource& source)
{
    return load(source, [&] { return TProductService::GetUnitByProductID(productID); });
}

bool TqmCommonList::LoadDataProductUnitAllList(const QString& productID, TqmDataSource& source)
{
    return load(source, [&] { return TProductService::GetUnitAllByProductID(productID); });
}

bool TqmCommonList::LoadDataEnumList(const QString& enumType, TqmDataSource& source)
{
    return load(source, [&] { return TCommonService::GetEnum(enumType); });
}

bool TqmCommonList::LoadDataReportFilterList(TqmDataSource& source, const QString& sql)
{
    return load(source, [&] {
        return TqmSession::GetSession()->ExecQuery(SqlRecycleNameReplace(sql), {}, true);
    });
}

TqmDataSetPtr TqmCommonList::ReportFilterRows(const QString& sql)
{
    TqmDataSource source;
    LoadDataReportFilterList(source, sql);
    // The local source starts empty, so a failed load gives the caller a null pointer. The move is
    // needed because DataSet is a member, which a plain return would try to copy.
    return std::move(source.DataSet);
}
