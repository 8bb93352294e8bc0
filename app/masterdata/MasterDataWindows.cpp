#include "MasterDataWindows.h"

#include "ClassOperations.h"
#include "EmployeeRank.h"
#include "PayMethod.h"
#include "Product.h"
#include "ProductBonus.h"
#include "ProductCategory.h"
#include "ProductDiscount.h"
#include "ProductTreeView.h"

#include "qmWindows.h"

void RegisterMasterDataWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmProduct>();
    TqmWindows::RegisterFormClass<TfmProductCategory>();
    TqmWindows::RegisterFormClass<TfmPayMethod>();
    TqmWindows::RegisterFormClass<TfmPayMethodList>();
    TqmWindows::RegisterFormClass<TfmEmployeeRank>();
    TqmWindows::RegisterFormClass<TfmEmployeeRankList>();
    TqmWindows::RegisterFormClass<TfmProductBonus>();
    TqmWindows::RegisterFormClass<TfmProductTreeView>();
    TqmWindows::RegisterFormClass<TfmProductDiscount>();
    TqmClassOperations::Register(
        QStringLiteral("TfmProductTreeView"), QStringLiteral("LoadCategory"),
        [](const QStringList& args) { TfmProductTreeView::LoadCategory(args.value(0)); });
}
