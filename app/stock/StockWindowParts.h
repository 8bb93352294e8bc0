#pragma once
// Small pieces the stock windows share: a money cell's text read as an
// amount, a sorted list of keys, and the boxes of the supplier windows.
#include "qmCurrency.h"

#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;

namespace StockParts {

// The amount a cell's text holds; 0 for an empty or unreadable text.
TqmCurrency MoneyOf(const QString& text);
// Adds the key once and keeps the list sorted.
void InsertSorted(QStringList& ids, const QString& id);
// A one-line box of the supplier windows, named for the tests.
QLineEdit* LineEdit(QWidget* parent, const char* name);

} // namespace StockParts
