/*
 * Announces the window classes of this area to the window registry, and a few class-level
 * operations beside them. Form classes are passed purely as template types, so no window is built
 * by these calls themselves. Operations are callable by a pair of strings, class name and
 * operation name, and take their arguments as a string list.
 */
#include "MasterDataWindows.h"

#include "BusinessTime.h"
#include "BusinessTimeList.h"
#include "ClassOperations.h"
#include "DataRecycle.h"
#include "Department.h"
#include "DepartmentTreeView.h"
#include "DiningTable.h"
#include "DiningTableMasterList.h"
#include "DiningTableType.h"
#include "Employee.h"
#include "EmployeeRank.h"
#include "FeeMethod.h"
#include "ICCardIssue.h"
#include "ICCardSave.h"
#include "LogsList.h"
#include "LogsSetting.h"
#include "Member.h"
#include "MemberMasterList.h"
#include "MemberRank.h"
#include "MemberSetting.h"
#include "PayMethod.h"
#include "PosSetting.h"
#include "PrintLogList.h"
#include "PrintSetting.h"
#include "Product.h"
#include "ProductBonus.h"
#include "ProductCategory.h"
#include "ProductDiscount.h"
#include "ProductTreeView.h"
#include "Stock.h"
#include "StockList.h"
#include "UserLogin.h"
#include "UserLoginList.h"
#include "qmWindows.h"

// A new window needs its header included above and a line of its own here.
void RegisterMasterDataWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmICCardIssue>();
    TqmWindows::RegisterFormClass<TfmICCardSave>();
    TqmWindows::RegisterFormClass<TfmProduct>();
    TqmWindows::RegisterFormClass<TfmUserLogin>();
    TqmWindows::RegisterFormClass<TfmUserLoginList>();
    TqmWindows::RegisterFormClass<TfmStock>();
    TqmWindows::RegisterFormClass<TfmStockList>();
    TqmWindows::RegisterFormClass<TfmBusinessTime>();
    TqmWindows::RegisterFormClass<TfmBusinessTimeList>();
    TqmWindows::RegisterFormClass<TfmDepartment>();
    TqmWindows::RegisterFormClass<TfmEmployee>();
    TqmWindows::RegisterFormClass<TfmDepartmentTreeView>();
    TqmWindows::RegisterFormClass<TfmLogsList>();
    TqmWindows::RegisterFormClass<TfmLogsSetting>();
    TqmWindows::RegisterFormClass<TfmPrintLogList>();
    TqmWindows::RegisterFormClass<TfmPosSetting>();
    TqmWindows::RegisterFormClass<TfmFeeMethod>();
    TqmWindows::RegisterFormClass<TfmDiningTableMasterList>();
    TqmWindows::RegisterFormClass<TfmDiningTableType>();
    TqmWindows::RegisterFormClass<TfmDiningTable>();
    TqmWindows::RegisterFormClass<TfmPrintSetting>();
    // These two classes enter their operations through their own static method.
    // TfmDepartmentTreeView is registered as a form as well, while TfmDataRecycle gets no form
    // line in this function.
    TfmDepartmentTreeView::RegisterClassOperations();
    TfmDataRecycle::RegisterClassOperations();
    TqmWindows::RegisterFormClass<TfmProductCategory>();
    TqmWindows::RegisterFormClass<TfmPayMethod>();
    TqmWindows::RegisterFormClass<TfmPayMethodList>();
    TqmWindows::RegisterFormClass<TfmEmployeeRank>();
    TqmWindows::RegisterFormClass<TfmEmployeeRankList>();
    TqmWindows::RegisterFormClass<TfmProductBonus>();
    TqmWindows::RegisterFormClass<TfmProductTreeView>();
    TqmWindows::RegisterFormClass<TfmProductDiscount>();
    // The class and operation names are plain strings that the compiler does not check against the
    // type, so renaming the class or method means changing them by hand. args.value(0) yields an
    // empty string when the list is empty, where args[0] would be out of range, so LoadCategory
    // can be called without an argument.
    TqmClassOperations::Register(
        QStringLiteral("TfmProductTreeView"), QStringLiteral("LoadCategory"),
        [](const QStringList& args) { TfmProductTreeView::LoadCategory(args.value(0)); });
    TqmWindows::RegisterFormClass<TfmMemberMasterList>();
    TqmWindows::RegisterFormClass<TfmMember>();
    TqmWindows::RegisterFormClass<TfmMemberRank>();
    TqmWindows::RegisterFormClass<TfmMemberSetting>();
}
