#pragma once
// The pieces the small front-of-house windows are built of: a title, touch
// sized buttons, the pictures of this area, and the table maps of the
// windows that pick another table for a party or a dish (one cell per table
// with its type's name as code and its seats in the note, grouped by table
// type).
#include <QPixmap>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;
class TDiningGrid;
class TqmDataSet;

// A window's title line, larger than its other texts.
QLabel* TitleLabel(const QString& text, QWidget* parent);
// A button a finger can hit, that Enter elsewhere never presses; with the
// named picture as its icon unless picture is empty.
QPushButton* TouchButton(const QString& caption, const QString& picture, QWidget* parent);
// A command button of a window's bar, at least 110 x 44, that Enter
// elsewhere never presses.
QPushButton* CommandButton(const QString& caption, QWidget* parent);
// A quantity as the windows show it: two decimals at most, no trailing
// zeros.
QString QtyText(double value);
// A grid of rows with the captions as its columns, one row selected at a
// time, rows a finger can hit; nothing typed into it.
QTreeWidget* RowGrid(const QStringList& captions, QWidget* parent);
// The closing row of a window: its buttons at the right.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);
// The SVG picture resName of this area, drawn at size by size; transparent
// when it cannot be read.
QPixmap DiningPicture(const QString& resName, int size);

// Clears the map and fills it with the tables of a read of
// TDiningTableService::GetDiningTableByStatus, by table type code and then
// table code, leaving out excludeTableID whatever the read gave; renders
// and selects the first.
void FillTablesByType(TDiningGrid* grid, TqmDataSet& tables, const QString& excludeTableID);
