#pragma once
// The values of one column of a dataset, row by row, for comparing what a
// read gave with a list.
#include "qmDataSet.h"

#include <QStringList>

inline QStringList ColumnValues(TqmDataSet& ds, const QString& field)
{
    QStringList values;
    for (ds.First(); !ds.Eof(); ds.Next())
        values << ds.AsString(field);
    return values;
}

// The same in sorted order, for reads whose order does not matter.
inline QStringList SortedColumnValues(TqmDataSet& ds, const QString& field)
{
    QStringList values = ColumnValues(ds, field);
    values.sort();
    return values;
}
