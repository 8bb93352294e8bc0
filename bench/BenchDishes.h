#pragma once
// The dishes of the order benchmarks: "P0", "P1", ... with codes "0001",
// "0002", ..., one unit "份" each (ID + "U"), and one sell-out limit each
// ("O" + ID), set at limitSetAt, that no order of a benchmark reaches.
#include "qmSession.h"

#include <QDateTime>
#include <QString>

inline QString BenchDishID(int i)
{
    return QStringLiteral("P%1").arg(i);
}

inline void AddLimitedBenchDishes(TqmSession& s, int count, const QDateTime& limitSetAt)
{
    for (int i = 0; i < count; ++i) {
        const QString id = BenchDishID(i);
        s.Execute("INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID)"
                  " VALUES (:ID, :Code, :Name, :Unit, :Unit)",
                  TqmParameters()
                      .Add("ID", id)
                      .Add("Code", QString("%1").arg(i + 1, 4, 10, QLatin1Char('0')))
                      .Add("Name", QString("菜品%1").arg(i))
                      .Add("Unit", id + "U"));
        s.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                  " VALUES (:ID, :P, '份', 1, 1, 1)",
                  TqmParameters().Add("ID", id + "U").Add("P", id));
        s.Execute("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity,"
                  " RestQtyMin) VALUES (:ID, :Date, :P, :U, 1000000000, 1000000000)",
                  TqmParameters()
                      .Add("ID", "O" + id)
                      .Add("Date", limitSetAt)
                      .Add("P", id)
                      .Add("U", id + "U"));
    }
}
