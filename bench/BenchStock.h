#pragma once
// What the stock ledger benchmarks stand on: a category of raw goods, two
// stock rooms (S1, S2), one unit (U1) and products P0.. of it, and a stock
// clerk (U1) who may read the stock reports.
#include "qmSession.h"

inline void FillStockMasters(TqmSession& s, int products)
{
    s.Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ProductType)"
              " VALUES ('PC1', '01', '原料', 'RAW_PRODUCT')");
    s.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '主仓'),"
              " ('S2', '02', '厨房')");
    s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
              " VALUES ('U1', '', '千克', 1, 1, 1)");
    s.Execute(QStringLiteral(
                  "INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                  " DefaultUnitID, MinUnitID, IsStockControl) "
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "SELECT 'P' || CAST(i AS VARCHAR(10)), CAST(10000 + i AS VARCHAR(10)),"
                  " '原料' || CAST(i AS VARCHAR(10)), 'RAW_PRODUCT', 'PC1', 'U1', 'U1', 1 FROM n")
                  .arg(products - 1));
    s.Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
              " VALUES ('U1', 'stock', '库管', 0)");
    s.Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
              " EditPermission) VALUES ('U1', '_STOCK_REPORT', 1, 1)");
}
