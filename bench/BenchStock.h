#pragma once
// What the stock ledger benchmarks stand on: a category of raw goods, two
// stock rooms (S1, S2), one unit (U1) and products P0.. of it, and a stock
// clerk (U1) who may read the stock reports; or a busy year of postings.
#include "qmSession.h"
#include "qmSqlDialect.h"
#include "qmStockService.h"

#include "qmAppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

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

// Rooms A and B and the stock products (their IDs from productID), each
// with its one unit, in the caller's transaction.
inline void AddRoomsAndProducts(TqmSession& s, int count, QString (*productID)(int))
{
    s.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓库'),"
              " ('B', '02', '吧台')");
    for (int i = 0; i < count; ++i) {
        const QString id = productID(i);
        s.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, DefaultUnitID,"
                  " MinUnitID, IsStockControl) VALUES (:ID, :ID, :Name, 'RAW_PRODUCT', :U, :U, 1)",
                  TqmParameters()
                      .Add("ID", id)
                      .Add("Name", QStringLiteral("货品%1").arg(i))
                      .Add("U", id + "U"));
        s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                  " VALUES (:U, :ID, '瓶', 1, 1, 1)",
                  TqmParameters().Add("ID", id).Add("U", id + "U"));
    }
}

// ---- a busy year: 16,000 ledger rows a product

constexpr int kBusyProducts = 50;
constexpr int kBusyRowsPerProduct = 16000;

inline QString BusyProductOf(int i)
{
    return QStringLiteral("PB%1").arg(i % kBusyProducts);
}

// The products and the year's ledger: for each product 16,000 rows spread
// over 2026 (44 a day), receipts of 24 and sales of 1 in rooms A and B by
// turns; the sums and the stock on hand as postings leave them.
inline void FillBusyYear(TqmSession& s)
{
    s.BeginTrans();
    AddRoomsAndProducts(s, kBusyProducts, BusyProductOf);
    const QDate first(2026, 1, 1);
    constexpr int kBlock = 250;
    for (int product = 0; product < kBusyProducts; ++product) {
        const QString id = BusyProductOf(product);
        for (int from = 0; from < kBusyRowsPerProduct; from += kBlock) {
            QStringList values;
            TqmParameters p;
            for (int i = from; i < from + kBlock && i < kBusyRowsPerProduct; ++i) {
                const QString n = QString::number(i - from);
                const bool receipt = i % 20 < 2;
                const int room = i % 2;
                const double qty = receipt ? 24 : -1;
                values.append(QStringLiteral("(:F%1, :E%1, :E%1, :T%1, :E%1, :D%1, :S%1, :P, :U,"
                                             " :Q%1, :Q%1, :IO%1)")
                                  .arg(n));
                const QString key = QStringLiteral("%1-%2").arg(id).arg(i, 5, 10, QLatin1Char('0'));
                p.Add("F" + n, "F" + key);
                p.Add("E" + n, "E" + key);
                p.Add("T" + n, receipt ? QStringLiteral("RECEIVE") : QStringLiteral("DINING_BILL"));
                p.Add("D" + n,
                      QDateTime(first.addDays(static_cast<qint64>(i) * 365 / kBusyRowsPerProduct),
                                QTime(0, 0)));
                p.Add("S" + n, room == 0 ? QStringLiteral("A") : QStringLiteral("B"));
                p.Add("Q" + n, qty);
                p.Add("IO" + n, receipt ? 0 : 1);
            }
            p.Add("P", id).Add("U", id + "U");
            s.Execute(QStringLiteral("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID,"
                                     " EntryTypeID, DocNo, DocDate, StockID, ProductID, UnitID,"
                                     " UnitQty, Qty, InOutFlag) VALUES ") +
                          values.join(QStringLiteral(", ")),
                      p);
        }
    }
    s.CommitTrans();
    // What the rows move, as postings leave it.
    TStockService::RebuildLedgerQuantities();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

// The flow report's definition ("库存货品流水明细帐"), or (withBalance false)
// the same without its column 结存数量 in the view, written aside once: the
// report as it reads the same rows without any balance.
inline QString StockFlowDefinition(bool withBalance)
{
    const QString shipped =
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/StockFlowDetailRpt.xml"));
    if (withBalance)
        return shipped;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("StockFlowDetailRpt.xml"));
    if (!QFile::exists(path)) {
        QFile in(shipped);
        if (!in.open(QIODevice::ReadOnly))
            qFatal("the flow report's definition cannot be read");
        QString text = QString::fromUtf8(in.readAll());
        const QString column = QStringLiteral("<ViewField FieldID=\"BalStockQty\"/>");
        if (!text.contains(column))
            qFatal("the flow report's view shows no balance");
        text.remove(column);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("the flow report's definition cannot be written aside");
        out.write(text.toUtf8());
    }
    return path;
}
