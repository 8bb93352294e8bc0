/*
 * Turns a read of dining tables into map cells in three steps: it builds one cell per row that is
 * not excluded, sorts the cells by type and code, and only then hands them to the grid.
 */
#include "DiningTableCells.h"

#include "DiningGrid.h"
#include "DiningItem.h"
#include "qmDataSet.h"

#include <QList>
#include <algorithm>

void FillTablesByType(TDiningGrid* grid, TqmDataSet& tables, const QString& excludeTableID)
{
    grid->Clear();
    struct Row {
        QString typeCode, code;
        TDiningItem* item;
    };
    QList<Row> rows;
    for (tables.First(); !tables.Eof(); tables.Next()) {
        const QString typeName = tables.AsString(QStringLiteral("TypeName"));
        const QString id = tables.AsString(QStringLiteral("TableID"));
        if (id == excludeTableID)
            continue;
        auto* item = new TDiningItem(id, typeName, tables.AsString(QStringLiteral("Name")),
                                     tables.AsString(QStringLiteral("DiningStatus")),
                                     QLatin1Char('[') + typeName + QStringLiteral("]可供") +
                                         tables.AsString(QStringLiteral("IFCapability")) +
                                         QStringLiteral("人"));
        rows.append({tables.AsString(QStringLiteral("TypeCode")),
                     tables.AsString(QStringLiteral("Code")), item});
    }
    // Codes compare as text, so type "10" comes before type "2"; tables with equal type and code
    // keep the order of the read because the sort is stable.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.typeCode != b.typeCode ? a.typeCode < b.typeCode : a.code < b.code;
    });
    for (const Row& r : rows)
        grid->AddItem(r.item);
    grid->Render();
    if (grid->ItemCount() > 0)
        grid->SetSelectItemIndex(0);
}
