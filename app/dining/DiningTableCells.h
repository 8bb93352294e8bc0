#pragma once
// The table maps of the windows that pick another table for a party or a
// dish: one cell per table with its type's name as code and its seats in
// the note, grouped by table type.
class QString;
class TDiningGrid;
class TqmDataSet;

// Clears the map and fills it with the tables of a read of
// TDiningTableService::GetDiningTableByStatus, by table type code and then
// table code, leaving out excludeTableID whatever the read gave; renders
// and selects the first.
void FillTablesByType(TDiningGrid* grid, TqmDataSet& tables, const QString& excludeTableID);
